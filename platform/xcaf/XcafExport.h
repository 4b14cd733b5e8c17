// The export of an XCAF document an Open CASCADE application holds (built itself or
// read from a file), through the XCAF host (XcafHost.h) and the library, in one call.
// Includes Open CASCADE's headers and none of the platform's.
//
//   Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
//   ...  // NewShape, AddShape, AddComponent, UpdateAssemblies
//   zot::xcaf::ExportOptions options;
//   options.active = std::vector<TDF_Label>{line};  // a free shape, then components
//   std::vector<unsigned char> bytes = zot::xcaf::ExportDocument(document, options);
#pragma once

#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>

#include <optional>
#include <string>
#include <vector>

#include "XcafDocument.h"

namespace zot::xcaf {

struct ExportOptions {
  // The root's name, persistent identifier and document (a STEP file's name, say).
  std::string fileName = "document";
  // The labels below the root, and the files of a split assembly (XcafDocument.h).
  ShapeSource source;
  // The editor's active object: the labels from a top label (a free shape, or
  // source.top) down through one component per level; empty: the root. Absent: the
  // export runs without an editor.
  std::optional<std::vector<TDF_Label>> active;
};

// The export sequence of the document's product structure. Node numbers continue from
// export to export in one process, as the library numbers them. Raises
// std::invalid_argument when `active` names no occurrence, std::runtime_error when
// the export gives no sequence, and the platform's error (ZOTPlatformError, a
// std::runtime_error) when the document cannot be read or the export fails.
std::vector<unsigned char> ExportDocument(const Handle(TDocStd_Document) & document,
                                          const ExportOptions& options = {});

}  // namespace zot::xcaf
