/*
 * Gives the zotprs commands their shared option declarations, input and output steps and error
 * messages. The Add functions bind options to the caller's variables, which CLI11 fills while
 * parsing, after validators have checked or normalised the text. CheckOutput, ReadSequenceInput
 * and RefuseAssemblyFile return an exit status when they refuse and no value when the command may
 * go on; Render writes the result and returns the final status. Failures are reported through
 * UsageError and Failure, which print to the error stream and hand back the status to return.
 */
#include "CommandOptions.h"

#include <algorithm>
#include <ios>
#include <limits>
#include <utility>

#include <CLI/CLI.hpp>

#include "Commands.h"

namespace zot::tool {
namespace {

// --times and the limits take decimal digits only.
CLI::Validator DecimalDigits() {
  // CLI11 takes a non-empty returned string as the error and an empty one as acceptance. The text
  // comes by reference, so used through transform() the edit below is what gets converted.
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // The empty test is needed because all_of is true for an empty range.
        const bool digits = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
          return c >= '0' && c <= '9';
        });
        if (!digits) {
          return "expected a whole number in decimal digits, found \"" + files::QuoteText(text) +
                 "\"";
        }
        // Drops leading zeros but keeps the last digit: "007" has its first other digit at 2 and
        // becomes "7"; "000" has none, so the cut is limited to size - 1 = 2 and leaves "0".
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
        // Compares as text, so nothing can overflow: fewer digits means a smaller number, and at
        // equal length digit strings sort as their numbers do. 18446744073709551615 passes and
        // 18446744073709551616 does not. This holds only without leading zeros, so DecimalDigits
        // has to run first.
        if (text.size() < most.size() || (text.size() == most.size() && text <= most)) return "";
        return "the number " + text + " is past the 64-bit range (at most " + most + ")";
      },
      "", "64-bit count");
}

bool Offered(const files::OutputFormat& format, bool forExport) {
  return forExport || !format.exportOnly;
}

// Writes the output through `rendering` to standard output or to the --output path;
// a format that cannot hold the sequence fails with status 1, and a file output is
// then left as it was.
int WriteOutput(CommandStreams& s, const std::string& command, const std::string& output,
                const files::Rendering& rendering) {
  // Standard output is written directly and has no commit step, unlike the file below.
  if (output.empty() || output == "-") {
    if (auto unwritable = rendering.Write(s.out)) {
      return Failure(s, command, unwritable->message, kExitFailed);
    }
    s.out.flush();
    return kExitOk;
  }
  auto opened = files::OutputFile::Open(output);
  if (!opened) return Failure(s, command, opened.error().message, kExitUsage);
  files::OutputFile& file = opened.value();
  // Writing can fail in two ways: a sequence the format cannot hold comes back as a value and
  // gives kExitFailed, while a stream error arrives as an exception and gives kExitUsage, with the
  // message taken from the file.
  try {
    if (auto unwritable = rendering.Write(file.stream())) {
      return Failure(s, command, unwritable->message, kExitFailed);
    }
  } catch (const std::ios_base::failure&) {
    return Failure(s, command, file.Failure(), kExitUsage);
  }
  // Must come last: each failure above returns before it, so an incomplete output is never
  // committed.
  if (auto failed = file.Commit()) return Failure(s, command, failed->message, kExitUsage);
  return kExitOk;
}

}  // namespace

int UsageError(CommandStreams& s, const std::string& command, const std::string& message) {
  // Used for both the message and the hint, so "export" gives "(see 'zotprs export --help')" and
  // an empty command gives "(see 'zotprs --help')".
  const std::string name = command.empty() ? "zotprs" : "zotprs " + command;
  s.err << name << ": " << message << "\n(see '" << name << " --help')\n";
  return kExitUsage;
}

int Failure(CommandStreams& s, const std::string& command, const std::string& message, int status) {
  s.err << "zotprs " << command << ": " << message << '\n';
  return status;
}

std::vector<std::string> FormatNames(bool forExport) {
  std::vector<std::string> names;
  for (const files::OutputFormat& format : files::OutputFormats()) {
    if (Offered(format, forExport)) names.emplace_back(format.name);
  }
  return names;
}

std::string FormatHelp(bool forExport) {
  std::string help;
  for (const files::OutputFormat& format : files::OutputFormats()) {
    if (!Offered(format, forExport)) continue;
    help += "  ";
    help += format.name;
    // Pads names to a common column: "text" gets 6 - 4 = 2 spaces, and a name of five or more
    // characters gets one. The cap at 5 also keeps the unsigned subtraction from wrapping for long
    // names.
    help.append(6 - std::min<std::size_t>(5, std::string_view(format.name).size()), ' ');
    help += format.help;
    help += '\n';
  }
  return help;
}

const files::OutputFormat& FindFormat(std::string_view name) {
  const files::OutputFormat* format = files::FindOutputFormat(name);
  // An unknown name falls back to the first format, so the list must not be empty.
  return format != nullptr ? *format : files::OutputFormats().front();
}

CLI::Option* AddText(CLI::App* command, const char* name, std::string& value, const char* help,
                     const char* typeName) {
  return command->add_option(name, value, help)->type_name(typeName);
}

CLI::Option* AddSequenceInput(CLI::App* command, std::string& input) {
  // CLI11 treats a name without dashes as a positional argument.
  return AddText(command, "FILE", input, "export sequence; '-' or none: standard input", "");
}

void AddInputFormat(CLI::App* command, std::string& format, const std::string& what,
                    std::vector<std::string> choices) {
  command->add_option("--input-format", format, "the format of " + what + " (see below)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::move(choices)));
}

void AddOutput(CLI::App* command, std::string& output) {
  command->add_option("--output", output, "write to FILE instead of standard output (see below)")
      ->type_name("FILE");
}

void AddFormatAndTimings(CLI::App* command, std::string& format, std::vector<std::string> choices,
                         const char* help, bool& timings) {
  // capture_default_str() records the value `format` holds at this moment for the help text, so
  // the caller must have set its default before this call.
  command->add_option("--format", format, help)
      ->type_name("FORMAT")
      ->check(CLI::IsMember(std::move(choices)))
      ->capture_default_str();
  command->add_flag("--timings", timings,
                    "print how long each phase took and the peak memory (stderr)");
}

void AddLimit(CLI::App* command, const char* name, std::uint64_t& limit, const char* help) {
  // The order matters: transform() puts DecimalDigits ahead of the checks, so Fits64Bits sees
  // plain digits without leading zeros, and both run before CLI11 converts the text.
  command->add_option(name, limit, help)
      ->type_name("N")
      ->transform(DecimalDigits())
      ->check(Fits64Bits())
      ->capture_default_str();
}

void AddDecimalCount(CLI::Option* option) { option->transform(DecimalDigits()); }

void AddView(CLI::App* command, std::string& view) {
  // Render dereferences what ViewFromName returns for any non-empty view, so a choice added here
  // must also be a name that function knows.
  command->add_option("--view", view, "for svg: the direction to look from (see below)")
      ->type_name("VIEW")
      ->check(CLI::IsMember({"x", "y", "z", "iso"}));
}

std::optional<int> CheckOutput(CommandStreams& s, const std::string& command,
                               const files::OutputFormat& format, const std::string& view,
                               const std::string& input, bool hasInput, const std::string& output) {
  const bool toStandardOutput = output.empty() || output == "-";
  if (format.binary && toStandardOutput && s.outIsTerminal) {
    return UsageError(s, command,
                      "refusing to write " + std::string(format.name) +
                          " bytes to a terminal; give --output FILE or redirect");
  }
  if (!view.empty() && std::string_view(format.name) != "svg") {
    return UsageError(s, command, "--view applies to --format svg only");
  }
  // Only two real paths can clash, so SameFile is asked last, once a missing input, standard input
  // and standard output have been ruled out.
  if (!hasInput || input == "-" || toStandardOutput || !files::SameFile(input, output)) {
    return std::nullopt;
  }
  return UsageError(
      s, command, "--output " + files::InputName(output) + " is the input file; give another path");
}

int Render(CommandStreams& s, const std::string& command, const files::OutputFormat& format,
           const std::string& output, std::string_view bytes, const files::Assembly* assembly,
           const std::string& view, const std::string& name, Timings& timings,
           std::uint64_t maxTriangles, files::Compression compression) {
  files::WriteOptions options;
  options.maxTriangles = maxTriangles;
  options.compression = compression;
  // An empty view leaves the default of WriteOptions in place.
  if (!view.empty()) options.view = *files::ViewFromName(view);
  // The decode phase is timed only for formats that need decoding; for the others the time spent
  // in Prepare is not counted under it.
  if (format.decodes) timings.Begin("decode");
  auto rendering = files::Rendering::Prepare(bytes, format, name, assembly, options);
  if (!rendering) return Failure(s, command, rendering.error().message, kExitFailed);
  timings.Begin("render");
  const int status = WriteOutput(s, command, output, rendering.value());
  // May move the rendering away, so it has to follow the write and be its last use.
  KeepToExit(s, rendering.value());
  return status;
}

void HoldToExit(std::shared_ptr<void> kept) {
  // Allocated once and never deleted, so no static destructor frees the held objects when the
  // process exits.
  static auto* const all = new std::vector<std::shared_ptr<void>>();
  all->push_back(std::move(kept));
}

std::optional<int> ReadSequenceInput(const std::string& command, const std::string& input,
                                     bool hasInput, CommandStreams& s, std::string& bytes) {
  // Only a missing FILE is refused on a terminal; an explicit '-' is taken as meant and reads what
  // is typed.
  if (!hasInput && s.inIsTerminal) {
    return UsageError(s, command,
                      "refusing to read an export sequence from a terminal; give FILE, or '-' "
                      "to read standard input");
  }
  auto read = files::ReadSequence(input, s.in);
  if (!read) return Failure(s, command, read.error().message, kExitUsage);
  bytes = std::move(read.value());
  return std::nullopt;
}

std::optional<int> RefuseAssemblyFile(CommandStreams& s, const std::string& command,
                                      const std::string& input, const std::string& bytes) {
  // The first 512 bytes are enough to recognise the kind; substr takes the whole text when it is
  // shorter.
  const auto format = files::InputFormatFromContent(std::string_view(bytes).substr(0, 512));
  // The decoding test runs only when the start looks like an assembly file, so other input is
  // spared a second pass over all its bytes.
  if (!format || files::Decodes(bytes)) return std::nullopt;
  const char* kind = *format == files::InputFormat::kStep   ? "a STEP file"
                     : *format == files::InputFormat::kGltf ? "a glTF file"
                                                            : "an assembly file";
  const std::string name = files::InputName(input);
  // For standard input the suggested command gets '-', the argument the commands accept, where a
  // file gets its name.
  return Failure(s, command,
                 name + ": " + kind + ", not an export sequence; 'zotprs export " +
                     (input == "-" ? std::string("-") : name) +
                     "' exports it (and 'zotprs info' summarises it)",
                 kExitFailed);
}

// --max-step-instances at most: 2^40 instances would take 5 PB.
constexpr std::size_t kMaxStepInstancesOption = std::size_t{1} << 40;
// --timeout at most: a year.
constexpr double kMaxStepTimeoutOption = 365.0 * 24 * 3600;

void AddStepOptions(CLI::App* command, StepOptions& step) {
  command->add_flag("--allow-references-outside", step.allowReferencesOutside,
                    "STEP: follow external references that leave the file's folder tree");
  // The callback runs only when the option is given, so the default in `step` stands otherwise. It
  // holds `step` by reference, which must therefore live until parsing is done.
  command
      ->add_option_function<std::string>(
          "--missing-references",
          [&step](const std::string& mode) { step.skipMissingReferences = mode == "warn"; },
          "STEP: error (default) or warn: skip a reference that cannot be followed")
      ->type_name("MODE")
      ->check(CLI::IsMember({"error", "warn"}));
  CLI::Option* instances =
      command
          ->add_option("--max-step-instances", step.maxInstances,
                       "STEP: refuse a file whose occurrences expand to more instances")
          ->type_name("N");
  AddDecimalCount(instances);
  // Appended after the digits transform, so the range is checked on normalised text; it refuses 0,
  // whereas --timeout accepts 0 as no limit.
  instances->check(CLI::Range(std::size_t{1}, kMaxStepInstancesOption))->capture_default_str();
  command
      ->add_option("--timeout", step.timeout, "STEP: give up a load that lasts longer (0: never)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, kMaxStepTimeoutOption))
      ->capture_default_str();
  command
      ->add_option_function<std::string>(
          "--step-host",
          [&step](const std::string& host) { step.describedHost = host == "described"; },
          "STEP: xcaf (default): export from the document read; described: from the in-memory "
          "host built from its description (the same bytes)")
      ->type_name("HOST")
      ->check(CLI::IsMember({"xcaf", "described"}));
}

void ApplyStepOptions(const StepOptions& step, Timings& timings, files::LoadOptions& options) {
  options.allowReferencesOutside = step.allowReferencesOutside;
  options.skipMissingReferences = step.skipMissingReferences;
  options.maxStepInstances = step.maxInstances;
  options.stepTimeout = step.timeout;
  options.describedHost = step.describedHost;
  // Captures `timings` by reference, so it must outlive every load made with these options.
  options.stepPhase = [&timings](const std::string& phase) { timings.Detail(phase); };
}

// The size test keeps a lone "/" as it is and guards back() against an empty path. Just one slash
// is removed, so "a//" becomes "a/".
std::string ActivePath(std::string_view path) {
  // "a/b/" names what "a/b" names, as a shell's completion of folders writes it.
  if (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

}  // namespace zot::tool
