// zotprs validate: checks an export sequence against what every export guarantees.
#include <CLI/CLI.hpp>

#include <ZOTPrsExport/Files.h>

#include "CommandOptions.h"
#include "Commands.h"

namespace zot::tool {

CLI::App* AddValidateCommand(CLI::App& app, ValidateOptions& o) {
  CLI::App* command = app.add_subcommand(
      "validate", "check an export sequence against what every export guarantees");
  // The option itself is kept because RunCommand later asks it for its count, to set hasInput
  // before RunValidate runs.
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
      "  json  the findings as JSON on standard output, valid or not\n\n"
      "Exit status: 0 a valid sequence; 1 a malformed or invalid one, or an assembly\n"
      "file given for a sequence; 2 usage error, unreadable input, an input past 1 GiB\n"
      "on a stream, or out of memory.\n");
  return command;
}

// Reads the whole input into memory, validates it and reports in the chosen format. An early
// return may leave a phase open; RunCommand ends it.
int RunValidate(const ValidateOptions& o, CommandStreams& s, Timings& timings) {
  std::string bytes;
  timings.Begin("read");
  if (auto failed = ReadSequenceInput("validate", o.input, o.hasInput, s, bytes)) return *failed;
  // With json an assembly file is not refused here: its bytes go on to the validation, so that the
  // caller still gets findings as JSON.
  if (o.format != "json") {
    if (auto refused = RefuseAssemblyFile(s, "validate", o.input, bytes)) return *refused;
  }
  const std::string name = files::InputName(o.input);
  // Each phase the validation announces goes to Begin, which also closes "read" or the phase
  // before it. The End that follows closes the last one, so writing the report is not timed.
  const files::Validation validation = files::ValidateForReport(
      bytes, [&timings](const std::string& phase) { timings.Begin(phase); });
  timings.End();
  if (o.format == "json") {
    files::WriteValidationJson(s.out, name, validation);
    // The JSON goes to standard output either way; only the exit status tells valid from invalid.
    return validation.valid() ? kExitOk : kExitFailed;
  }
  const std::string text = files::ValidationText(name, validation);
  // In text form the stream depends on the result: failures go to standard error under the
  // command's name, and standard output stays empty.
  if (!validation.valid()) {
    s.err << "zotprs validate: " << text;
    return kExitFailed;
  }
  s.out << text;
  return kExitOk;
}

}  // namespace zot::tool
