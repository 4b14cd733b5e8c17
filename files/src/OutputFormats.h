// The formats zotprs writes: one table, which <ZOTPrsExport/Output.h> lists and
// Rendering writes through.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyLoader.h"
#include "ExportIndex.h"
#include "ExportScene.h"
#include "ExportTree.h"
#include "GltfCompression.h"
#include "GltfSceneWriter.h"
#include "SvgPictureWriter.h"

namespace zot::tool {

// What a writer is given. `index` and `tree` are null for a format that does not
// decode; `assembly` is null when the sequence was not exported in this run.
struct ViewInput {
  std::string_view bytes;  // the export sequence
  const reader::ExportIndex* index = nullptr;
  const ExportTree* tree = nullptr;
  const LoadedAssembly* assembly = nullptr;
  writers::PictureView view = writers::PictureView::kIso;                  // for svg
  std::uint64_t maxTriangles = writers::kDefaultMaxSvgTriangles;           // for svg
  writers::GltfCompression compression = writers::GltfCompression::kNone;  // for gltf, glb
  writers::GlbRewind rewind = writers::GlbRewind::kNever;                  // for glb
};

struct OutputFormat {
  const char* name;
  const char* help;  // one line for --help
  bool binary;       // bytes, refused on a terminal unless --output is given
  bool decodes;      // the writer needs `index` and `tree`
  // Only export offers it: it needs the assembly, or decoding would give back its
  // input.
  bool exportOnly;
  // The writer draws the assembly's geometry, which the loader then reads too (for
  // STEP, triangulating every part).
  bool geometry;
  // Writes the format to `out`. Returns "" when written, else why the input cannot
  // be written in this format; nothing is written then.
  std::string (*write)(std::ostream& out, const ViewInput& input);
};

// What the drawings draw: the entries of `index` paired with the geometry of
// `assembly` (none when null), the nodes named and placed after the instances `tree`
// matched. The scene points into `assembly`, which must outlive it.
Expected<writers::ExportScene, writers::DrawingError> MakeDrawingScene(
    const reader::ExportIndex& index, const ExportTree& tree, const LoadedAssembly* assembly);

// Every format, the default (text) first.
const std::vector<OutputFormat>& OutputFormats();

// The format called `name`; the first (text) when there is none.
const OutputFormat& FindOutputFormat(std::string_view name);

}  // namespace zot::tool
