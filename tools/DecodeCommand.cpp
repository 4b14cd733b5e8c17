// zotprs decode: reads an export sequence back and writes it in a format.
#include <CLI/CLI.hpp>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Output.h>

#include "CommandOptions.h"
#include "Commands.h"

namespace zot::tool {

// The format names and the help text below are both built with false, and the two must agree so
// that the help describes the names the option takes; the export command passes true to both.
CLI::App* AddDecodeCommand(CLI::App& app, DecodeOptions& o) {
  CLI::App* command = app.add_subcommand("decode", "decode an export sequence and print it");
  o.inputOption = AddSequenceInput(command, o.input);
  AddOutput(command, o.output);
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

// Runs in stages, each of which can end the command with its own exit status. The output check
// needs none of the input's bytes, so it comes before anything is read.
int RunDecode(const DecodeOptions& o, CommandStreams& s, Timings& timings) {
  const files::OutputFormat& format = FindFormat(o.format);
  if (auto refused = CheckOutput(s, "decode", format, o.view, o.input, o.hasInput, o.output)) {
    return *refused;
  }
  std::string bytes;
  timings.Begin("read");
  if (auto failed = ReadSequenceInput("decode", o.input, o.hasInput, s, bytes)) return *failed;
  // Tested before Render, so that an assembly file given by mistake is refused as such instead of
  // being decoded as a sequence.
  if (auto refused = RefuseAssemblyFile(s, "decode", o.input, bytes)) return *refused;
  // A sequence read back has no assembly, hence the null pointer where RunExport passes the one it
  // loaded.
  return Render(s, "decode", format, o.output, bytes, nullptr, o.view, files::InputName(o.input),
                timings);
}

}  // namespace zot::tool
