// The assembly of an XCAF document (Open CASCADE's document of shapes, names and
// visibility, as STEPCAFControl_Reader fills it) as an assembly description.
//
// The root instance stands for the file; each free shape of the document is a child
// of it, and each component (an occurrence of a shape in an assembly) an instance
// below its assembly's occurrence, so that every occurrence of a sub-assembly gets
// instances of its own. Instances of components that refer to the same shape share
// one reference (named after that shape's label entry): they are related instances.
// An instance's placement is its component's location, its identifier bytes the path
// of label entries of its occurrence ("0:1:1:1/0:1:1:1:2/0:1:1:5:1"), and a part (a
// shape that is no assembly) carries one document. docs/assembly-format.md has the
// whole mapping.
#pragma once

#include <TDocStd_Document.hxx>

#include <cstddef>
#include <map>
#include <memory>
#include <string>

#include <ZOTPrsExport/Expected.h>
#include "LoadedAssembly.h"

namespace zot::xcaf {
struct ShapesRead;
}  // namespace zot::xcaf

namespace zot::tool {

struct XcafSource {
  std::string fileName;  // the loaded file's name, without its folder
  // Label entry ("0:1:1:7") of each shape read from another file of a split
  // assembly -> that file's name.
  std::map<std::string, std::string> externalFiles;
};

// A document kept open for the XCAF host: `owner` closes it when the last holder goes.
struct XcafDocumentHold {
  std::shared_ptr<void> owner;
  Handle(TDocStd_Document) document;
  XcafSource source;
  // What the load's check read of the document, for the first XCAF host built over it
  // (XcafRoad.h); null once taken, or when the load described the document.
  std::shared_ptr<xcaf::ShapesRead> read{};
};

// Describes `document`'s assembly; with options.withGeometry also triangulates each
// part once (ShapeMesh.h) and names it after its shape's label, where that has a name.
// An assembly whose occurrences expand beyond options.step.maxInstances instances is
// refused before any is built: shared sub-assemblies can multiply a small file into
// more than memory holds. options.step.interrupted, when set, is asked before each
// part is meshed; true refuses the document. The error says what is wrong.
Expected<LoadedAssembly, std::string> DescribeXcafDocument(const Handle(TDocStd_Document) &
                                                               document,
                                                           const XcafSource& source,
                                                           const LoadOptions& options);

// Refuses what DescribeXcafDocument refuses, without geometry, and builds no
// description: the instances it would hold, the root included, or the error. With
// `read`, also sets it to what the check read of the document, for the XCAF host.
Expected<std::size_t, std::string> CheckXcafDocument(
    const Handle(TDocStd_Document) & document, const XcafSource& source, const LoadOptions& options,
    std::shared_ptr<xcaf::ShapesRead>* read = nullptr);

}  // namespace zot::tool
