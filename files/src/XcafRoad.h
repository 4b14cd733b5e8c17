// The XCAF host's side of a loaded STEP file: the shapes of the document the loader
// kept (LoadedAssembly::xcaf), read for zot::xcaf::Host. Free of Open CASCADE's headers
// and of the platform's.
#pragma once

#include <memory>
#include <string>

#include "InstanceDescription.h"
#include "XcafShapes.h"

namespace zot::tool {

struct XcafDocumentHold;

// The document's shapes, its split assembly's files named; valid while `hold` lives.
// The first call takes what the load's check read (XcafDocumentHold::read).
std::unique_ptr<xcaf::DocumentShapes> ShapesOf(XcafDocumentHold& hold);
// The loaded file's name, without its folder: the root's name and document.
const std::string& FileNameOf(const XcafDocumentHold& hold);
// The description of a document the load checked and left undescribed
// (LoadOptions::describeLater), as the load would have made it.
AssemblyDescription DescribeKept(const XcafDocumentHold& hold);

}  // namespace zot::tool
