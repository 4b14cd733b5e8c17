// The XCAF host's entry for an Open CASCADE application: the shapes of a document it
// holds, read for the host (XcafHost.h) or exported straight away (XcafExport.h).
// Includes Open CASCADE's headers and none of the platform's.
#pragma once

#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>

#include <map>
#include <memory>
#include <string>

#include "XcafShapes.h"

namespace zot::xcaf {

struct ShapeSource {
  // The one label below the root (a shape of the document's shape tool); null: every
  // free shape, in the shape tool's order.
  TDF_Label top;
  // Label entry ("0:1:1:7") of each shape read from another file of a split assembly
  // -> that file's name.
  std::map<std::string, std::string> externalFiles;
};

// The shapes of `document`, read from its labels as the host asks; the document must
// outlive them and not change meanwhile. Raises the platform's error when the document
// has no shape tool or Open CASCADE raises.
std::unique_ptr<DocumentShapes> ReadShapes(const Handle(TDocStd_Document) & document,
                                           ShapeSource source = {});

}  // namespace zot::xcaf
