#include <ZOTPrsExport/Files.h>

#include <exception>
#include <functional>
#include <ios>
#include <sstream>

#include <nlohmann/json.hpp>

#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "AssemblyLoader.h"
#include "AssemblyState.h"
#include "Conversions.h"
#include "ExportDecoder.h"
#include "ExportIndex.h"
#include "ExportRun.h"
#include "ExportTree.h"
#include "ExportValidator.h"
#include "ExportViews.h"
#include "InputFile.h"
#include "InstanceDescription.h"
#include "OutputFile.h"
#include "OutputFormats.h"
#include "SampleAssembly.h"
#include "TextEscape.h"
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
  if (assembly != nullptr)
    tool::NameNodes(Assembly::State::Of(*assembly).loaded.description, out.tree);
  return std::nullopt;
}

std::size_t CountInstances(const tool::InstanceDescription& root) {
  std::size_t count = 0;
  std::vector<const tool::InstanceDescription*> stack{&root};
  while (!stack.empty()) {
    const tool::InstanceDescription* instance = stack.back();
    stack.pop_back();
    ++count;
    for (const tool::InstanceDescription& child : instance->children) stack.push_back(&child);
  }
  return count;
}

// What a summary reads of the description, kept past ReleaseDescription.
void KeepCounts(Assembly::State& state) {
  state.instances = CountInstances(state.loaded.description.root);
  state.activePath = state.loaded.description.active;
}

// Sets the active path asked for; the error when it names no instance.
std::optional<Error> ApplyActivePath(tool::LoadedAssembly& loaded, const LoadOptions& options) {
  if (!options.active) return std::nullopt;
  const std::string error = tool::SetActivePath(loaded.description, *options.active);
  if (error.empty()) return std::nullopt;
  return Error{ErrorKind::kActivePath, error};
}

std::optional<InputFormat> LibraryFormat(std::optional<tool::InputFormat> format) {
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

// The library's defaults are the road's.
static_assert(kDefaultMaxActiveNumbers == tool::kDefaultMaxActiveNumbers);
static_assert(kDefaultMaxStepInstances == tool::kDefaultMaxStepInstances);
static_assert(kDefaultMaxSvgTriangles == writers::kDefaultMaxSvgTriangles);
static_assert(kQuoteLimit == zot::kQuoteLimit);

}  // namespace

std::string QuoteText(std::string_view bytes, std::size_t limit) {
  return zot::QuoteText(bytes, limit);
}

std::string EscapeMessage(std::string_view message, std::size_t limit) {
  return zot::EscapeMessage(message, limit);
}

std::string InputName(const std::string& path) { return tool::InputName(path); }

bool SameFile(const std::string& a, const std::string& b) { return tool::SameFile(a, b); }

std::optional<InputFormat> InputFormatFromName(std::string_view name) {
  return LibraryFormat(tool::InputFormatFromName(name));
}

const char* InputFormatName(InputFormat format) {
  switch (format) {
    case InputFormat::kStep:
      return "step";
    case InputFormat::kGltf:
      return "gltf";
    case InputFormat::kJson:
      break;
  }
  return "json";
}

std::optional<InputFormat> InputFormatFromContent(std::string_view head) {
  return LibraryFormat(tool::InputFormatFromContent(head));
}

struct Input::State {
  std::string path;
  // A regular file, open; absent for a stream, whose bytes are read whole.
  std::optional<tool::InputSource> file;
  std::string bytes;
  std::optional<InputFormat> format;
  bool used = false;  // Load or ReadSequence took it

  static State& Of(Input& input) { return *input.state_; }
};

Input::Input(std::unique_ptr<State> state) : state_(std::move(state)) {}
Input::Input(Input&& other) noexcept = default;
Input& Input::operator=(Input&& other) noexcept = default;
Input::~Input() = default;

Result<Input> Input::Open(const std::string& path, std::istream& in) {
  auto state = std::make_unique<State>();
  state->path = path;
  if (path == "-") {
    auto read = tool::ReadInput(path, in);
    if (!read) return Error{ErrorKind::kInput, read.error().message};
    state->bytes = std::move(read.value());
  } else {
    auto opened = tool::OpenInput(path);
    if (!opened) return Error{ErrorKind::kInput, opened.error()};
    if (opened.value().regular) {
      state->file = std::move(opened.value());
    } else {
      // A pipe or a device can be read only once: it is read whole now.
      auto read = tool::ReadOpenedInput(opened.value());
      if (!read) return Error{ErrorKind::kInput, read.error().message};
      state->bytes = std::move(read.value());
    }
  }
  const bool regular = state->file.has_value();
  state->format =
      LibraryFormat(tool::ProbedFormat(regular ? state->file->head : state->bytes, path, regular));
  return Input(std::move(state));
}

bool Input::stream() const { return !state_->file; }

std::optional<InputFormat> Input::format() const { return state_->format; }

namespace {

// The input taken for reading; an error when it was read already.
std::optional<Error> TakeInput(Input::State& input) {
  if (input.used) {
    return Error{ErrorKind::kInput, tool::InputName(input.path) + ": the input was read already"};
  }
  input.used = true;
  return std::nullopt;
}

}  // namespace

Result<std::string> ReadSequence(Input& input) {
  Input::State& state = Input::State::Of(input);
  if (auto error = TakeInput(state)) return *error;
  if (!state.file) return std::move(state.bytes);
  auto read = tool::ReadOpenedInput(*state.file);
  state.file.reset();
  if (!read) return Error{ErrorKind::kInput, read.error().message};
  return std::move(read.value());
}

Result<std::string> ReadSequence(const std::string& path, std::istream& in) {
  auto read = tool::ReadInput(path, in, &tool::CheckSequenceHead);
  if (!read) return Error{ErrorKind::kInput, read.error().message};
  return std::move(read.value());
}

Assembly::Assembly(std::unique_ptr<State> state) : state_(std::move(state)) {}
Assembly::Assembly(Assembly&& other) noexcept = default;
Assembly& Assembly::operator=(Assembly&& other) noexcept = default;
Assembly::~Assembly() = default;

namespace {

// Loads an input file opened once: the loader reads its descriptor.
Result<Assembly> LoadOpened(tool::InputSource& input, const LoadOptions& options) {
  std::optional<tool::InputFormat> format;
  if (options.format) format = ToolFormat(*options.format);
  tool::LoadOptions loadOptions;
  loadOptions.withGeometry = options.geometry;
  loadOptions.step.allowReferencesOutside = options.allowReferencesOutside;
  loadOptions.step.skipMissingReferences = options.skipMissingReferences;
  if (options.maxStepInstances) loadOptions.step.maxInstances = *options.maxStepInstances;
  tool::LoadResult loaded = tool::LoadAssembly(input, format, loadOptions);
  if (!loaded) return Error{ErrorKind::kInput, loaded.error().ToString()};
  if (auto error = ApplyActivePath(loaded.value(), options)) return *error;
  auto state = std::make_unique<Assembly::State>();
  state->loaded = std::move(loaded.value());
  state->name = tool::InputName(input.path);
  if (options.maxActiveNumbers) state->maxActiveNumbers = *options.maxActiveNumbers;
  KeepCounts(*state);
  return Assembly::State::Make(std::move(state));
}

}  // namespace

Result<Assembly> Assembly::Load(const std::string& path, const LoadOptions& options) {
  auto input = tool::OpenInput(path);
  if (!input) return Error{ErrorKind::kInput, input.error()};
  return LoadOpened(input.value(), options);
}

Result<Assembly> Assembly::Load(Input& opened, const LoadOptions& options) {
  Input::State& input = Input::State::Of(opened);
  if (auto error = TakeInput(input)) return *error;
  if (input.file) {
    Result<Assembly> loaded = LoadOpened(*input.file, options);
    input.file.reset();
    return loaded;
  }
  const std::optional<InputFormat> format = options.format ? options.format : input.format;
  if (format && *format != InputFormat::kJson) {
    return Error{ErrorKind::kInput,
                 tool::InputName(input.path) +
                     ": a STEP or glTF file is read from a regular file only, not from a pipe "
                     "or a device"};
  }
  return Parse(input.bytes, tool::InputName(input.path), options);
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
  KeepCounts(*state);
  return Assembly(std::move(state));
}

Result<Assembly> Assembly::Read(std::istream& in, const LoadOptions& options) {
  auto read = tool::ReadInput("-", in, &tool::CheckAssemblyHead);
  if (!read) return Error{ErrorKind::kInput, read.error().message};
  return Parse(read.value(), tool::InputName("-"), options);
}

Result<Assembly> Assembly::Sample(const LoadOptions& options) {
  return Parse(tool::SampleAssemblyText(), kSampleName, options);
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

void Assembly::ReleaseDescription() { state_->loaded.description = tool::AssemblyDescription{}; }

bool Assembly::built() const { return state_->host != nullptr; }

host::Assembly& Assembly::Host() { return *state_->host; }

Result<Sequence> Export(Assembly& assembly, int times) {
  if (times < 1) {
    return Error{ErrorKind::kExport, "the export runs at least once, not " + std::to_string(times)};
  }
  if (auto error = assembly.Build()) return *error;
  auto run = tool::RunExport(assembly.Host(), times);
  if (!run)
    return Error{ErrorKind::kExport, Assembly::State::Of(assembly).name + ": " + run.error()};
  // Placements composed along a path can overflow; such an export is refused as
  // validate would refuse it.
  reader::ExportIndex index;
  if (reader::ExportIndex::Build(run.value()->data(), run.value()->length(), &index).ok()) {
    std::string nonFinite = tool::NonFinitePlacements(index);
    if (!nonFinite.empty()) {
      nonFinite.pop_back();  // the last line's newline
      return Error{ErrorKind::kExport,
                   Assembly::State::Of(assembly).name +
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

namespace {

void Fill(Validation& validation, const reader::DecodedExport& decoded,
          const reader::ValidationReport& report) {
  for (const reader::Finding& finding : report.findings) {
    validation.findings.push_back(Finding{finding.offset, finding.message});
  }
  validation.unreported = report.unreported;
  validation.report = report.ToString();
  validation.size = decoded.size;
  validation.nodeCount = decoded.node_count;
  validation.entryCount = decoded.entries.size();
  if (decoded.active) validation.activeNumber = decoded.active->active_number;
}

}  // namespace

Result<Validation> Validate(std::string_view bytes, const std::string& name) {
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  if (!status.ok()) return Malformed(name, status);
  Validation validation;
  Fill(validation, decoded, reader::ValidateExport(decoded));
  return validation;
}

Validation ValidateForReport(std::string_view bytes,
                             const std::function<void(const std::string&)>& phase) {
  if (phase) phase("decode");
  reader::DecodedExport decoded;
  const reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  if (phase) phase("validate");
  Validation validation;
  if (!status.ok()) {
    validation.size = bytes.size();
    validation.malformed =
        Malformation{status.offset(), status.expected(), status.found(), status.ToString()};
    return validation;
  }
  Fill(validation, decoded, reader::ValidateExport(decoded));
  return validation;
}

std::string ValidationText(const std::string& name, const Validation& validation) {
  if (validation.malformed) {
    return name + ": malformed export sequence: " + validation.malformed->message + "\n";
  }
  if (!validation.valid()) return name + ": invalid export sequence:\n" + validation.report;
  return name + ": valid export sequence of " + tool::CountOf(validation.size, "byte", "bytes") +
         ", " + tool::CountOf(static_cast<std::size_t>(validation.nodeCount), "node", "nodes") +
         ", " + tool::CountOf(validation.entryCount, "entry", "entries") + ", " +
         (validation.activeNumber ? "an" : "no") + " active object\n";
}

void WriteValidationJson(std::ostream& out, const std::string& name, const Validation& validation) {
  using Json = nlohmann::ordered_json;
  Json result = {{"input", name}, {"valid", validation.valid()}, {"size", validation.size}};
  if (validation.malformed) {
    result["malformed"] = {{"offset", validation.malformed->offset},
                           {"expected", validation.malformed->expected},
                           {"found", validation.malformed->found}};
  } else {
    result["node_count"] = validation.nodeCount;
    result["entry_count"] = validation.entryCount;
    result["active_number"] = validation.activeNumber ? Json(*validation.activeNumber) : nullptr;
    Json findings = Json::array();
    for (const Finding& finding : validation.findings) {
      findings.push_back({{"offset", finding.offset}, {"message", finding.message}});
    }
    result["findings"] = std::move(findings);
    result["unreported"] = validation.unreported;
  }
  out << result.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
}

bool Decodes(std::string_view bytes) {
  reader::ExportIndex index;
  return reader::ExportIndex::Build(reinterpret_cast<const unsigned char*>(bytes.data()),
                                    bytes.size(), &index)
      .ok();
}

Result<std::string> WriteScene(std::string_view bytes, const Assembly* assembly,
                               const SceneOptions& options) {
  IndexedExport indexed;
  if (auto error = IndexExport(bytes, "", assembly, indexed)) return *error;
  const tool::OutputFormat& format = tool::FindOutputFormat(FormatName(options.format));
  const tool::ViewInput input{
      bytes, &indexed.index, &indexed.tree,
      assembly != nullptr ? &Assembly::State::Of(*assembly).loaded : nullptr,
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
