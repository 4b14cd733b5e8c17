// The surface colours of an XCAF document as the materials of an assembly's geometry:
// a part's shape's colour for every placement of the part, and an occurrence's
// colour (a component's, which XCAF keeps on the component's label) for the part
// instances at or below it, the nearest component's winning over the part's own.
#pragma once

#include <TDocStd_Document.hxx>

#include "AssemblyGeometry.h"
#include "InstanceDescription.h"

namespace zot::tool {

// Fills geometry.materials, partMaterials and occurrenceMaterials for the instances
// below `root`, as DescribeXcafDocument made them: an instance's reference is the
// label entry of the shape it places, its identifier the label entries of its
// occurrence joined by '/' (the last one a component's, below the free shapes), and
// a part instance carries one document. A colour is the label's surface colour, else
// its generic one; colours of sub-shapes (faces) are not read. Materials are linear
// RGB with the colour's alpha, not metallic, double-sided (as the meshes of CAD faces
// need), named by their sRGB hex code ("#FF8000"); equal colours share one.
void ReadXcafMaterials(const Handle(TDocStd_Document) & document, const InstanceDescription& root,
                       AssemblyGeometry& geometry);

}  // namespace zot::tool
