#include <ZOTPrsExport/Files.h>

#include <exception>
#include <ios>
#include <sstream>

#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "AssemblyLoader.h"
#include "AssemblyState.h"
#include "ExportDecoder.h"
#include "ExportIndex.h"
#include "ExportRun.h"
#include "ExportTree.h"
#include "ExportValidator.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "OutputFormats.h"
#include "SampleAssembly.h"
#include "ZOTSequenceOctet.h"

namespace zot::files {
namespace {

tool::InputFormat ToolFormat(InputFormat format) {
  switch (format) {
    case InputFormat::kJson:
      return tool::InputFormat::Json;
    case InputFormat::kStep:
      return tool::InputFormat::Step;
    case InputFormat::kGltf:
      return tool::InputFormat::Gltf;
  }
  return tool::InputFormat::Json;
}

writers::PictureView ToolView(View view) {
  switch (view) {
    case View::kX:
      return writers::PictureView::kX;
    case View::kY:
      return writers::PictureView::kY;
    case View::kZ:
      return writers::PictureView::kZ;
    case View::kIso:
      return writers::PictureView::kIso;
  }
  return writers::PictureView::kIso;
}

const char* FormatName(SceneFormat format) {
  switch (format) {
    case SceneFormat::kGltf:
      return "gltf";
    case SceneFormat::kGlb:
      return "glb";
    case SceneFormat::kSvg:
      return "svg";
  }
  return "gltf";
}

Error Malformed(const std::string& name, const reader::ReadStatus& status) {
  const std::string prefix = name.empty() ? std::string() : tool::InputName(name) + ": ";
  return Error{ErrorKind::kMalformed, prefix + "malformed export sequence: " + status.ToString()};
}

// A sequence indexed, with its node tree named after the assembly when given, as
// zotprs's views read it.
struct IndexedExport {
  reader::ExportIndex index;
  tool::ExportTree tree;
};

std::optional<Error> IndexExport(std::string_view bytes, const std::string& name,
                                 const Assembly* assembly, IndexedExport& out) {
  const reader::ReadStatus status = reader::ExportIndex::Build(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out.index);
  if (!status.ok()) return Malformed(name, status);
  out.tree = tool::TreeFromEntries(out.index);
  if (assembly != nullptr) tool::NameNodes(assembly->state().loaded.description, out.tree);
  return std::nullopt;
}

// Sets the active path asked for; the error when it names no instance.
std::optional<Error> ApplyActivePath(tool::LoadedAssembly& loaded, const LoadOptions& options) {
  if (!options.active) return std::nullopt;
  const std::string error = tool::SetActivePath(loaded.description, *options.active);
  if (error.empty()) return std::nullopt;
  return Error{ErrorKind::kActivePath, error};
}

}  // namespace

std::optional<InputFormat> InputFormatFromName(std::string_view name) {
  const std::optional<tool::InputFormat> format = tool::InputFormatFromName(name);
  if (!format) return std::nullopt;
  switch (*format) {
    case tool::InputFormat::Json:
      return InputFormat::kJson;
    case tool::InputFormat::Step:
      return InputFormat::kStep;
    case tool::InputFormat::Gltf:
      return InputFormat::kGltf;
  }
  return std::nullopt;
}

Assembly::Assembly(std::unique_ptr<State> state) : state_(std::move(state)) {}
Assembly::Assembly(Assembly&& other) noexcept = default;
Assembly& Assembly::operator=(Assembly&& other) noexcept = default;
Assembly::~Assembly() = default;

Result<Assembly> Assembly::Load(const std::string& path, const LoadOptions& options) {
  // Opened once here: the loader reads this descriptor.
  auto input = tool::OpenInput(path);
  if (!input) return Error{ErrorKind::kInput, input.error()};
  std::optional<tool::InputFormat> format;
  if (options.format) format = ToolFormat(*options.format);
  tool::LoadOptions loadOptions;
  loadOptions.withGeometry = options.geometry;
  loadOptions.step.allowReferencesOutside = options.allowReferencesOutside;
  loadOptions.step.skipMissingReferences = options.skipMissingReferences;
  if (options.maxStepInstances) loadOptions.step.maxInstances = *options.maxStepInstances;
  tool::LoadResult loaded = tool::LoadAssembly(input.value(), format, loadOptions);
  if (!loaded) return Error{ErrorKind::kInput, loaded.error().ToString()};
  if (auto error = ApplyActivePath(loaded.value(), options)) return *error;
  auto state = std::make_unique<State>();
  state->loaded = std::move(loaded.value());
  state->name = tool::InputName(path);
  if (options.maxActiveNumbers) state->maxActiveNumbers = *options.maxActiveNumbers;
  return Assembly(std::move(state));
}

Result<Assembly> Assembly::Parse(std::string_view text, const std::string& source,
                                 const LoadOptions& options) {
  tool::AssemblyResult parsed = tool::ParseAssembly(text, source);
  if (!parsed) return Error{ErrorKind::kInput, parsed.error().ToString()};
  auto state = std::make_unique<State>();
  state->loaded.description = std::move(parsed.value());
  state->name = source;
  if (options.maxActiveNumbers) state->maxActiveNumbers = *options.maxActiveNumbers;
  if (auto error = ApplyActivePath(state->loaded, options)) return *error;
  return Assembly(std::move(state));
}

Result<Assembly> Assembly::Sample(const LoadOptions& options) {
  return Parse(tool::SampleAssemblyText(), tool::kSampleAssemblySource, options);
}

const std::vector<std::string>& Assembly::warnings() const { return state_->loaded.warnings; }

std::optional<Error> Assembly::Build() {
  if (state_->host) return std::nullopt;
  const std::uint64_t activeNumbers = tool::ActiveSequenceNumbers(state_->loaded.description);
  if (activeNumbers > state_->maxActiveNumbers) {
    return Error{ErrorKind::kLimit,
                 state_->name + ": the active object sequence would hold " +
                     std::to_string(activeNumbers) + " related-instance numbers (" +
                     std::to_string(activeNumbers * 4) + " bytes), more than the limit of " +
                     std::to_string(state_->maxActiveNumbers) +
                     ": choose an active node whose children share fewer references, or raise "
                     "the limit"};
  }
  auto host = std::make_unique<host::Assembly>();
  try {
    tool::BuildAssembly(state_->loaded.description, *host);
  } catch (const std::exception& e) {
    return Error{ErrorKind::kInput, state_->name + ": cannot build the assembly: " + e.what()};
  }
  state_->host = std::move(host);
  return std::nullopt;
}

bool Assembly::built() const { return state_->host != nullptr; }

host::Assembly& Assembly::Host() { return *state_->host; }

Result<Sequence> Export(Assembly& assembly, int times) {
  if (times < 1) {
    return Error{ErrorKind::kExport, "the export runs at least once, not " + std::to_string(times)};
  }
  if (auto error = assembly.Build()) return *error;
  auto run = tool::RunExport(assembly.Host(), times);
  if (!run) return Error{ErrorKind::kExport, assembly.state().name + ": " + run.error()};
  // Placements composed along a path can overflow; such an export is refused as
  // validate would refuse it.
  reader::ExportIndex index;
  if (reader::ExportIndex::Build(run.value()->data(), run.value()->length(), &index).ok()) {
    std::string nonFinite = tool::NonFinitePlacements(index);
    if (!nonFinite.empty()) {
      nonFinite.pop_back();  // the last line's newline
      return Error{ErrorKind::kExport,
                   assembly.state().name +
                       ": the export holds placements that are not finite (composed along "
                       "the entry's path, they overflow):\n" +
                       nonFinite};
    }
  }
  std::shared_ptr<const _SEQUENCE_octet> owner(std::move(run.value()));
  const unsigned char* data = owner->data();
  const std::size_t size = owner->length();
  return Sequence(std::shared_ptr<const unsigned char>(std::move(owner), data), size);
}

Result<Decoded> Decode(std::string_view bytes, const std::string& name, const Assembly* assembly) {
  IndexedExport indexed;
  if (auto error = IndexExport(bytes, name, assembly, indexed)) return *error;
  const reader::ExportIndex& index = indexed.index;
  Decoded decoded;
  decoded.size = index.size();
  decoded.nodes.reserve(static_cast<std::size_t>(index.node_count()));
  for (std::size_t i = 0; i < static_cast<std::size_t>(index.node_count()); ++i) {
    const reader::NodeItem item = index.Node(i);
    Node node;
    node.number = static_cast<std::int32_t>(i + 1);
    if (item.record) {
      node.has_record = true;
      node.identifier.assign(item.record->identifier.begin(), item.record->identifier.end());
      node.time_stamp = item.record->time_stamp;
      node.storage_name = item.record->storage_name;
    }
    auto named = indexed.tree.names.find(node.number);
    if (named != indexed.tree.names.end()) node.name = named->second;
    decoded.nodes.push_back(std::move(node));
  }
  decoded.entries.reserve(index.entry_count());
  for (std::size_t i = 0; i < index.entry_count(); ++i) {
    reader::ExportEntry entry = index.Entry(i);
    decoded.entries.push_back(Entry{std::move(entry.tag), std::move(entry.identifier),
                                    std::move(entry.node_numbers), entry.placement});
  }
  if (index.has_active()) {
    ActiveObject active;
    active.number = index.Active().active_number;
    for (std::size_t j = 0; j < index.child_count(); ++j) {
      reader::ChildBlock child = index.Child(j);
      active.children.push_back(ChildBlock{child.child_number, std::move(child.instance_numbers)});
    }
    decoded.active = std::move(active);
  }
  return decoded;
}

Result<Validation> Validate(std::string_view bytes, const std::string& name) {
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  if (!status.ok()) return Malformed(name, status);
  const reader::ValidationReport report = reader::ValidateExport(decoded);
  Validation validation;
  for (const reader::Finding& finding : report.findings) {
    validation.findings.push_back(Finding{finding.offset, finding.message});
  }
  validation.unreported = report.unreported;
  validation.report = report.ToString();
  return validation;
}

Result<std::string> WriteScene(std::string_view bytes, const Assembly* assembly,
                               const SceneOptions& options) {
  IndexedExport indexed;
  if (auto error = IndexExport(bytes, "", assembly, indexed)) return *error;
  const tool::OutputFormat& format = tool::FindOutputFormat(FormatName(options.format));
  const tool::ViewInput input{bytes, &indexed.index, &indexed.tree,
                              assembly != nullptr ? &assembly->state().loaded : nullptr,
                              ToolView(options.view)};
  std::ostringstream out;
  const std::string unwritable = format.write(out, input);
  if (!unwritable.empty()) {
    return Error{ErrorKind::kUnwritable,
                 std::string("cannot write the export as ") + format.name + ": " + unwritable};
  }
  return out.str();
}

std::optional<Error> WriteSceneFile(const std::string& path, std::string_view bytes,
                                    const Assembly* assembly, const SceneOptions& options) {
  auto scene = WriteScene(bytes, assembly, options);
  if (!scene) return scene.error();
  auto opened = tool::OutputFile::Open(path);
  if (!opened) return Error{ErrorKind::kUnwritable, opened.error()};
  tool::OutputFile& file = *opened.value();
  try {
    file.stream().write(scene.value().data(), static_cast<std::streamsize>(scene.value().size()));
  } catch (const std::ios_base::failure&) {
    return Error{ErrorKind::kUnwritable, file.Failure()};
  }
  auto committed = file.Commit();
  if (!committed) return Error{ErrorKind::kUnwritable, committed.error()};
  return std::nullopt;
}

const char* Version() { return ZOTPRSEXPORT_VERSION_STRING; }

}  // namespace zot::files
