#include "XcafRoad.h"

#include <utility>

#include "XcafAssembly.h"
#include "XcafDocument.h"

namespace zot::tool {

std::unique_ptr<xcaf::DocumentShapes> ShapesOf(const XcafDocumentHold& hold) {
  xcaf::ShapeSource source;
  source.externalFiles = hold.source.externalFiles;
  return xcaf::ReadShapes(hold.document, std::move(source));
}

const std::string& FileNameOf(const XcafDocumentHold& hold) { return hold.source.fileName; }

}  // namespace zot::tool
