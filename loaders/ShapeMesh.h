// Triangulates an Open CASCADE shape for the writers that draw an export.
#pragma once

#include <NCollection_DataMap.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <TopTools_ShapeMapHasher.hxx>
#include <TopoDS_Shape.hxx>

#include <cstddef>

#include "AssemblyGeometry.h"

namespace zot::tool {

// Face, edge or vertex -> the index of its own material in AssemblyGeometry::materials;
// shapes are the same when they share their geometry and location, whatever their
// orientation.
using FaceMaterials = NCollection_DataMap<TopoDS_Shape, std::size_t, TopTools_ShapeMapHasher>;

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
//
// Faces that `faceMaterials` names are drawn with their material: the triangles are
// then grouped into one material run per look, in the order each look first appears
// among the faces (the faces it does not name form a run without a material, which
// takes the part's own); without such faces the mesh has no runs, the faces in the
// shape's order.
//
// The edges that bound no face (a wireframe's) are drawn as line segments, within
// the same deflections, and the vertices that bound no edge (construction points in
// a compound) as points, after the lines; each grouped into runs by the materials
// `faceMaterials` gives them in the same way.
TriangleMesh TriangulateShape(const TopoDS_Shape& shape,
                              const FaceMaterials& faceMaterials = FaceMaterials());

// The vertices of `shape` that bound no edge, in the shape's order; empty at the cost
// of one walk that does not enter edges when there are none.
TopTools_IndexedMapOfShape FreeVertices(const TopoDS_Shape& shape);

}  // namespace zot::tool
