// The library's output API (<ZOTPrsExport/Output.h>) over the road's formats and
// output files.
#include <ZOTPrsExport/Output.h>

#include <ZOTPrsExport/Summary.h>

#include <algorithm>
#include <utility>

#include "AssemblyState.h"
#include "Conversions.h"
#include "ExportIndex.h"
#include "ExportSummary.h"
#include "ExportTree.h"
#include "OutputFile.h"
#include "OutputFormats.h"
#include "PendingOutput.h"
#include "SvgPictureWriter.h"

namespace zot::files {

struct Rendering::State {
  const tool::OutputFormat* format = nullptr;
  std::string name;
  bool exported = false;  // the sequence of an Assembly, not one read back
  reader::ExportIndex index;
  // The export's own index of the bytes, when the assembly holds it; else `index`.
  std::shared_ptr<const reader::ExportIndex> exportIndex;
  tool::ExportTree tree;
  tool::ViewInput input;
};

const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> kFormats = [] {
    std::vector<OutputFormat> formats;
    for (const tool::OutputFormat& format : tool::OutputFormats()) {
      formats.push_back(OutputFormat{format.name, format.help, format.binary, format.decodes,
                                     format.exportOnly, format.geometry});
    }
    return formats;
  }();
  return kFormats;
}

const OutputFormat* FindOutputFormat(std::string_view name) {
  const auto& formats = OutputFormats();
  auto found = std::find_if(formats.begin(), formats.end(),
                            [&](const OutputFormat& format) { return format.name == name; });
  return found == formats.end() ? nullptr : &*found;
}

std::optional<View> ViewFromName(std::string_view name) {
  const auto view = writers::ParsePictureView(std::string(name));
  if (!view) return std::nullopt;
  switch (*view) {
    case writers::PictureView::kX:
      return View::kX;
    case writers::PictureView::kY:
      return View::kY;
    case writers::PictureView::kZ:
      return View::kZ;
    case writers::PictureView::kIso:
      break;
  }
  return View::kIso;
}

Rendering::Rendering(std::unique_ptr<State> state) : state_(std::move(state)) {}
Rendering::Rendering(Rendering&& other) noexcept = default;
Rendering& Rendering::operator=(Rendering&& other) noexcept = default;
Rendering::~Rendering() = default;

Result<Rendering> Rendering::Prepare(std::string_view bytes, const OutputFormat& format,
                                     const std::string& name, const Assembly* assembly,
                                     const WriteOptions& options) {
  auto state = std::make_unique<State>();
  state->format = &tool::FindOutputFormat(format.name);
  state->name = name;
  state->exported = assembly != nullptr;
  tool::ViewInput& input = state->input;
  input.bytes = bytes;
  input.assembly = assembly != nullptr ? &Assembly::State::Of(*assembly).loaded : nullptr;
  input.maxTriangles = options.maxTriangles;
  input.view = ToolView(options.view);
  input.compression = ToolCompression(options.compression);
  if (state->format->decodes) {
    if (assembly != nullptr) state->exportIndex = Assembly::State::Of(*assembly).IndexOf(bytes);
    if (!state->exportIndex) {
      const reader::ReadStatus status = reader::ExportIndex::Build(
          reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &state->index);
      if (!status.ok()) {
        const char* malformed = state->exported ? ": the export sequence is malformed: "
                                                : ": malformed export sequence: ";
        return Error{ErrorKind::kMalformed, name + malformed + status.ToString()};
      }
    }
    const reader::ExportIndex& index = state->exportIndex ? *state->exportIndex : state->index;
    state->tree = tool::TreeFromEntries(index);
    if (assembly != nullptr)
      tool::NameNodes(Assembly::State::Of(*assembly).Description(), state->tree);
    input.index = &index;
    input.tree = &state->tree;
  }
  return Rendering(std::move(state));
}

std::optional<Error> Rendering::Write(std::ostream& out) const {
  tool::ViewInput input = state_->input;
  // An OutputFile's temporary may go back: a .glb's lengths are then written last.
  const auto* file = dynamic_cast<const tool::DescriptorBuffer*>(out.rdbuf());
  if (file != nullptr && file->rewindable()) input.rewind = writers::GlbRewind::kAllowed;
  const std::string unwritable = state_->format->write(out, input);
  if (unwritable.empty()) return std::nullopt;
  return Error{ErrorKind::kUnwritable,
               state_->name + ": cannot write " +
                   std::string(state_->exported ? "the export" : "the sequence") + " as " +
                   state_->format->name + ": " + unwritable};
}

struct OutputFile::State {
  std::unique_ptr<tool::OutputFile> file;
};

OutputFile::OutputFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
OutputFile::OutputFile(OutputFile&& other) noexcept = default;
OutputFile& OutputFile::operator=(OutputFile&& other) noexcept = default;
OutputFile::~OutputFile() = default;

Result<OutputFile> OutputFile::Open(const std::string& path) {
  auto opened = tool::OutputFile::Open(path);
  if (!opened) return Error{ErrorKind::kUnwritable, opened.error()};
  return OutputFile(std::make_unique<State>(State{std::move(opened.value())}));
}

std::ostream& OutputFile::stream() { return state_->file->stream(); }

std::optional<Error> OutputFile::Commit() {
  auto committed = state_->file->Commit();
  if (!committed) return Error{ErrorKind::kUnwritable, committed.error()};
  return std::nullopt;
}

std::string OutputFile::Failure() const { return state_->file->Failure(); }

bool RemovePendingOutput() noexcept { return tool::RemovePendingTemporary(); }

Result<Summary> Summarize(std::string_view bytes, const std::string& name,
                          const std::string& format, const Assembly* assembly) {
  reader::ExportIndex index;
  const reader::ReadStatus status = reader::ExportIndex::Build(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &index);
  if (!status.ok()) {
    return Error{ErrorKind::kMalformed, name + ": malformed export sequence: " + status.ToString(),
                 "", status.offset()};
  }
  static const tool::AssemblyGeometry kNoGeometry;
  const Assembly::State* state = assembly != nullptr ? &Assembly::State::Of(*assembly) : nullptr;
  auto summary =
      tool::SummarizeExport(index, state != nullptr ? state->loaded.geometry : kNoGeometry,
                            state != nullptr ? state->activePath : std::nullopt);
  if (!summary) return Error{ErrorKind::kMalformed, name + ": " + summary.error()};
  summary.value().input = name;
  summary.value().format = format;
  if (state != nullptr) summary.value().instances = state->instances;
  return std::move(summary.value());
}

void WriteSummaryText(std::ostream& out, const Summary& summary) {
  tool::WriteSummaryText(out, summary);
}

void WriteSummaryJson(std::ostream& out, const Summary& summary) {
  tool::WriteSummaryJson(out, summary);
}

}  // namespace zot::files
