// The XCAF host's entry for an Open CASCADE application: the shapes of a document it
// holds, read for the host (XcafHost.h) or exported straight away (XcafExport.h).
// Includes Open CASCADE's headers and none of the platform's.
#pragma once

#include <Standard_GUID.hxx>
#include <TDF_AttributeIterator.hxx>
#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFDoc_Location.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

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

// What a walk of the document's free shapes read before the host was built (the tool's
// load checks the document so), handed to ReadShapes so that the host reads no label
// for its structure again. Small, as it is made while the document is at its largest:
// a component's entry is its assembly's and its tag, and its location is read when
// the export asks for it.
struct ReadComponent {
  TDF_Label label;      // a component's, or a free shape's own
  std::uint32_t shape;  // the shape it refers to, an index of ShapesRead::shapes
  bool shown;
};
struct ReadShape {
  TDF_Label label;
  std::string entry;
  std::string name;  // as ShapeInfo::name
  bool assembly = false;
  bool componentsRead = false;  // false: left to the host's first use
  std::vector<ReadComponent> components;
};
struct ShapesRead {
  std::vector<ReadShape> shapes;
  std::vector<ReadComponent> top;  // the free shapes, in the shape tool's order
};

// The location of a component (or free shape) label as XCAFDoc_ShapeTool::GetLocation
// answers it, read in place from the label's location attribute, valid while the
// document lives; `copy` holds it only when the label has no such attribute.
inline const gp_Trsf& LocationOf(const TDF_Label& label, gp_Trsf& copy) {
  // The attributes are walked by pointer (FindAttribute would hand out a counted
  // handle), told by their type first, which costs no call; a label holds one attribute
  // of an identifier, so the one of this type and identifier is FindAttribute's.
  if (!label.IsNull()) {
    const Handle(Standard_Type)& type = STANDARD_TYPE(XCAFDoc_Location);
    for (TDF_AttributeIterator it(label); it.More(); it.Next()) {
      const TDF_Attribute* attribute = it.PtrValue();
      if (attribute->DynamicType() == type && attribute->ID() == XCAFDoc_Location::GetID())
        return static_cast<const XCAFDoc_Location*>(attribute)->Get().Transformation();
    }
  }
  copy = XCAFDoc_ShapeTool::GetLocation(label);
  return copy;
}

// The shapes of `document` as `read` found them. REQUIRES: `read` was made from this
// document's free shapes (source.top is null), which have not changed since.
std::unique_ptr<DocumentShapes> ReadShapes(const Handle(TDocStd_Document) & document,
                                           ShapeSource source, ShapesRead read);

}  // namespace zot::xcaf
