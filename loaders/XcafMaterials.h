// The surface colours of an XCAF document as the materials of an assembly's geometry:
// a part's shape's colour for every placement of the part, the colours of its faces,
// shells and solids (XCAF's sub-shape labels below the part's) for the triangles of
// those faces, and an occurrence's colour (a component's, which XCAF keeps on the
// component's label) for the part instances at or below it, the nearest component's
// winning over the part's own. Materials are linear RGB with the colour's alpha, not
// metallic, double-sided (as the meshes of CAD faces need), named by their sRGB hex
// code ("#FF8000"); equal colours share one.
#pragma once

#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFDoc_ColorTool.hxx>

#include "AssemblyGeometry.h"
#include "InstanceDescription.h"
#include "ShapeMesh.h"

namespace zot::tool {

// Fills geometry.materials, partMaterials and occurrenceMaterials for the instances
// below `root`, as DescribeXcafDocument made them: an instance's reference is the
// label entry of the shape it places, its identifier the label entries of its
// occurrence joined by '/' (the last one a component's, below the free shapes), and
// a part instance carries one document. A colour is the label's surface colour, else
// its generic one.
void ReadXcafMaterials(const Handle(TDocStd_Document) & document, const InstanceDescription& root,
                       AssemblyGeometry& geometry);

// The materials of the faces of part `part`'s shape that a coloured sub-shape label
// below it holds, added to geometry.materials. A face in several coloured sub-shapes
// takes the most specific one's colour: its own over its shell's over its solid's.
// Hidden sub-shapes are passed over. The edges that bound no face, and the vertices
// that bound no edge, get the curve colours of the sub-shapes that hold them in the
// same way (a vertex's own, else its compound's), else the part's own curve colour.
// Empty when nothing is coloured so.
FaceMaterials ReadXcafFaceMaterials(const Handle(XCAFDoc_ColorTool) & colours,
                                    const TDF_Label& part, AssemblyGeometry& geometry);

}  // namespace zot::tool
