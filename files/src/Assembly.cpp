// zot::files: an assembly loaded, parsed or sampled, built into the in-memory host, and exported.
#include <ZOTPrsExport/Files.h>

#include <exception>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>

#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "AssemblyLoader.h"
#include "AssemblyState.h"
#include "Conversions.h"
#include "ExportRun.h"
#include "InputFile.h"
#include "InputState.h"
#include "InstanceDescription.h"
#include "SampleAssembly.h"
#include "XcafRoad.h"
#include "ZOTSequenceOctet.h"

namespace zot::files {
namespace {

// Turns an input into an Assembly, builds a host over it and exports from that host. Load, Parse,
// Read and Sample end in a State that holds the description or the kept document, with the name
// and limit used later. Build makes one of two hosts from it: the XCAF host when the loader kept a
// document, else the in-memory host from the description. Export calls Build itself, runs on the
// host it finds and remembers the index of the result, so that a later rendering of the same bytes
// can reuse it.
std::size_t CountInstances(const tool::InstanceDescription& root) {
  std::size_t count = 0;
  // An explicit stack, so that a deeply nested description does not use up the call stack. The
  // root is pushed first and counted, so the result is at least 1.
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
  // A non-zero number means the loader left the description unmade; its tree then cannot be
  // counted, and the loader's own number stands in.
  state.instances = state.loaded.undescribedInstances != 0
                        ? state.loaded.undescribedInstances
                        : CountInstances(state.loaded.description.root);
  state.activePath = state.loaded.description.active;
}

// Sets the active path asked for; the error when it names no instance.
std::optional<Error> ApplyActivePath(tool::LoadedAssembly& loaded, const LoadOptions& options) {
  // With no path asked for, the active path already in the description stays as it is.
  if (!options.active) return std::nullopt;
  const std::string error = tool::SetActivePath(loaded.description, *options.active);
  if (error.empty()) return std::nullopt;
  return Error{ErrorKind::kActivePath, error};
}

// The label entries from the root to the active instance: its identifier's parts, as
// the STEP importer composes identifiers (empty: the root, or no active path).
std::vector<std::string> ActiveEntries(const tool::AssemblyDescription& description) {
  std::vector<std::string> entries;
  const tool::InstanceDescription* at = &description.root;
  // Needs an active path, which BuildXcafHost checks first. Part 0 stands for the root, so the
  // matching starts at part 1.
  for (std::size_t i = 1; i < description.active->size(); ++i) {
    // The range is bound to the old node's children before `at` moves, so the loop still walks the
    // same list. Of equal names the last one wins.
    for (const tool::InstanceDescription& child : at->children)
      if (child.name == (*description.active)[i]) at = &child;
  }
  // Returns before the identifier is read, so the root needs none.
  if (at == &description.root) return entries;
  const std::string& id = *at->identifier;
  // Splits at each slash: "a/bc" gives "a" (start 0, slash 1), then "bc" (start 2, no slash). For
  // the last part the length is npos minus start, which substr cuts to what is left.
  for (std::size_t start = 0;;) {
    const std::size_t slash = id.find('/', start);
    entries.push_back(id.substr(start, slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return entries;
}

// The XCAF host over the document the loader kept, with the description's active path.
std::unique_ptr<xcaf::Host> BuildXcafHost(const tool::LoadedAssembly& loaded) {
  xcaf::HostOptions options;
  options.fileName = tool::FileNameOf(*loaded.xcaf);
  // The importer refused a document that expands too far before describing it.
  options.maxInstances = std::numeric_limits<std::size_t>::max();
  auto host = std::make_unique<xcaf::Host>(tool::ShapesOf(*loaded.xcaf), std::move(options));
  // Without an active path the editor is cleared. An empty entry list is different: it asks for
  // the root as the active instance.
  if (!loaded.description.active) {
    host->ClearEditor();
  } else if (!host->SetActive(ActiveEntries(loaded.description))) {
    // Build catches this as a std::exception and returns it as an input error.
    throw std::logic_error("the active path names no occurrence of the document");
  }
  return host;
}

}  // namespace

Assembly::Assembly(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is a complete type, as deleting it through a unique_ptr requires. A
// moved-from Assembly has no State, and the methods dereference it unchecked, so it may only be
// assigned to or destroyed.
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
  // Decides the road: a kept document makes Build choose the XCAF host, while describedHost leads
  // to the in-memory one.
  loadOptions.keepXcafDocument = !options.describedHost;
  // An active path is found by the description's names.
  loadOptions.describeLater = !options.active;
  loadOptions.step.allowReferencesOutside = options.allowReferencesOutside;
  loadOptions.step.skipMissingReferences = options.skipMissingReferences;
  // The limit and the timeout are written only when given, so the loader's own defaults hold
  // otherwise.
  if (options.maxStepInstances) loadOptions.step.maxInstances = *options.maxStepInstances;
  if (options.stepTimeout) loadOptions.step.timeoutSeconds = *options.stepTimeout;
  loadOptions.step.interrupted = options.interrupted;
  if (options.stepPhase) {
    // Wrapped only when a callback is set, since calling an empty one would throw. The lambda
    // refers to `options`, so it must not be called after this function returns.
    loadOptions.step.phase = [&options](const char* phase) { options.stepPhase(phase); };
  }
  // Worked out here as well because the state records the format. The loader below still gets only
  // the format the caller asked for.
  const std::optional<tool::InputFormat> loadedFormat =
      format ? format : tool::DetectInputFormat(input.head, input.path);
  tool::LoadResult loaded = tool::LoadAssembly(input, format, loadOptions);
  if (!loaded) return Error{ErrorKind::kInput, loaded.error().ToString(), loaded.error().pointer};
  if (auto error = ApplyActivePath(loaded.value(), options)) return *error;
  auto state = std::make_unique<Assembly::State>();
  state->loaded = std::move(loaded.value());
  state->name = tool::InputName(input.path);
  if (options.maxActiveNumbers) state->maxActiveNumbers = *options.maxActiveNumbers;
  // A stream is read as an assembly file only.
  if (input.regular) state->format = LibraryFormat(loadedFormat).value_or(InputFormat::kJson);
  state->geometryUnread = !options.geometry && loadedFormat != tool::InputFormat::Json;
  // Comes after ApplyActivePath, since it copies the active path that call may have set.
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
  if (auto error = input.Take()) return *error;
  // An opened file goes through the loader; without one, the input's bytes are already in memory
  // and can only be parsed as an assembly file.
  if (input.file) {
    Result<Assembly> loaded = LoadOpened(*input.file, options);
    // The file is let go whether the load succeeded or not; the result no longer needs it.
    input.file.reset();
    return loaded;
  }
  // The caller's format wins over the one found on opening. With neither, the bytes are parsed as
  // JSON.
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
  if (!parsed) return Error{ErrorKind::kInput, parsed.error().ToString(), parsed.error().pointer};
  auto state = std::make_unique<State>();
  // Only the description is filled in and no document is kept, so Build takes the in-memory road.
  // The format stays at its default, kJson.
  state->loaded.description = std::move(parsed.value());
  state->name = source;
  if (options.maxActiveNumbers) state->maxActiveNumbers = *options.maxActiveNumbers;
  if (auto error = ApplyActivePath(state->loaded, options)) return *error;
  KeepCounts(*state);
  return Assembly(std::move(state));
}

// The stream is named "-" in errors. Its text goes straight to Parse, so options.format is not
// looked at.
Result<Assembly> Assembly::Read(std::istream& in, const LoadOptions& options) {
  auto read = tool::ReadInput("-", in, &tool::CheckAssemblyHead);
  if (!read) return Error{ErrorKind::kInput, read.error().message};
  return Parse(read.value(), tool::InputName("-"), options);
}

// Goes through Parse like any other text, so the active path and the number limit in the options
// apply to the sample too.
Result<Assembly> Assembly::Sample(const LoadOptions& options) {
  return Parse(tool::SampleAssemblyText(), kSampleName, options);
}

const std::vector<std::string>& Assembly::warnings() const { return state_->loaded.warnings; }

const tool::AssemblyDescription& Assembly::State::Description() const {
  // Also the way taken after ReleaseDescription, which zeroes the number: the caller then gets the
  // emptied description.
  if (loaded.undescribedInstances == 0) return loaded.description;
  // Made once and kept. The reference returned is good until ReleaseDescription, which destroys
  // this copy.
  if (!madeDescription) madeDescription = tool::DescribeKept(*loaded.xcaf);
  return *madeDescription;
}

std::optional<Error> Assembly::Build() {
  // A second call does nothing, so Export can call Build each time.
  if (built()) return std::nullopt;
  // An undescribed load has no active path; its active numbers are at most its
  // instances, so only a low limit needs the description to count them.
  const bool fewNumbers = state_->loaded.undescribedInstances != 0 &&
                          state_->loaded.undescribedInstances <= state_->maxActiveNumbers;
  // With a limit of 1000, an undescribed load of 800 instances passes as 0 without being
  // described; one of 2000 is described and counted.
  const std::uint64_t activeNumbers =
      fewNumbers ? 0 : tool::ActiveSequenceNumbers(state_->Description());
  if (activeNumbers > state_->maxActiveNumbers) {
    return Error{ErrorKind::kLimit,
                 state_->name + ": the active object sequence would hold " +
                     std::to_string(activeNumbers) + " related-instance numbers (" +
                     std::to_string(activeNumbers * 4) + " bytes), more than the limit of " +
                     std::to_string(state_->maxActiveNumbers) +
                     ": choose an active node whose children share fewer references, or raise "
                     "the limit"};
  }
  try {
    if (state_->loaded.xcaf) {
      state_->xcafHost = BuildXcafHost(state_->loaded);
      return std::nullopt;
    }
    // Stored in the state only once it is complete: if BuildAssembly throws, built() stays false.
    auto host = std::make_unique<host::Assembly>();
    tool::BuildAssembly(state_->loaded.description, *host);
    state_->host = std::move(host);
  } catch (const std::exception& e) {
    return Error{ErrorKind::kInput, state_->name + ": cannot build the assembly: " + e.what()};
  }
  return std::nullopt;
}

// Call it after Build, which reads the description for the in-memory host and the active path for
// the XCAF host. The counts taken by KeepCounts remain.
void Assembly::ReleaseDescription() {
  state_->loaded.description = tool::AssemblyDescription{};
  state_->madeDescription.reset();
  state_->loaded.undescribedInstances = 0;  // nor made later
}

bool Assembly::built() const { return state_->host != nullptr || state_->xcafHost != nullptr; }

bool Assembly::geometryUnread() const { return state_->geometryUnread; }
InputFormat Assembly::format() const { return state_->format; }

host::Assembly& Assembly::Host() {
  // On the XCAF road the in-memory host is built from the description when asked for.
  if (!state_->host) {
    // May describe the kept document first. Unlike in Build, an exception from BuildAssembly
    // reaches the caller. Export still prefers the XCAF host when there is one.
    auto host = std::make_unique<host::Assembly>();
    tool::BuildAssembly(state_->Description(), *host);
    state_->host = std::move(host);
  }
  return *state_->host;
}

Result<Sequence> Export(Assembly& assembly, int times) {
  if (times < 1) {
    return Error{ErrorKind::kExport, "the export runs at least once, not " + std::to_string(times)};
  }
  if (auto error = assembly.Build()) return *error;
  Assembly::State& state = Assembly::State::Of(assembly);
  auto run = state.xcafHost ? tool::RunExport(state.xcafHost->RootProduct(), times)
                            : tool::RunExport(state.host->RootProduct(), times);
  if (!run)
    return Error{ErrorKind::kExport, Assembly::State::Of(assembly).name + ": " + run.error()};
  // Placements composed along a path can overflow; such an export is refused as
  // validate would refuse it.
  state.exportIndex.reset();
  auto index = std::make_shared<reader::ExportIndex>();
  // A sequence that cannot be indexed is not refused here: it is returned without the placement
  // check, and no index is remembered.
  const bool indexed =
      reader::ExportIndex::Build(run.value()->data(), run.value()->length(), index.get()).ok();
  if (indexed) {
    std::string nonFinite = tool::NonFinitePlacements(*index);
    if (!nonFinite.empty()) {
      nonFinite.pop_back();  // the last line's newline
      return Error{ErrorKind::kExport,
                   Assembly::State::Of(assembly).name +
                       ": the export holds placements that are not finite (composed along "
                       "the entry's path, they overflow):\n" +
                       nonFinite};
    }
  }
  // Ownership passes to a shared_ptr while the sequence object stays where it is, so the index's
  // pointers into its bytes still hold.
  std::shared_ptr<const _SEQUENCE_octet> owner(std::move(run.value()));
  // Both are read before `owner` is moved from in the return.
  const unsigned char* data = owner->data();
  const std::size_t size = owner->length();
  if (indexed) {
    state.exportIndex = std::move(index);
    // Held weakly: the assembly does not keep the bytes alive, and IndexOf gives null once the
    // last Sequence is gone.
    state.exportBytes = owner;
  }
  // The aliasing constructor: the pointer shows the bytes, while the ownership it shares is that
  // of the whole sequence object.
  return Sequence(std::shared_ptr<const unsigned char>(std::move(owner), data), size);
}

}  // namespace zot::files
