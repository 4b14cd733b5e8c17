/*
 * Turns the hold left by a STEP load into shapes and, on request, a description, both from the one
 * kept document.
 */
#include "XcafRoad.h"

#include <limits>
#include <stdexcept>
#include <utility>

#include "XcafAssembly.h"
#include "XcafDocument.h"

namespace zot::tool {

std::unique_ptr<xcaf::DocumentShapes> ShapesOf(XcafDocumentHold& hold) {
  xcaf::ShapeSource source;
  source.externalFiles = hold.source.externalFiles;
  if (!hold.read) return xcaf::ReadShapes(hold.document, std::move(source));
  // Moving leaves hold.read null, so a second call takes the branch above and reads the document
  // afresh.
  const std::shared_ptr<xcaf::ShapesRead> read = std::move(hold.read);
  return xcaf::ReadShapes(hold.document, std::move(source), std::move(*read));
}

const std::string& FileNameOf(const XcafDocumentHold& hold) { return hold.source.fileName; }

AssemblyDescription DescribeKept(const XcafDocumentHold& hold) {
  LoadOptions options;
  // No instance limit here, so a large document the load already checked is not refused for its
  // size.
  options.step.maxInstances = std::numeric_limits<std::size_t>::max();
  Expected<LoadedAssembly, std::string> described =
      DescribeXcafDocument(hold.document, hold.source, options);
  if (!described) throw std::logic_error("the checked document is refused: " + described.error());
  return std::move(described.value().description);
}

}  // namespace zot::tool
