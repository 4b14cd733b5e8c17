/*
 * Reduces one input to a short summary of its export. RunInfo settles the format first, from the
 * option, the content or the extension, because that decides the route. Bytes of a sequence go
 * straight to Summarize, while an assembly is loaded, built and exported in memory, and the
 * exported bytes then take the same way. Both routes thus end in one index and one pair of
 * writers; the assembly route adds the geometry, the active path and the instance count.
 */
#include "InfoCommand.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <optional>
#include <utility>
#include <vector>

#include <ZOTPrsExport/Files.h>
#include <CLI/CLI.hpp>

#include "AssemblyDescription.h"
#include "AssemblyLoader.h"
#include "AssemblyState.h"
#include "CommandReport.h"
#include "ExportIndex.h"
#include "ExportSummary.h"
#include "InputFile.h"
#include "SampleAssembly.h"

namespace zot::tool {
namespace {

// Enough for the STEP header or the first key of a JSON object.
constexpr std::size_t kHeadSize = 512;

// The extensions listed here repeat those in AssemblyExtension, so the two change together.
// AddInfoCommand appends the exit statuses.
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
    "FORMAT: text (a screen; at most 40 parts listed) or json (one object, every part).\n";

// The dot has to come after the last slash: "dir.step/part" has its only dot in the folder name
// and gives false. Case is ignored, so "A.STP" gives true, and so does a file named just ".json".
bool AssemblyExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which a
  // plain char holds for non-ASCII bytes on many platforms.
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "json" || ext == "stp" || ext == "step" || ext == "gltf" || ext == "glb";
}

// The names have to stay those that --input-format accepts, since RunInfo compares them as strings
// and hands them to InputFormatFromName. Json leaves the switch for the final return, so that each
// path returns a name.
const char* FormatName(InputFormat format) {
  switch (format) {
    case InputFormat::Step:
      return "step";
    case InputFormat::Gltf:
      return "gltf";
    case InputFormat::Json:
      break;
  }
  return "json";
}

// The format of the file at `path`: "sequence" or an assembly format's name.
std::string FileFormat(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(kHeadSize, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cuts the buffer to what was read, so that a file of 10 bytes is judged by 10 bytes and not by
  // the zero padding. A file that cannot be opened leaves an empty head.
  head.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  if (auto format = InputFormatFromContent(head)) return FormatName(*format);
  // The dereference relies on DetectInputFormat giving a format for each extension that
  // AssemblyExtension accepts; one added there has to be known here too.
  if (AssemblyExtension(path)) return FormatName(*DetectInputFormat("", path));
  return "sequence";
}

// stat follows links, so a link to a regular file counts as one. A missing path gives false as
// well and takes RunInfo's stream branch, where ReadInput reports that it cannot be opened.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Counts the root too: a root with two leaf children gives 3. The explicit stack keeps a deeply
// nested assembly from exhausting the call stack.
std::size_t CountInstances(const InstanceDescription& root) {
  std::size_t count = 0;
  std::vector<const InstanceDescription*> stack{&root};
  while (!stack.empty()) {
    const InstanceDescription* instance = stack.back();
    stack.pop_back();
    ++count;
    for (const InstanceDescription& child : instance->children) stack.push_back(&child);
  }
  return count;
}

// The common end of both routes. Nothing of the summary is written until the index and the summary
// have both succeeded, so a malformed sequence yields an error and no partial result.
int Summarize(const InfoOptions& o, CommandStreams& s, const std::string& name,
              std::string_view bytes, const AssemblyGeometry& geometry,
              const std::optional<std::vector<std::string>>& activePath,
              std::optional<std::size_t> instances, const std::string& format) {
  reader::ExportIndex index;
  const reader::ReadStatus status = reader::ExportIndex::Build(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &index);
  if (!status.ok()) {
    return Failure(s, "info", name + ": malformed export sequence: " + status.ToString(),
                   kExitFailed);
  }
  auto summary = SummarizeExport(index, geometry, activePath);
  if (!summary) return Failure(s, "info", name + ": " + summary.error(), kExitFailed);
  // SummarizeExport is given neither the input's name, its format nor the instance count, so they
  // are filled in before either writer runs.
  summary.value().input = name;
  summary.value().format = format;
  summary.value().instances = instances;
  if (o.format == "json") {
    WriteSummaryJson(s.out, summary.value());
  } else {
    WriteSummaryText(s.out, summary.value());
  }
  return kExitOk;
}

}  // namespace

// CLI11 keeps references to the fields of `o` and writes them while parsing, so `o` has to outlive
// the parse. No option here sets hasInput; it has to be set before RunInfo, which tells the sample
// from a named input by it.
CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& o) {
  CLI::App* command = app.add_subcommand(
      "info", "summarise an assembly's export or an export sequence: counts, parts, extent");
  command
      ->add_option("FILE", o.input,
                   "assembly, STEP, glTF file or export sequence; '-': standard input; "
                   "none: the sample")
      ->type_name("");
  command->add_option("--input-format", o.inputFormat, "the format of FILE (see below)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"json", "step", "gltf", "sequence"}));
  // capture_default_str takes the default for the help from o.format as it stands now, so the
  // field needs its value before this call.
  command->add_option("--format", o.format, "text or json (see below)")
      ->type_name("FORMAT")
      ->check(CLI::IsMember({"text", "json"}))
      ->capture_default_str();
  command->add_flag("--timings", o.timings,
                    "print how long each phase took and the peak memory (stderr)");
  command->footer(std::string(kInfoFooter) +
                  "\nExit status: 0 success; 1 no sequence, or a malformed one; 2 usage\n"
                  "error, unreadable input or bad assembly file.\n");
  return command;
}

// Errors in the input or its loading and building return kExitUsage; a failed export or a sequence
// that cannot be summarised returns kExitFailed.
int RunInfo(const InfoOptions& o, CommandStreams& s, Timings& timings) {
  const std::string name = o.hasInput ? InputName(o.input) : kSampleAssemblySource;
  // A format named by the option skips recognition for a stream and a regular file alike.
  std::string format = o.inputFormat;
  // Standard input, a pipe or a device can be read only once: it is read whole here,
  // its format told from the bytes, and it may hold an assembly file or a sequence.
  const bool stream = o.hasInput && (o.input == "-" || !IsRegularFile(o.input));
  std::string bytes;
  timings.Begin("load");
  if (stream) {
    auto read = ReadInput(o.input, s.in);
    if (!read) return Failure(s, "info", read.error().message, kExitUsage);
    bytes = std::move(read.value());
    if (format.empty()) {
      // Looks at no more than the first kHeadSize bytes, as FileFormat does, so that content is
      // recognised alike from a pipe and from disk. The extension is not consulted for a stream:
      // unrecognised bytes count as a sequence.
      const auto shown = InputFormatFromContent(std::string_view(bytes).substr(0, kHeadSize));
      format = shown ? FormatName(*shown) : "sequence";
    }
    // Applies to a recognised format and to one named by the option, so that of the assembly
    // formats only JSON reaches Assembly::Parse below.
    if (format == "step" || format == "gltf") {
      return UsageError(s, "info",
                        name +
                            ": a STEP or glTF file is read from a regular file only, not "
                            "from a pipe or a device");
    }
  } else if (o.hasInput) {
    // Comes before FileFormat, which reports no error: for an unreadable file it would quietly
    // fall back to the extension.
    auto readable = CheckInput(o.input);
    if (!readable) return Failure(s, "info", readable.error().message, kExitUsage);
    if (format.empty()) format = FileFormat(o.input);
  } else {
    // Set whatever --input-format says; "sequence" would otherwise lead to the branch below, which
    // reads o.input, and there is none.
    format = "json";
  }

  if (format == "sequence") {
    // A stream's bytes are already in `bytes`, and a second read could not get them back.
    if (!stream) {
      auto read = ReadInput(o.input, s.in);
      if (!read) return Failure(s, "info", read.error().message, kExitUsage);
      bytes = std::move(read.value());
    }
    timings.Begin("summarise");
    return Summarize(o, s, name, bytes, AssemblyGeometry{}, std::nullopt, std::nullopt, format);
  }

  files::LoadOptions options;
  // The extent in the summary is computed from the meshes, so the loader has to keep the geometry.
  options.geometry = true;
  options.format = files::InputFormatFromName(format);
  files::Result<files::Assembly> loaded = stream ? files::Assembly::Parse(bytes, name, options)
                                          : o.hasInput ? files::Assembly::Load(o.input, options)
                                                       : files::Assembly::Sample(options);
  if (!loaded) return Failure(s, "info", loaded.error().message, kExitUsage);
  files::Assembly& assembly = loaded.value();
  // A reference into the assembly's state: `assembly` has to live until Summarize has used the
  // geometry.
  LoadedAssembly& described = assembly.state().loaded;
  // The count and a copy of the active path are taken now, because the description they come from
  // is emptied before the export.
  const std::size_t instances = CountInstances(described.description.root);
  const std::optional<std::vector<std::string>> activePath = described.description.active;

  timings.Begin("build host");
  if (auto error = assembly.Build()) return Failure(s, "info", error->message, kExitUsage);
  // Drops the instance tree once the host is built, so that it does not add to the memory the
  // export needs. The geometry stays, as Summarize still reads it.
  described.description = AssemblyDescription{};
  timings.Begin("export");
  auto sequence = files::Export(assembly, 1);
  if (!sequence) return Failure(s, "info", sequence.error().message, kExitFailed);
  timings.Begin("summarise");
  return Summarize(o, s, name, sequence.value().bytes(), described.geometry, activePath, instances,
                   format);
}

}  // namespace zot::tool
