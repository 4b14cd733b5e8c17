/*
 * Parses the zotprs command line, runs the chosen command and turns its outcome into an exit
 * status. RunCommand declares the commands, parses, wraps the output streams so that the progress
 * line gives way to them, and hands over to Export, Decode, Validate or RunInfo. Export and Decode
 * both end in Render, which decodes the bytes if the format needs it and passes the format's
 * writer to WriteOutput. Checks that can refuse a request return an optional status, empty meaning
 * carry on. Failed writes to standard output travel as exceptions up to RunCommand, while failures
 * of an --output file are reported where they happen.
 */
#include "ZotprsCommand.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <ios>
#include <limits>
#include <memory>
#include <new>
#include <optional>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <ZOTPrsExport/Files.h>

#include "AssemblyLoader.h"
#include "AssemblyState.h"
#include "CommandReport.h"
#include "ExportDecoder.h"
#include "ExportIndex.h"
#include "ExportRun.h"
#include "ExportTree.h"
#include "ExportValidator.h"
#include "ExportViews.h"
#include "InfoCommand.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "OutputFormats.h"
#include "Progress.h"
#include "SampleAssembly.h"
#include "TextEscape.h"
#include "Timings.h"

namespace zot::tool {
namespace {

// What each command was asked. The options themselves are declared in Add*Command,
// the one place that lists them.
struct ExportOptions {
  std::string input;  // "-": standard input; "" with !hasInput: the embedded sample
  bool hasInput = false;
  std::string inputFormat;  // "": recognised from the content
  std::string active;       // used when hasActive
  bool hasActive = false;
  int times = 1;
  std::string format = "text";
  std::string view;    // for svg; "": iso
  std::string output;  // "" or "-": standard output
  bool timings = false;
  StepLoadOptions step;
  std::uint64_t maxActiveNumbers = kDefaultMaxActiveNumbers;
  std::uint64_t maxTriangles = writers::kDefaultMaxSvgTriangles;
  // Whether ASSEMBLY and --active were given: counted through the options themselves,
  // as CLI11's lookup by name may not allocate (it is noexcept).
  const CLI::Option* inputOption = nullptr;
  const CLI::Option* activeOption = nullptr;
};

struct DecodeOptions {
  // The default makes a missing FILE read standard input, while `hasInput` keeps that case apart
  // from a '-' the user typed: ReadSequence refuses a terminal in the first case and reads it in
  // the second.
  std::string input = "-";
  bool hasInput = false;
  const CLI::Option* inputOption = nullptr;
  std::string format = "text";
  std::string view;
  std::string output;
  bool timings = false;
};

struct ValidateOptions {
  std::string input = "-";
  bool hasInput = false;
  const CLI::Option* inputOption = nullptr;
  std::string format = "text";
  bool timings = false;
};

constexpr char kExitStatusHelp[] =
    "Exit status: 0 success; 1 no sequence (or placements not finite), a malformed or\n"
    "invalid one, or one the format cannot hold; 2 usage error, unreadable input, bad\n"
    "assembly file, a limit passed, out of memory or output not written; 128 + N signal\n"
    "N stopped the write of an --output file.\n";

constexpr char kProgressHelp[] =
    "A run that lasts over a second shows on standard error which phase is under way\n"
    "(load, build host, export, decode, render, ...) and for how long, when standard\n"
    "error is a terminal and --quiet is not given; the line is wiped when the run ends.\n";

constexpr char kOutputHelp[] = "write to FILE instead of standard output (see below)";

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

constexpr char kTimingsHelp[] = "print how long each phase took and the peak memory (stderr)";

// --times takes decimal digits only: CLI11's own conversion would also take " 3",
// "+3", "0x3" and "010" (as 8). Leading zeros are dropped, so "010" is 10.
CLI::Validator DecimalDigits() {
  // Meant for transform(), not check(): it rewrites `text`, and the checks and the conversion that
  // follow see the rewritten digits.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        if (!digits)
          return "expected a whole number in decimal digits, found \"" + QuoteText(text) + "\"";
        // Stops one short of the end so that a zero survives: in "000" no other digit is found,
        // the minimum is size - 1 = 2, and "0" is left. In "010" the first other digit is at 1,
        // which leaves "10".
        text.erase(0, std::min(text.find_first_not_of('0'), text.size() - 1));
        return "";
      },
      "", "decimal digits");
}

// A count that must fit 64 bits: CLI11 would wrap a larger one.
CLI::Validator Fits64Bits() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        const std::string most = std::to_string(std::numeric_limits<std::uint64_t>::max());
        // Compares as text, since converting the number is what could overflow. A shorter number
        // is smaller, and among numbers of equal length the order of the text is the order of the
        // values. This holds only without leading zeros, so DecimalDigits has to run first.
        if (text.size() < most.size() || (text.size() == most.size() && text <= most)) return "";
        return "the number " + text + " is past the 64-bit range (at most " + most + ")";
      },
      "", "64-bit count");
}

// CLI11's range, with the reason for the cap when N is above it.
CLI::Validator TimesRange() {
  const CLI::Range range(1, kMaxTimes);
  // The range is copied into the lambda because the validator lives on in the option after this
  // function returns.
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        std::string error = range(text);
        const std::string most = std::to_string(kMaxTimes);
        // The same length-then-text comparison as in Fits64Bits, so a number too long for any
        // integer type still counts as above the cap. A refused 0 is not above it and gets the
        // range's own message without the reason.
        const bool above = text.size() > most.size() || (text.size() == most.size() && text > most);
        if (!error.empty() && above) {
          error +=
              " (each export in one process writes the node table of every export before it,"
              " so run N costs about N times the first: 1000 runs of the sample take under half"
              " a second, 10 000 half a minute)";
        }
        return error;
      },
      range.get_description(), "times range");
}

// --format with its choices, and --timings: every command has both.
void AddFormatAndTimings(CLI::App* command, std::string& format, std::vector<std::string> choices,
                         const char* help, bool& timings) {
  // CLI11 keeps references to `format` and `timings` and writes them while parsing, so both must
  // outlive the parse. capture_default_str reads `format` now, so the default the help shows is
  // the one set in the options struct.
  command->add_option("--format", format, help)
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::move(choices)))
      ->capture_default_str();
  command->add_flag("--timings", timings, kTimingsHelp);
}

// A limit on what an input may make the tool do: a 64-bit count in decimal digits.
void AddLimit(CLI::App* command, const char* name, std::uint64_t& limit, const char* help) {
  // The transform strips leading zeros before Fits64Bits compares digits by length; without it a
  // small number padded with many zeros would be refused as too large.
  command->add_option(name, limit, help)
      ->type_name("N")
      ->transform(DecimalDigits())
      ->check(Fits64Bits())
      ->capture_default_str();
}

// --view, for the svg format of export and decode.
void AddView(CLI::App* command, std::string& view) {
  // No default is shown or stored: an empty `view` has to keep meaning "not given", because
  // CheckOutputUse refuses any other value with a format that is not svg, and Render then leaves
  // the default view in place.
  command->add_option("--view", view, "for svg: the direction to look from (see below)")
      ->type_name("VIEW")
      ->check(CLI::IsMember({"x", "y", "z", "iso"}));
}

constexpr char kViewHelp[] =
    "VIEW (svg only): x, y or z looks from +x, -y or +z (x from the side, y from the\n"
    "front, z from the top); iso (default) from +x +y +z with z up.\n";

// The FILE of decode and validate.
// A text option or positional shown as `typeName`; the option, to tell whether it was
// given.
CLI::Option* AddText(CLI::App* command, const char* name, std::string& value, const char* help,
                     const char* typeName) {
  // The command owns the returned option, so the pointers kept in the options structs are good
  // only while the CLI::App exists.
  return command->add_option(name, value, help)->type_name(typeName);
}

CLI::Option* AddSequenceInput(CLI::App* command, std::string& input) {
  return AddText(command, "FILE", input, "export sequence; '-' or none: standard input", "");
}

// --max-step-instances at most: 2^40 instances would take 5 PB.
constexpr std::size_t kMaxStepInstancesOption = std::size_t{1} << 40;

// The options of STEP files: their external references and the instances their shared
// sub-assemblies may expand to.
void AddStepOptions(CLI::App* command, StepLoadOptions& step) {
  command->add_flag("--allow-references-outside", step.allowReferencesOutside,
                    "STEP: follow external references that leave the file's folder tree");
  // The callback turns the word into a flag. With the check below limiting the word to two
  // choices, a value other than "warn" can only be "error", which sets the flag back to false.
  command
      ->add_option_function<std::string>(
          "--missing-references",
          [&step](const std::string& mode) { step.skipMissingReferences = mode == "warn"; },
          "STEP: error (default) or warn: skip a reference that cannot be followed")
      ->type_name("MODE")
      ->check(CLI::IsMember({"error", "warn"}));
  // The lower bound refuses 0, so the option cannot be used to mean "no limit"; the upper bound is
  // the constant above.
  command
      ->add_option("--max-step-instances", step.maxInstances,
                   "STEP: refuse a file whose occurrences expand to more instances")
      ->type_name("N")
      ->transform(DecimalDigits())
      ->check(CLI::Range(std::size_t{1}, kMaxStepInstancesOption))
      ->capture_default_str();
}

constexpr char kStepHelp[] =
    "STEP: external references (a split assembly) are resolved against the folder of\n"
    "the file that names them and must be regular STEP files inside the main file's\n"
    "folder tree (--allow-references-outside lifts the last rule); one that is missing,\n"
    "not a regular file or outside refuses the file (status 2), unless\n"
    "--missing-references=warn skips it with a warning. A reference cycle always\n"
    "refuses it. Each instance costs about 4.5 KB, so by default a file expanding to\n"
    "more instances than fit in about 2 GB is refused (--max-step-instances N).\n";

// Declares the options of export and binds them to `o`, which the parse fills in. `o` must
// therefore stay in place until parsing is over, and the two option pointers stored in it are read
// afterwards by RunCommand to tell an absent argument from an empty one.
CLI::App* AddExportCommand(CLI::App& app, ExportOptions& o) {
  CLI::App* command = app.add_subcommand(
      "export", "run the export on an assembly, STEP or glTF file (or the sample) and write it");
  o.inputOption = AddText(command, "ASSEMBLY", o.input,
                          "assembly, STEP or glTF file; '-': an assembly file on standard input; "
                          "none: the sample",
                          "");
  command->add_option("--input-format", o.inputFormat, "the format of ASSEMBLY (see below)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"json", "step", "gltf"}));
  o.activeOption = AddText(command, "--active", o.active,
                           "the current editor's active object: instance names from the root, "
                           "separated by '/' (wins over an assembly file's \"active\")",
                           "PATH");
  command->add_option("--times", o.times, "exports to run in this process (see below)")
      ->type_name("N")
      ->transform(DecimalDigits())
      ->check(TimesRange())
      ->capture_default_str();
  command->add_option("--output", o.output, kOutputHelp)->type_name("FILE");
  AddLimit(command, "--max-active-numbers", o.maxActiveNumbers,
           "the most related-instance numbers the active object sequence may hold");
  AddLimit(command, "--max-triangles", o.maxTriangles,
           "for svg: the most triangles the picture may draw (each placement counts)");
  // Asks for the names of the whole table, export-only formats included. The footer below calls
  // FormatHelp with the same argument, and the two must stay in step for the help to match what is
  // accepted.
  AddFormatAndTimings(command, o.format, FormatNames(true), "what to write (see below)", o.timings);
  AddView(command, o.view);
  AddStepOptions(command, o.step);
  // The footer is put together when the command is declared, so the cap on N and the list of
  // formats come from the same constant and table that the checks use.
  command->footer(
      "Loads the assembly into the in-memory host, runs ProdNavV4::ComputeSequenceForV4\n"
      "on its root N times in this process and writes the last export sequence. ASSEMBLY\n"
      "is an assembly file (JSON), a STEP file (.stp, .step) or a glTF 2.0 file (.gltf,\n"
      ".glb), recognised by its content unless --input-format json|step|gltf names it\n"
      "(docs/assembly-format.md). Node numbers continue from run to run, as in one host\n"
      "process, and each export writes the node table of every export before it, so\n"
      "run N costs about N times the first: hence N <= " +
      std::to_string(kMaxTimes) +
      ".\n\n"
      "FORMAT (raw and glb are refused on a terminal without --output; gltf, glb and\n"
      "svg draw the export with the geometry of a STEP or glTF file, docs/gltf-and-svg.md):\n" +
      FormatHelp(true) + "\n" + kViewHelp + "\n" + kStepHelp + "\n" + kOutputRules +
      "\nLimits, each refused with a message that names it: a pipe, a device or\n"
      "standard input is read up to 1 GiB and must hold an assembly file; a glTF file's\n"
      "buffers and images are regular files in its folder or below (images are never\n"
      "read); the active object sequence holds at most --max-active-numbers numbers\n"
      "(exit 2); an svg picture draws at most --max-triangles triangles (exit 1).\n"
      "An export whose composed placements are not finite fails (exit 1).\n"
      "\nA bad input file is named with what is wrong: an assembly file's place as\n"
      "line:column or a JSON pointer, a glTF file's as a JSON pointer, and the STEP\n"
      "reader's own words.\n" +
      kExitStatusHelp);
  return command;
}

// Takes neither the STEP options nor the limits of export: its input is a finished sequence, which
// brings no geometry and expands no references. Export-only formats are left out of both the
// choices and the help.
CLI::App* AddDecodeCommand(CLI::App& app, DecodeOptions& o) {
  CLI::App* command = app.add_subcommand("decode", "decode an export sequence and print it");
  o.inputOption = AddSequenceInput(command, o.input);
  command->add_option("--output", o.output, kOutputHelp)->type_name("FILE");
  AddFormatAndTimings(command, o.format, FormatNames(false), "what to write (see below)",
                      o.timings);
  AddView(command, o.view);
  command->footer(
      "Decodes the export sequence in FILE, or on standard input (refused on a terminal\n"
      "unless '-' is given), and writes it in FORMAT (glb is refused on a terminal\n"
      "without --output; a sequence has no geometry, so gltf and glb have no meshes and\n"
      "svg draws a marker per entry):\n" +
      FormatHelp(false) + "\n" + kViewHelp + "\n" + kOutputRules +
      "\nA malformed sequence is reported with the byte offset and what was expected there.\n" +
      kExitStatusHelp);
  return command;
}

// Its formats are its own two report forms, not rows of the OutputFormats table, so Validate
// compares the name itself and must be changed along with this list. There is no --output; the
// report goes to the standard streams.
CLI::App* AddValidateCommand(CLI::App& app, ValidateOptions& o) {
  CLI::App* command = app.add_subcommand(
      "validate", "check an export sequence against what every export guarantees");
  o.inputOption = AddSequenceInput(command, o.input);
  AddFormatAndTimings(command, o.format, {"text", "json"}, "how to report (see below)", o.timings);
  command->footer(
      "Decodes the export sequence in FILE, or on standard input (refused on a terminal\n"
      "unless '-' is given), and checks record layouts, node numbers within the table\n"
      "and forming its tail, each entry's path rising to the root's number, known tags,\n"
      "finite placements, and an active object sequence consumed exactly.\n\n"
      "FORMAT:\n"
      "  text  a line on standard output when valid, else each failed check with its\n"
      "        byte offset on standard error\n"
      "  json  the findings as JSON on standard output, valid or not\n\n" +
      std::string(kExitStatusHelp));
  return command;
}

// Writes the output through `write` to standard output or to the --output path.
// `write` returns "" when it wrote the output, else why it wrote nothing: the
// command then fails with status 1 and a file output is left as it was.
int WriteOutput(CommandStreams& s, const std::string& command, const std::string& output,
                const std::function<std::string(std::ostream&)>& write) {
  if (output.empty() || output == "-") {
    // No catch here: a failed write to `s.out` throws, as RunCommand arranged, and is reported
    // there as a failure of standard output.
    const std::string unwritable = write(s.out);
    if (!unwritable.empty()) return Failure(s, command, unwritable, kExitFailed);
    // Pushes out what is still buffered, so that a full disk or a closed pipe shows up as a failed
    // write now and not after success has been returned.
    s.out.flush();
    return kExitOk;
  }
  auto opened = OutputFile::Open(output);
  if (!opened) return Failure(s, command, opened.error(), kExitUsage);
  OutputFile& file = *opened.value();
  try {
    const std::string unwritable = write(file.stream());
    // Returning without Commit is what keeps the old file: the OutputFile's destructor closes the
    // output and removes the temporary. Status 1 says that the content does not fit the format,
    // while the file failures around it give status 2.
    if (!unwritable.empty()) return Failure(s, command, unwritable, kExitFailed);
  } catch (const std::ios_base::failure&) {
    // The exception's own text is not used; the OutputFile kept the errno of the failed write and
    // builds the message with the path.
    return Failure(s, command, file.Failure(), kExitUsage);
  }
  // Bytes may still be buffered when the writer returns, so a write can fail as late as this, and
  // the rename can fail too. The command has succeeded only once Commit has.
  auto committed = file.Commit();
  if (!committed) return Failure(s, command, committed.error(), kExitUsage);
  return kExitOk;
}

// Writes `format` of `bytes`, decoding them first when the format needs it.
// `assembly` names the nodes when given; `name`, the input's, begins every message.
int Render(CommandStreams& s, const std::string& command, const OutputFormat& format,
           const std::string& output, std::string_view bytes, const LoadedAssembly* assembly,
           const std::string& view, const std::string& name, Timings& timings,
           std::uint64_t maxTriangles = writers::kDefaultMaxSvgTriangles) {
  ViewInput input{bytes, nullptr, nullptr, assembly};
  input.maxTriangles = maxTriangles;
  // The result is dereferenced unchecked, which relies on the --view option having limited the
  // text to x, y, z or iso. A caller that passes a view from elsewhere has to check it first.
  if (!view.empty()) input.view = *writers::ParsePictureView(view);
  // Declared outside the block because `input` keeps pointers to both until the writer has
  // finished. For a format that does not decode they stay empty and the pointers stay null.
  reader::ExportIndex index;
  ExportTree tree;
  if (format.decodes) {
    timings.Begin("decode");
    const reader::ReadStatus status = reader::ExportIndex::Build(
        reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &index);
    if (!status.ok()) {
      // After export the sequence came from this very run, so the message blames the export; for
      // decode it blames the input it was given.
      const char* malformed = command == "export" ? ": the export sequence is malformed: "
                                                  : ": malformed export sequence: ";
      return Failure(s, command, name + malformed + status.ToString(), kExitFailed);
    }
    tree = TreeFromEntries(index);
    // Takes node names from the description, which is why Export keeps the description for formats
    // that decode. A sequence read back has no assembly and skips this step.
    if (assembly != nullptr) NameNodes(assembly->description, tree);
    input.index = &index;
    input.tree = &tree;
  }
  timings.Begin("render");
  // Adds the input's name, the kind of thing being written and the format to the writer's bare
  // reason, and passes "" through untouched, since WriteOutput reads an empty string as success.
  return WriteOutput(s, command, output, [&](std::ostream& out) -> std::string {
    std::string unwritable = format.write(out, input);
    if (unwritable.empty()) return "";
    return name + ": cannot write " +
           std::string(command == "export" ? "the export" : "the sequence") + " as " + format.name +
           ": " + unwritable;
  });
}

// The assembly to export: the embedded sample, standard input, or a file, with the
// --active path applied.
files::Result<files::Assembly> LoadExportInput(const ExportOptions& o, CommandStreams& s) {
  // Fills the options in stages: those set before the first return apply to the sample and to
  // standard input as well, while the input format and the STEP options are set just for a file
  // named by path.
  files::LoadOptions options;
  // Tests the flag and not the text, so that an --active given as "" still reaches the loader as a
  // path and is not taken for an absent option.
  if (o.hasActive) {
    // "a/b/" names what "a/b" names, as a shell's completion of folders writes it.
    std::string_view active = o.active;
    // Drops one slash at most: "a/b/" becomes "a/b" and "a/b//" becomes "a/b/". A lone "/" is left
    // for the loader to judge, since stripping it would turn it into an empty path.
    if (active.size() > 1 && active.back() == '/') active.remove_suffix(1);
    options.active = std::string(active);
  }
  // The raw, text, json and dot formats do not draw, so for them the loader is not asked for
  // geometry, which for a STEP file saves triangulating the parts.
  options.geometry = FindOutputFormat(o.format).geometry;
  options.maxActiveNumbers = o.maxActiveNumbers;
  if (!o.hasInput) return files::Assembly::Sample(options);
  if (o.input == "-") {
    auto read = ReadInput("-", s.in, &CheckAssemblyHead);
    // Wraps the read failure in the error type of the load functions, so that Export handles both
    // alike. The kind is not kActivePath, so it ends as an input failure with status 2.
    if (!read) return files::Error{files::ErrorKind::kInput, read.error().message};
    return files::Assembly::Parse(read.value(), InputName("-"), options);
  }
  if (!o.inputFormat.empty()) options.format = files::InputFormatFromName(o.inputFormat);
  options.allowReferencesOutside = o.step.allowReferencesOutside;
  options.skipMissingReferences = o.step.skipMissingReferences;
  options.maxStepInstances = o.step.maxInstances;
  files::Result<files::Assembly> loaded = files::Assembly::Load(o.input, options);
  if (loaded) {
    // Warnings do not stop the export. Writing one goes through the progress-stopping stream, so
    // after the first warning no progress line appears for the rest of the run.
    for (const std::string& warning : loaded.value().warnings()) {
      s.err << "zotprs export: " << QuoteText(o.input) << ": warning: " << warning << '\n';
    }
  }
  return loaded;
}

// Refuses binary output to a terminal and --view with a format other than svg.
std::optional<int> CheckOutputUse(CommandStreams& s, const std::string& command,
                                  const OutputFormat& format, const std::string& view,
                                  const std::string& output) {
  // An --output of "-" means standard output and is refused in the same way as none. When standard
  // output is redirected to a file or a pipe, binary formats pass.
  if (format.binary && (output.empty() || output == "-") && s.outIsTerminal) {
    return UsageError(s, command,
                      "refusing to write " + std::string(format.name) +
                          " bytes to a terminal; give --output FILE or redirect");
  }
  if (!view.empty() && std::string_view(format.name) != "svg") {
    return UsageError(s, command, "--view applies to --format svg only");
  }
  return std::nullopt;
}

// Refuses an --output that names the input file, which writing would destroy before
// it was read (or, read whole first, replace by what it made).
std::optional<int> CheckOutputIsNotInput(CommandStreams& s, const std::string& command,
                                         const std::string& input, bool hasInput,
                                         const std::string& output) {
  // Nothing to compare when either side is a standard stream or the input is the embedded sample.
  if (!hasInput || input == "-" || output.empty() || output == "-") return std::nullopt;
  // Compares the files and not the spelling of the paths, so that a second name for the input is
  // caught as well.
  if (!SameFile(input, output)) return std::nullopt;
  return UsageError(s, command,
                    "--output " + InputName(output) + " is the input file; give another path");
}

// Runs from the cheap checks to the costly work: option combinations first, then load, host,
// export and output, each in a timed phase. The assembly and the sequence are local objects that
// must last until Render returns, since Render is given views of them.
int Export(const ExportOptions& o, CommandStreams& s, Timings& timings) {
  const OutputFormat& format = FindOutputFormat(o.format);
  if (auto refused = CheckOutputUse(s, "export", format, o.view, o.output)) return *refused;
  if (auto refused = CheckOutputIsNotInput(s, "export", o.input, o.hasInput, o.output)) {
    return *refused;
  }
  // The Parse call used for standard input takes an assembly file, so naming another format is
  // refused before any input is read. Without --input-format the input goes ahead and is judged by
  // its content.
  if (o.hasInput && o.input == "-" && !o.inputFormat.empty() && o.inputFormat != "json") {
    return UsageError(s, "export", "standard input takes an assembly file only");
  }
  // Every message after the load names the input.
  const std::string name = o.hasInput ? InputName(o.input) : std::string(kSampleAssemblySource);
  timings.Begin("load");
  auto loaded = LoadExportInput(o, s);
  if (!loaded) {
    const files::Error& error = loaded.error();
    // A wrong --active path is a mistake on the command line, so it is reported as a usage error
    // with the option named. Other load errors are passed on with the message they came with.
    if (error.kind == files::ErrorKind::kActivePath) {
      return UsageError(s, "export", name + ": --active: " + error.message);
    }
    return Failure(s, "export", error.message, kExitUsage);
  }
  files::Assembly& assembly = loaded.value();

  timings.Begin("build host");
  if (auto error = assembly.Build()) {
    std::string message = error->message;
    // The loader's message cannot know the option names of this tool, so the advice on which
    // options help is added here, for limit errors alone.
    if (error->kind == files::ErrorKind::kLimit) {
      message +=
          " (--active PATH chooses the active node, --max-active-numbers N raises the limit)";
    }
    return Failure(s, "export", message, kExitUsage);
  }
  // Only the decoding views name nodes after the description; without them it is freed
  // before the export, which then has the memory to itself.
  LoadedAssembly& described = assembly.state().loaded;
  // Safe for the format's writer because a format with `decodes` false never reaches NameNodes in
  // Render. It has to come after Build, while the description is still needed for making the host.
  if (!format.decodes) described.description = AssemblyDescription{};
  // Names the phase after the number of runs, "export" for one and "export x3" for three, as the
  // time covers all of them together.
  timings.Begin(o.times == 1 ? "export" : "export x" + std::to_string(o.times));
  auto sequence = files::Export(assembly, o.times);
  if (!sequence) return Failure(s, "export", sequence.error().message, kExitFailed);
  // Passes a view of the sequence's bytes, so `sequence` has to stay alive during the call.
  const int status = Render(s, "export", format, o.output, sequence.value().bytes(), &described,
                            o.view, name, timings, o.maxTriangles);
  // The sequence, the host and the description are freed on the way out, in a phase
  // of their own: at 10^6 instances that takes a good part of a second.
  timings.Begin("free");
  // The status was stored first so that the "free" phase could begin before the return. The locals
  // are destroyed on leaving this function, and the phase is closed by the End call in RunCommand.
  return status;
}

// Reads the input of decode or validate into `bytes`; on failure reports it and
// returns the exit status.
std::optional<int> ReadSequence(const std::string& command, const std::string& input, bool hasInput,
                                CommandStreams& s, std::string& bytes) {
  // Guards against a command that seems to hang when it is started without arguments at a
  // terminal. A typed '-' sets `hasInput`, so it is taken as a deliberate choice.
  if (!hasInput && s.inIsTerminal) {
    return UsageError(s, command,
                      "refusing to read an export sequence from a terminal; give FILE, or '-' "
                      "to read standard input");
  }
  auto read = ReadInput(input, s.in, &CheckSequenceHead);
  if (!read) return Failure(s, command, read.error().message, kExitUsage);
  bytes = std::move(read.value());
  return std::nullopt;
}

// Refuses an assembly, STEP or glTF file given to decode or validate, which take the
// export sequence such a file is exported to, naming the command that reads it.
// Only bytes that the content shows to be such a file and that do not decode are
// refused, so that no sequence is ever taken for one.
std::optional<int> RefuseAssemblyFile(CommandStreams& s, const std::string& command,
                                      const std::string& input, const std::string& bytes) {
  // Looks at the first 512 bytes at most; substr shortens the count for smaller input, and empty
  // input gives an empty view. Input that is not recognised returns at once, before the cost of a
  // trial decode.
  const auto format = InputFormatFromContent(std::string_view(bytes).substr(0, 512));
  if (!format) return std::nullopt;
  reader::ExportIndex index;
  if (reader::ExportIndex::Build(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                                 &index)
          .ok()) {
    // The bytes look like another kind of file but decode as a sequence, and decoding wins, so the
    // command goes on with them.
    return std::nullopt;
  }
  const char* kind = *format == InputFormat::Step   ? "a STEP file"
                     : *format == InputFormat::Gltf ? "a glTF file"
                                                    : "an assembly file";
  const std::string name = InputName(input);
  // The suggested command has to work when copied, so standard input appears as '-' there and
  // under its display name at the front of the message. The status is 1, as for a malformed
  // sequence.
  return Failure(s, command,
                 name + ": " + kind + ", not an export sequence; 'zotprs export " +
                     (input == "-" ? std::string("-") : name) +
                     "' exports it (and 'zotprs info' summarises it)",
                 kExitFailed);
}

int Decode(const DecodeOptions& o, CommandStreams& s, Timings& timings) {
  const OutputFormat& format = FindOutputFormat(o.format);
  if (auto refused = CheckOutputUse(s, "decode", format, o.view, o.output)) return *refused;
  if (auto refused = CheckOutputIsNotInput(s, "decode", o.input, o.hasInput, o.output)) {
    return *refused;
  }
  std::string bytes;
  timings.Begin("read");
  if (auto failed = ReadSequence("decode", o.input, o.hasInput, s, bytes)) return *failed;
  // Comes before Render so that an assembly file gets advice about the right command in place of a
  // byte offset at which decoding failed.
  if (auto refused = RefuseAssemblyFile(s, "decode", o.input, bytes)) return *refused;
  // Passes no assembly: a sequence read back has no description to name nodes from, and drawings
  // use the empty geometry.
  return Render(s, "decode", format, o.output, bytes, nullptr, o.view, InputName(o.input), timings);
}

// The findings of validate as JSON: the input, whether it is valid, and either
// where it is malformed or what failed.
nlohmann::ordered_json ValidationJson(const std::string& name, std::size_t size,
                                      const reader::ReadStatus& status,
                                      const reader::DecodedExport& decoded,
                                      const reader::ValidationReport& report) {
  // An ordered object, so the keys appear in the order they are added here; the order of these
  // statements is the order in the output.
  nlohmann::ordered_json result = {
      {"input", name}, {"valid", status.ok() && report.ok()}, {"size", size}};
  // The early return leaves out the counts and findings, which mean nothing for a sequence that
  // did not decode. A consumer can tell the two shapes apart by the key "malformed".
  if (!status.ok()) {
    result["malformed"] = {
        {"offset", status.offset()}, {"expected", status.expected()}, {"found", status.found()}};
    return result;
  }
  result["node_count"] = decoded.node_count;
  result["entry_count"] = decoded.entries.size();
  // A missing active object is written as null, so the key is present in each report of a sequence
  // that decoded.
  result["active_number"] =
      decoded.active ? nlohmann::ordered_json(decoded.active->active_number) : nullptr;
  nlohmann::ordered_json findings = nlohmann::ordered_json::array();
  for (const reader::Finding& finding : report.findings) {
    // The nested braces make an object: nlohmann's library reads a list of pairs that each start
    // with a string as keys and values.
    findings.push_back({{"offset", finding.offset}, {"message", finding.message}});
  }
  result["findings"] = std::move(findings);
  result["unreported"] = report.unreported;
  return result;
}

int Validate(const ValidateOptions& o, CommandStreams& s, Timings& timings) {
  std::string bytes;
  timings.Begin("read");
  if (auto failed = ReadSequence("validate", o.input, o.hasInput, s, bytes)) return *failed;
  // With json the check is skipped, so that a script gets a JSON report on standard output even
  // for an assembly file, which is then reported as malformed.
  if (o.format != "json") {
    if (auto refused = RefuseAssemblyFile(s, "validate", o.input, bytes)) return *refused;
  }
  const std::string name = InputName(o.input);

  timings.Begin("decode");
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  timings.Begin("validate");
  reader::ValidationReport report;
  // Validation needs a complete decode. After a failed one the report stays as constructed,
  // without findings, so its ok() says nothing alone and `valid` below tests the status as well.
  if (status.ok()) report = reader::ValidateExport(decoded);
  // Ends the phase before the report is written, so that the time for writing is not counted as
  // validation.
  timings.End();
  const bool valid = status.ok() && report.ok();

  if (o.format == "json") {
    // The `replace` handler puts U+FFFD in place of bytes that are not UTF-8. With the default,
    // strict handling, dump would throw on such a byte, and the report would be lost.
    s.out << ValidationJson(name, bytes.size(), status, decoded, report)
                 .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
          << '\n';
    return valid ? kExitOk : kExitFailed;
  }
  if (!status.ok()) {
    return Failure(s, "validate", name + ": malformed export sequence: " + status.ToString(),
                   kExitFailed);
  }
  if (!report.ok()) {
    // An invalid sequence is reported on standard error and standard output stays empty, so with
    // the text format its one line there appears for a valid sequence alone.
    s.err << "zotprs validate: " << name << ": invalid export sequence:\n" << report.ToString();
    return kExitFailed;
  }
  s.out << name << ": valid export sequence of " << CountOf(decoded.size, "byte", "bytes") << ", "
        << CountOf(static_cast<std::size_t>(decoded.node_count), "node", "nodes") << ", "
        << CountOf(decoded.entries.size(), "entry", "entries") << ", "
        << (decoded.active ? "an" : "no") << " active object\n";
  return kExitOk;
}

// "export, decode, validate and info": the commands, for the message that names an
// unknown one.
std::string CommandNames(const CLI::App& app) {
  // The filter accepts all, which lists the declared commands; called without a filter,
  // get_subcommands returns those found on the command line, as RefuseCommandLine uses it.
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // With four names, the second and third are preceded by ", " and the fourth by " and "; a
    // single name gets no separator.
    if (i != 0) names += i + 1 == commands.size() ? " and " : ", ";
    names += commands[i]->get_name();
  }
  return names;
}

// Reports a command line that does not parse: an unknown command or option named as
// such (with the commands when no command was given), else the parser's words.
int RefuseCommandLine(CommandStreams& s, CLI::App& app, const std::vector<std::string>& args,
                      const CLI::ParseError& error) {
  const auto parsed = app.get_subcommands();
  const auto quoted = [](const std::string& arg) { return "\"" + QuoteText(arg) + "\""; };
  // No command was recognised, so the first word is the one to name. args.front() needs at least
  // one argument, which RunCommand makes sure of by handling an empty list earlier.
  if (parsed.empty()) {
    const bool option = args.front().compare(0, 1, "-") == 0;
    return UsageError(s, "",
                      (option ? "unknown option " : "unknown command ") + quoted(args.front()) +
                          (option ? " before a command" : "") + "; the commands are " +
                          CommandNames(app));
  }
  CLI::App* command = parsed.front();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = command->remaining();
    // Words that come before the command's name are held by the top-level app, not by the command.
    // They go after the command's own, so the message names one of those first if there is any.
    for (const std::string& top : app.remaining()) extras.push_back(top);
    if (!extras.empty()) {
      const std::string& extra = extras.front();
      // A lone "-" stands for standard input and so counts as an argument; a dash followed by
      // something counts as an option.
      const bool option = extra.size() > 1 && extra[0] == '-';
      return UsageError(s, command->get_name(),
                        (option ? "unknown option " : "unexpected argument ") + quoted(extra));
    }
  }
  // The parser's message can repeat text the user typed, so it is escaped before it reaches the
  // terminal.
  return UsageError(s, command->get_name(), EscapeMessage(error.what(), 2 * kQuoteLimit));
}

// Makes every failed write to `out` throw, until the end of the scope.
class ThrowOnFailedWrite {
 public:
  explicit ThrowOnFailedWrite(std::ostream& out) : out_(out), mask_(out.exceptions()) {
    // Sets the mask to badbit alone, the bit a stream raises when its buffer fails to take the
    // output. If the stream is already bad, this call throws at once, so objects of this class
    // belong inside the try block that handles the failure.
    out_.exceptions(std::ios::badbit);
  }
  ~ThrowOnFailedWrite() { out_.exceptions(mask_); }
  ThrowOnFailedWrite(const ThrowOnFailedWrite&) = delete;
  ThrowOnFailedWrite& operator=(const ThrowOnFailedWrite&) = delete;

 private:
  std::ostream& out_;
  std::ios::iostate mask_;
};

// RunZotprs, but for an allocation that fails while the command line is set up.
int RunCommand(const std::vector<std::string>& args, CommandStreams streams) {
  CLI::App app("zotprs: the V4 export of an assembly, and the reading of export sequences.",
               "zotprs");
  app.set_version_flag("--version", std::string("zotprs ") + ZOT_VERSION);
  // Exactly one command must be given; otherwise the parse throws, and RefuseCommandLine writes
  // the message.
  app.require_subcommand(1);
  app.footer("'zotprs COMMAND --help' describes a command's options.\n\n" +
             std::string(kProgressHelp) + "\n" + kExitStatusHelp);
  app.get_formatter()->label("Usage", "usage");
  app.get_formatter()->column_width(22);
  ExportOptions exportOptions;
  DecodeOptions decodeOptions;
  ValidateOptions validateOptions;
  CLI::App* exportCommand = AddExportCommand(app, exportOptions);
  CLI::App* decodeCommand = AddDecodeCommand(app, decodeOptions);
  CLI::App* validateCommand = AddValidateCommand(app, validateOptions);
  InfoOptions infoOptions;
  CLI::App* infoCommand = AddInfoCommand(app, infoOptions);
  bool quiet = false;
  // The four commands share one variable, which works because a single command is parsed per run.
  // The flag is declared on each of them and not on the app, so it goes after the command's name.
  for (CLI::App* each : {exportCommand, decodeCommand, validateCommand, infoCommand}) {
    each->add_flag("--quiet", quiet,
                   "show no progress line on standard error (see 'zotprs --help')");
  }

  // Declared outside the try block so that the handlers below can say which command failed. It
  // stays empty until a command has been chosen, and the messages then begin with plain "zotprs".
  std::string command;
  // Cleared so that an error left from before the run is not given as the reason for a failed
  // write.
  errno = 0;
  try {
    ThrowOnFailedWrite checked(streams.out);
    if (args.empty()) {
      streams.err << app.help();
      return kExitUsage;
    }
    try {
      // CLI11 takes its argument vector in reverse order, hence the reverse iterators; in forward
      // order the last word would be parsed first.
      app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForHelp&) {
      // After a command's name, help() gives the text of that command, so "zotprs export --help"
      // and "zotprs --help" both end here.
      streams.out << app.help();
      streams.out.flush();
      return kExitOk;
    } catch (const CLI::CallForVersion& version) {
      streams.out << version.what() << '\n';
      streams.out.flush();
      return kExitOk;
    } catch (const CLI::ParseError& error) {
      return RefuseCommandLine(streams, app, args, error);
    }

    // The progress line of a long run, on a terminal only, wiped before any message.
    const auto parsed = app.get_subcommands();
    // Declared before the stream buffers and the timings, which refer to it, so that it is
    // destroyed after them. If an exception leaves this block, its destructor stops the thread and
    // wipes the line before a handler prints anything.
    Progress progress(streams.errIsTerminal && !quiet && !parsed.empty(), STDERR_FILENO,
                      parsed.empty() ? "zotprs" : "zotprs " + parsed.front()->get_name());
    StopProgressBuffer errBuffer(streams.err.rdbuf(), progress);
    std::ostream err(&errBuffer);
    // Output to the same terminal stops it too, so that the line never cuts into it.
    StopProgressBuffer outBuffer(streams.out.rdbuf(), progress);
    std::ostream terminalOut(&outBuffer);
    // `terminalOut` has a state and an exception mask of its own, even though it ends in the same
    // buffer as streams.out, so the guard set up above does not cover it.
    ThrowOnFailedWrite checkedTerminal(terminalOut);
    // When standard output is redirected, the commands get the plain stream, so writing to it does
    // not end the progress line; a message on standard error still does.
    CommandStreams s{streams.in,
                     streams.outIsTerminal ? terminalOut : streams.out,
                     err,
                     streams.outIsTerminal,
                     streams.inIsTerminal,
                     streams.errIsTerminal};
    Timings timings;
    // From here on the phases named by the commands also appear in the progress line, so the
    // commands themselves never deal with Progress.
    timings.Follow(&progress);
    int status = kExitOk;
    bool showTimings = false;
    if (exportCommand->parsed()) {
      command = "export";
      // Parsing leaves only a value behind, and that may equal the default; the count tells
      // whether the user gave the argument. It has to be copied before the command runs, as Export
      // and Decode read the flag and not the option.
      exportOptions.hasInput = exportOptions.inputOption->count() != 0;
      exportOptions.hasActive = exportOptions.activeOption->count() != 0;
      showTimings = exportOptions.timings;
      status = Export(exportOptions, s, timings);
    } else if (decodeCommand->parsed()) {
      command = "decode";
      decodeOptions.hasInput = decodeOptions.inputOption->count() != 0;
      showTimings = decodeOptions.timings;
      status = Decode(decodeOptions, s, timings);
    } else if (validateCommand->parsed()) {
      command = "validate";
      validateOptions.hasInput = validateOptions.inputOption->count() != 0;
      showTimings = validateOptions.timings;
      status = Validate(validateOptions, s, timings);
    } else if (infoCommand->parsed()) {
      command = "info";
      infoOptions.hasInput = infoCommand->count("FILE") != 0;
      showTimings = infoOptions.timings;
      status = RunInfo(infoOptions, s, timings);
    }
    // Closes whatever phase the command left open, such as the "free" phase of Export, so that
    // Write includes it.
    timings.End();
    progress.Stop();
    if (showTimings) timings.Write(s.err, "zotprs " + command + ": timings: ");
    // The last chance for a buffered write to fail while the exception mask is still in force; a
    // failure here becomes the message and status of the handler below.
    s.out.flush();
    return status;
  } catch (const std::bad_alloc&) {
    // Whatever was being made is freed on the way here; an --output file is left as
    // it was, as on any failure.
    streams.err << (command.empty() ? "zotprs" : "zotprs " + command) << ": out of memory\n";
    // Shares status 2 with usage errors and unwritable output, as the exit status help lists them.
    // The handlers print to streams.err directly because the wrapped stream went out of scope with
    // the try block.
    return kExitUsage;
  } catch (const std::ios_base::failure&) {
    // Copied first, since printing the message may itself change errno.
    const int error = errno;
    streams.err << (command.empty() ? "zotprs" : "zotprs " + command)
                << ": cannot write standard output"
                << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return kExitUsage;
  }
}

}  // namespace

int RunZotprs(const std::vector<std::string>& args, CommandStreams streams) {
  // Covers what lies outside the try block in RunCommand: declaring the options and building the
  // help texts, and an allocation that fails inside one of its handlers.
  try {
    return RunCommand(args, streams);
  } catch (const std::bad_alloc&) {
    streams.err << "zotprs: out of memory\n";
    return kExitUsage;
  }
}

int CloseStandardOutput(int status, std::ostream& err) {
  // Closing can report an error that earlier writes did not, on a network file system for
  // instance. EBADF means that standard output was not open to begin with, which is no failure. A
  // status that already tells of a failure is kept, so this check can only turn success into 2.
  // Nothing can be written to standard output after this call.
  if (::close(STDOUT_FILENO) == 0 || errno == EBADF || status != kExitOk) return status;
  err << "zotprs: cannot write standard output: " << std::strerror(errno) << '\n';
  return kExitUsage;
}

}  // namespace zot::tool
