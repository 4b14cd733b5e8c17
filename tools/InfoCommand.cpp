// zotprs info: a summary of an assembly's export or of an export sequence, in a
// screen (<ZOTPrsExport/Summary.h>).
#include <optional>
#include <utility>

#include <CLI/CLI.hpp>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Summary.h>

#include "CommandOptions.h"
#include "Commands.h"

namespace zot::tool {
namespace {

constexpr char kInfoFooter[] =
    "Reads FILE: an assembly file, a STEP or a glTF 2.0 file, which it exports as\n"
    "'zotprs export' does, or an export sequence (as 'zotprs export --format raw'\n"
    "writes it). The format is told from the content, else from the extension (.json,\n"
    ".stp, .step, .gltf, .glb are assembly files, anything else a sequence), unless\n"
    "--input-format names it. Without FILE: the embedded sample; '-': standard input.\n\n"
    "Prints the number of instances (for an assembly), nodes and entries, the depth,\n"
    "the active node, the extent of the placed meshes and their unit (STEP and glTF),\n"
    "and the parts: each distinct document with the number of its placements, named\n"
    "as the picture's legend names it. STEP parts are triangulated for the extent,\n"
    "as for --format svg. No full view is made, so a file of 10^6 instances takes\n"
    "little more than its export.\n\n"
    "FORMAT: text (a screen; at most 40 parts listed) or json (one object, every part).\n\n"
    "--active, --max-active-numbers and the STEP options decide the export as they do\n"
    "for 'zotprs export', which the summary is then of; a sequence read back takes none.\n";

// The common end of both paths through RunInfo. `assembly` is null for a sequence read back.
// Nothing is written to the output until the summary has succeeded, so a failure leaves no partial
// text there.
int Summarize(const InfoOptions& o, CommandStreams& s, const std::string& name,
              std::string_view bytes, const std::string& format, const files::Assembly* assembly) {
  auto summary = files::Summarize(bytes, name, format, assembly);
  if (!summary) return Failure(s, "info", summary.error().message, kExitFailed);
  if (o.format == "json") {
    files::WriteSummaryJson(s.out, summary.value());
  } else {
    files::WriteSummaryText(s.out, summary.value());
  }
  return kExitOk;
}

}  // namespace

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& o) {
  CLI::App* command = app.add_subcommand(
      "info", "summarise an assembly's export or an export sequence: counts, parts, extent");
  o.inputOption = AddText(command, "FILE", o.input,
                          "assembly, STEP, glTF file or export sequence; '-': standard input; "
                          "none: the sample",
                          "");
  // Takes "sequence" on top of the names the export command accepts, since this command reads both
  // kinds of input.
  AddInputFormat(command, o.inputFormat, "FILE", {"json", "step", "gltf", "sequence"});
  command->add_option("--format", o.format, "text or json (see below)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  command->add_flag("--timings", o.timings,
                    "print how long each phase took and the peak memory (stderr)");
  o.activeOption = AddText(command, "--active", o.active,
                           "the current editor's active object: instance names from the root, "
                           "separated by '/' (wins over an assembly file's \"active\")",
                           "PATH");
  AddLimit(command, "--max-active-numbers", o.maxActiveNumbers,
           "the most related-instance numbers the active object sequence may hold");
  AddStepOptions(command, o.step);
  command->footer(std::string(kInfoFooter) + "\n" + kStepHelp +
                  "\nExit status: 0 success; 1 no sequence, or a malformed one; 2 usage\n"
                  "error, unreadable input or bad assembly file.\n");
  return command;
}

// Settles the format first, then follows one of two paths: a sequence is read and summarised as it
// stands, while anything else is loaded, built and exported once, and the resulting sequence is
// summarised together with its assembly.
int RunInfo(const InfoOptions& o, CommandStreams& s, Timings& timings) {
  const std::string name = o.hasInput ? files::InputName(o.input) : files::kSampleName;
  // A format named on the command line wins; detection below runs only when this is empty.
  std::string format = o.inputFormat;
  // The input is looked at once: a stream (standard input, a pipe, a device) is read
  // whole, and may hold an assembly file or a sequence.
  timings.Begin("load");
  // Stays empty when no input is given, which is how the load further down knows to take the
  // sample.
  std::optional<files::Input> input;
  if (o.hasInput) {
    auto opened = files::Input::Open(o.input, s.in);
    if (!opened) return Failure(s, "info", opened.error().message, kExitUsage);
    input = std::move(opened.value());
    if (format.empty()) {
      // An input whose format is not recognised is taken for a sequence, so a file of some other
      // kind is reported by the sequence path.
      format = input->format() ? files::InputFormatName(*input->format()) : "sequence";
    }
    // Checked after detection, so that it covers a format found in the content as well as one
    // given by name.
    if (input->stream() && (format == "step" || format == "gltf")) {
      return UsageError(s, "info",
                        name +
                            ": a STEP or glTF file is read from a regular file only, not "
                            "from a pipe or a device");
    }
  } else {
    // Overrides a format given without a file. It also keeps the sequence branch below from being
    // entered without an input, which it dereferences.
    format = "json";
  }

  if (format == "sequence") {
    if (o.hasActive) return UsageError(s, "info", "--active is for an assembly, not a sequence");
    auto read = files::ReadSequence(*input);
    if (!read) return Failure(s, "info", read.error().message, kExitUsage);
    timings.Begin("summarise");
    return Summarize(o, s, name, read.value(), format, nullptr);
  }

  files::LoadOptions options;
  // Wanted whichever output format is chosen, because the extent is measured on the placed meshes.
  options.geometry = true;
  options.format = files::InputFormatFromName(format);
  if (o.hasActive) options.active = ActivePath(o.active);
  options.maxActiveNumbers = o.maxActiveNumbers;
  ApplyStepOptions(o.step, timings, options);
  files::Result<files::Assembly> loaded =
      input ? files::Assembly::Load(*input, options) : files::Assembly::Sample(options);
  // A bad --active path is reported as a usage error that names the option; other load errors are
  // passed on with their own message.
  if (!loaded) {
    if (loaded.error().kind == files::ErrorKind::kActivePath) {
      return UsageError(s, "info", name + ": --active: " + loaded.error().message);
    }
    return Failure(s, "info", loaded.error().message, kExitUsage);
  }
  files::Assembly& assembly = loaded.value();
  for (const std::string& warning : assembly.warnings()) {
    // Goes to the error stream, so that JSON on the output stays parseable.
    s.err << "zotprs info: " << name << ": warning: " << warning << '\n';
  }

  timings.Begin("build host");
  if (auto error = assembly.Build()) return Failure(s, "info", error->message, kExitUsage);
  // Done after Build and before the export, so that the description does not take up memory during
  // it. The assembly itself must stay alive, as the summary still uses it.
  assembly.ReleaseDescription();
  timings.Begin("export");
  // One run is enough, and further ones would only add the nodes of earlier exports to the table
  // being summarised.
  auto sequence = files::Export(assembly, 1);
  if (!sequence) return Failure(s, "info", sequence.error().message, kExitFailed);
  timings.Begin("summarise");
  // Summarize receives a view of the bytes, not a copy of its own, so `sequence` has to outlive
  // the call.
  return Summarize(o, s, name, sequence.value().bytes(), format, &assembly);
}

}  // namespace zot::tool
