// What the commands share: how each reports a failure, the option groups several
// commands declare, their help texts, and the reading and writing of a command's
// input and output through the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Output.h>

#include "Timings.h"
#include "Zotprs.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zot::tool {

struct StepOptions;  // Commands.h

// "zotprs COMMAND: message" and a pointer to the command's help on standard error;
// returns the usage exit status. `command` empty: the tool itself.
int UsageError(CommandStreams& s, const std::string& command, const std::string& message);

// "zotprs COMMAND: message" on standard error; returns `status`.
int Failure(CommandStreams& s, const std::string& command, const std::string& message, int status);

constexpr char kExitStatusHelp[] =
    "Exit status: 0 success; 1 no sequence (or placements not finite), a malformed or\n"
    "invalid one, or one the format cannot hold; 2 usage error, unreadable input, bad\n"
    "assembly file, a limit passed, out of memory or output not written; 128 + N signal\n"
    "N stopped the write of an --output file.\n";

constexpr char kProgressHelp[] =
    "A run that lasts over a second shows on standard error which phase is under way\n"
    "(load, build host, export, decode, render, ...) and for how long, when standard\n"
    "error is a terminal and --quiet is not given; the line is wiped when the run ends.\n";

constexpr char kOutputRules[] =
    "--output FILE: a regular file (or a new one) is written to a temporary file beside\n"
    "it and renamed over it once complete, keeping its mode, so that on any failure it\n"
    "is left as it was. A symbolic link is never replaced: its target is written that\n"
    "way. A device, a FIFO or /dev/stdout is written directly; a directory is refused.\n"
    "The new file replaces the old one's name only: other hard links to it keep the\n"
    "old content, and the file belongs to whoever ran zotprs. A file you may not write\n"
    "is refused, as a shell's redirection refuses it, and so is the input file itself.\n"
    "Interrupted (SIGINT, SIGTERM, SIGHUP) or past the file-size limit (SIGXFSZ), the\n"
    "command removes the temporary file, leaves FILE as it was and exits 128 + the\n"
    "signal.\n";

constexpr char kViewHelp[] =
    "VIEW (svg only): x, y or z looks from +x, -y or +z (x from the side, y from the\n"
    "front, z from the top); iso (default) from +x +y +z with z up.\n";

constexpr char kStepHelp[] =
    "STEP: external references (a split assembly) are resolved against the folder of\n"
    "the file that names them and must be regular STEP files inside the main file's\n"
    "folder tree (--allow-references-outside lifts the last rule); one that is missing,\n"
    "not a regular file or outside refuses the file (status 2), unless\n"
    "--missing-references=warn skips it with a warning. A reference cycle always\n"
    "refuses it. Each instance costs about 3.4 KB, so by default a file expanding to\n"
    "more instances than fit in about 2 GB is refused (--max-step-instances N). A\n"
    "load that lasts longer than --timeout SECONDS (default 600) is given up (status 2).\n";

// The names of the formats a command offers: all of them for export, those that are
// not export-only for decode.
std::vector<std::string> FormatNames(bool forExport);

// "  text  a readable view ..." lines for the formats a command offers.
std::string FormatHelp(bool forExport);

// REQUIRES: `name` is one of FormatNames(...).
const files::OutputFormat& FindFormat(std::string_view name);

// A text option or positional shown as `typeName`; the option, to tell whether it was
// given.
CLI::Option* AddText(CLI::App* command, const char* name, std::string& value, const char* help,
                     const char* typeName);

// The FILE of decode and validate.
CLI::Option* AddSequenceInput(CLI::App* command, std::string& input);

// --input-format, naming the format of the input `what` (ASSEMBLY, FILE) among
// `choices`.
void AddInputFormat(CLI::App* command, std::string& format, const std::string& what,
                    std::vector<std::string> choices);

// --output FILE.
void AddOutput(CLI::App* command, std::string& output);

// --format with its choices, and --timings: every command has both.
void AddFormatAndTimings(CLI::App* command, std::string& format, std::vector<std::string> choices,
                         const char* help, bool& timings);

// A limit on what an input may make the tool do: a 64-bit count in decimal digits.
void AddLimit(CLI::App* command, const char* name, std::uint64_t& limit, const char* help);

// A count in decimal digits only: CLI11's own conversion would also take " 3", "+3",
// "0x3" and "010" (as 8). Leading zeros are dropped, so "010" is 10.
void AddDecimalCount(CLI::Option* option);

// The options of STEP files, which export and info share: their external references
// and the instances their shared sub-assemblies may expand to.
void AddStepOptions(CLI::App* command, StepOptions& step);

// Sets what `step` says in `options`, the load's phases reported to `timings`: every
// command that loads a file reads it the same way.
void ApplyStepOptions(const StepOptions& step, Timings& timings, files::LoadOptions& options);

// The --active PATH as LoadOptions::active takes it.
std::string ActivePath(std::string_view path);

// --view, for the svg format of export and decode.
void AddView(CLI::App* command, std::string& view);

// Refuses binary output to a terminal, --view with a format other than svg, and an
// --output that names the input file, which writing would destroy before it was read
// (or, read whole first, replace by what it made).
std::optional<int> CheckOutput(CommandStreams& s, const std::string& command,
                               const files::OutputFormat& format, const std::string& view,
                               const std::string& input, bool hasInput, const std::string& output);

// Writes `format` of `bytes` to standard output or to the --output path, decoding
// them first when the format needs it. `assembly`, the one exported, names the
// nodes when given; `name`, the input's, begins every message.
int Render(CommandStreams& s, const std::string& command, const files::OutputFormat& format,
           const std::string& output, std::string_view bytes, const files::Assembly* assembly,
           const std::string& view, const std::string& name, Timings& timings,
           std::uint64_t maxTriangles = files::kDefaultMaxSvgTriangles,
           files::Compression compression = files::Compression::kNone);

// Holds `kept` to the end of the process, reachable (so no leak check counts it).
void HoldToExit(std::shared_ptr<void> kept);

// When CommandStreams::endsProcess, moves what a run made into a hold to the end of
// the process: the system takes the memory back faster than freeing it would.
// Otherwise, or without the memory for the hold, `made` is freed as usual.
template <typename T>
void KeepToExit(const CommandStreams& s, T& made) {
  if (!s.endsProcess) return;
  try {
    HoldToExit(std::make_shared<T>(std::move(made)));
  } catch (const std::bad_alloc&) {
  }
}

// Reads the input of decode or validate into `bytes`; on failure reports it and
// returns the exit status.
std::optional<int> ReadSequenceInput(const std::string& command, const std::string& input,
                                     bool hasInput, CommandStreams& s, std::string& bytes);

// Refuses an assembly, STEP or glTF file given to decode or validate, which take the
// export sequence such a file is exported to, naming the command that reads it.
// Only bytes that the content shows to be such a file and that do not decode are
// refused, so that no sequence is ever taken for one.
std::optional<int> RefuseAssemblyFile(CommandStreams& s, const std::string& command,
                                      const std::string& input, const std::string& bytes);

}  // namespace zot::tool
