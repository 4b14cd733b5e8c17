// zotprs export: loads an assembly, runs the export and writes it in a format.
#include <string_view>

#include <CLI/CLI.hpp>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Output.h>

#include "CommandOptions.h"
#include "Commands.h"

namespace zot::tool {
namespace {

// CLI11's range, with the reason for the cap when N is above it.
CLI::Validator TimesRange() {
  const CLI::Range range(1, kMaxTimes);
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        std::string error = range(text);
        const std::string most = std::to_string(kMaxTimes);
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

// The assembly to export: the embedded sample, standard input, or a file, with the
// --active path applied.
files::Result<files::Assembly> LoadExportInput(const ExportOptions& o, CommandStreams& s,
                                               Timings& timings) {
  files::LoadOptions options;
  if (o.hasActive) {
    options.active = ActivePath(o.active);
  }
  options.geometry = FindFormat(o.format).geometry;
  options.maxActiveNumbers = o.maxActiveNumbers;
  if (!o.hasInput) return files::Assembly::Sample(options);
  if (o.input == "-") return files::Assembly::Read(s.in, options);
  if (!o.inputFormat.empty()) options.format = files::InputFormatFromName(o.inputFormat);
  ApplyStepOptions(o.step, timings, options);
  files::Result<files::Assembly> loaded = files::Assembly::Load(o.input, options);
  if (loaded) {
    for (const std::string& warning : loaded.value().warnings()) {
      s.err << "zotprs export: " << files::QuoteText(o.input) << ": warning: " << warning << '\n';
    }
  }
  return loaded;
}

// True when all `assembly` holds is blocks of the library's own, which a leak check
// finds reachable from the hold to the exit: the sample, an assembly file, a glTF file.
// Not a STEP file: its XCAF document holds Open CASCADE's arrays, pointed at from
// before their blocks, which a held document shows as leaks.
bool HoldsOwnBlocksOnly(const files::Assembly& assembly) {
  return assembly.format() != files::InputFormat::kStep;
}

constexpr char kCompressHelp[] =
    "CODEC (--compress, gltf and glb only): meshopt stores vertices and indices with\n"
    "meshoptimizer's codecs (EXT_meshopt_compression; positions on a 14-bit grid of the\n"
    "part's box, normals as bytes, KHR_mesh_quantization); draco stores each triangle\n"
    "primitive as a Draco stream (KHR_draco_mesh_compression; 14-bit positions, 10-bit\n"
    "normals). A reader needs the codec's decoder; none (the default) stores them plain.\n";

}  // namespace

CLI::App* AddExportCommand(CLI::App& app, ExportOptions& o) {
  CLI::App* command = app.add_subcommand(
      "export", "run the export on an assembly, STEP or glTF file (or the sample) and write it");
  o.inputOption = AddText(command, "ASSEMBLY", o.input,
                          "assembly, STEP or glTF file; '-': an assembly file on standard input; "
                          "none: the sample",
                          "");
  AddInputFormat(command, o.inputFormat, "ASSEMBLY", {"json", "step", "gltf"});
  o.activeOption = AddText(command, "--active", o.active,
                           "the current editor's active object: instance names from the root, "
                           "separated by '/' (wins over an assembly file's \"active\")",
                           "PATH");
  CLI::Option* times =
      command->add_option("--times", o.times, "exports to run in this process (see below)")
          ->type_name("N");
  AddDecimalCount(times);
  times->check(TimesRange())->capture_default_str();
  AddOutput(command, o.output);
  AddLimit(command, "--max-active-numbers", o.maxActiveNumbers,
           "the most related-instance numbers the active object sequence may hold");
  AddLimit(command, "--max-triangles", o.maxTriangles,
           "for svg: the most triangles the picture may draw (each placement counts)");
  AddFormatAndTimings(command, o.format, FormatNames(true), "what to write (see below)", o.timings);
  AddView(command, o.view);
  command
      ->add_option("--compress", o.compress,
                   "for gltf and glb: store the meshes compressed, meshopt or draco (see below)")
      ->type_name("CODEC")
      ->check(CLI::IsMember({"none", "meshopt", "draco"}));
  AddStepOptions(command, o.step);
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
      FormatHelp(true) + "\n" + kViewHelp + "\n" + kCompressHelp + "\n" + kStepHelp + "\n" +
      kOutputRules +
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

int RunExport(const ExportOptions& o, CommandStreams& s, Timings& timings) {
  const files::OutputFormat& format = FindFormat(o.format);
  if (auto refused = CheckOutput(s, "export", format, o.view, o.input, o.hasInput, o.output)) {
    return *refused;
  }
  if (!o.compress.empty() && o.format != "gltf" && o.format != "glb") {
    return UsageError(s, "export", "--compress applies to --format gltf or glb only");
  }
  const files::Compression compression = o.compress == "meshopt" ? files::Compression::kMeshopt
                                         : o.compress == "draco" ? files::Compression::kDraco
                                                                 : files::Compression::kNone;
  if (o.hasInput && o.input == "-" && !o.inputFormat.empty() && o.inputFormat != "json") {
    return UsageError(s, "export", "standard input takes an assembly file only");
  }
  // Every message after the load names the input.
  const std::string name = o.hasInput ? files::InputName(o.input) : std::string(files::kSampleName);
  timings.Begin("load");
  auto loaded = LoadExportInput(o, s, timings);
  if (!loaded) {
    const files::Error& error = loaded.error();
    if (error.kind == files::ErrorKind::kActivePath) {
      return UsageError(s, "export", name + ": --active: " + error.message);
    }
    return Failure(s, "export", error.message, kExitUsage);
  }
  files::Assembly& assembly = loaded.value();

  timings.Begin("build host");
  if (auto error = assembly.Build()) {
    std::string message = error->message;
    if (error->kind == files::ErrorKind::kLimit) {
      message +=
          " (--active PATH chooses the active node, --max-active-numbers N raises the limit)";
    }
    return Failure(s, "export", message, kExitUsage);
  }
  // Only the decoding views name nodes after the description; without them it is freed
  // before the export, which then has the memory to itself.
  if (!format.decodes) assembly.ReleaseDescription();
  timings.Begin(o.times == 1 ? "export" : "export x" + std::to_string(o.times));
  auto sequence = files::Export(assembly, o.times);
  if (!sequence) return Failure(s, "export", sequence.error().message, kExitFailed);
  const int status = Render(s, "export", format, o.output, sequence.value().bytes(), &assembly,
                            o.view, name, timings, o.maxTriangles, compression);
  // The sequence, the host and the description are freed on the way out, in a phase
  // of their own, unless the process ends next and the leak checks can follow them.
  timings.Begin("free");
  if (HoldsOwnBlocksOnly(assembly)) {
    KeepToExit(s, assembly);
    KeepToExit(s, sequence.value());
  }
  return status;
}

}  // namespace zot::tool
