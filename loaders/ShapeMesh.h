// Triangulates an Open CASCADE shape for the writers that draw an export.
#pragma once

#include <TopoDS_Shape.hxx>

#include "AssemblyGeometry.h"

namespace zot::tool {

// The linear deflection of the triangulation, as a fraction of the diagonal of the
// shape's bounding box: a part is meshed as finely relative to its own size whatever
// its units, a bolt as well as a housing.
constexpr double kMeshRelativeDeflection = 0.001;
// The angular deflection, in radians.
constexpr double kMeshAngularDeflection = 0.5;

// The triangles of `shape` (meshed with BRepMesh_IncrementalMesh unless its faces
// already carry a triangulation), in the shape's own frame: each face's location is
// applied. Reversed faces are turned so that every triangle winds counter-clockwise
// seen from outside, and the normals point outwards. An empty mesh for a shape
// without faces, or when meshing fails.
TriangleMesh TriangulateShape(const TopoDS_Shape& shape);

}  // namespace zot::tool
