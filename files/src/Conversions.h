// The facade's enumerations as the road names them, and back.
#pragma once

#include <ZOTPrsExport/Files.h>

#include "AssemblyLoader.h"
#include "GltfCompression.h"
#include "SvgPictureWriter.h"

namespace zot::files {

// Maps the facade's enumerations to those of the loader and the writers, and the input format back
// again. The switches have no default label, so a compiler that warns about unhandled enumerators
// points out one added later.
inline writers::PictureView ToolView(View view) {
  switch (view) {
    case View::kX:
      return writers::PictureView::kX;
    case View::kY:
      return writers::PictureView::kY;
    case View::kZ:
      return writers::PictureView::kZ;
    case View::kIso:
      break;
  }
  return writers::PictureView::kIso;
}

inline writers::GltfCompression ToolCompression(Compression compression) {
  switch (compression) {
    case Compression::kMeshopt:
      return writers::GltfCompression::kMeshopt;
    case Compression::kDraco:
      return writers::GltfCompression::kDraco;
    case Compression::kNone:
      break;
  }
  return writers::GltfCompression::kNone;
}

inline tool::InputFormat ToolFormat(InputFormat format) {
  switch (format) {
    case InputFormat::kJson:
      return tool::InputFormat::Json;
    case InputFormat::kStep:
      return tool::InputFormat::Step;
    case InputFormat::kGltf:
      return tool::InputFormat::Gltf;
  }
  // Reached only by a value outside the three cases above, which is then taken as JSON.
  return tool::InputFormat::Json;
}

// An empty format stays empty, and a value outside the cases becomes empty, so the caller chooses
// the fallback: LoadOpened takes kJson.
inline std::optional<InputFormat> LibraryFormat(std::optional<tool::InputFormat> format) {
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

}  // namespace zot::files
