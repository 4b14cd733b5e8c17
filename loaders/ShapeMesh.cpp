#include "ShapeMesh.h"

#include <BRepAdaptor_Curve.hxx>
#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <GCPnts_TangentialDeflection.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <StdPrs_ToolTriangulatedShape.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Edge.hxx>
#include <TopoDS_Face.hxx>
#include <TopoDS_Vertex.hxx>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace zot::tool {
namespace {

void AppendFace(const TopoDS_Face& face, TriangleMesh& mesh) {
  TopLoc_Location location;
  const Handle(Poly_Triangulation)& triangles = BRep_Tool::Triangulation(face, location);
  if (triangles.IsNull() || triangles->NbNodes() == 0) return;
  // Normals are stored on the triangulation, so a face met again reuses them.
  if (!triangles->HasNormals()) StdPrs_ToolTriangulatedShape::ComputeNormals(face, triangles);
  const gp_Trsf trsf = location.Transformation();
  const bool reversed = face.Orientation() == TopAbs_REVERSED;
  // Taken before this face's nodes go in: with 12 floats already stored, base is 4 and node 1
  // becomes index 4.
  const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
  for (Standard_Integer i = 1; i <= triangles->NbNodes(); ++i) {
    const gp_Pnt p = triangles->Node(i).Transformed(trsf);
    gp_Dir n = triangles->Normal(i).Transformed(trsf);
    if (reversed) n.Reverse();
    mesh.positions.insert(
        mesh.positions.end(),
        {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())});
    mesh.normals.insert(mesh.normals.end(), {static_cast<float>(n.X()), static_cast<float>(n.Y()),
                                             static_cast<float>(n.Z())});
  }
  for (Standard_Integer t = 1; t <= triangles->NbTriangles(); ++t) {
    Standard_Integer a = 0, b = 0, c = 0;
    triangles->Triangle(t).Get(a, b, c);
    // Swapping two corners flips the winding, to match the normals reversed above.
    if (reversed) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {base + static_cast<std::uint32_t>(a - 1),
                                             base + static_cast<std::uint32_t>(b - 1),
                                             base + static_cast<std::uint32_t>(c - 1)});
  }
}

// Appends the edge as a polyline of segments, within the deflections the faces are
// meshed to. Where the mesh has normals (its faces'), each point gets a unit normal
// too, so that the part's normals stay whole: lines take no light.
void AppendEdge(const TopoDS_Edge& edge, double deflection, TriangleMesh& mesh) {
  if (BRep_Tool::Degenerated(edge)) return;
  Standard_Real first = 0, last = 0;
  if (BRep_Tool::Curve(edge, first, last).IsNull()) return;
  const BRepAdaptor_Curve curve(edge);
  const GCPnts_TangentialDeflection points(curve, kMeshAngularDeflection, deflection);
  if (points.NbPoints() < 2) return;
  const bool normals = !mesh.normals.empty();
  const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
  for (Standard_Integer i = 1; i <= points.NbPoints(); ++i) {
    const gp_Pnt p = points.Value(i);
    mesh.positions.insert(
        mesh.positions.end(),
        {static_cast<float>(p.X()), static_cast<float>(p.Y()), static_cast<float>(p.Z())});
    if (normals) mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
    if (i > 1) {
      const auto at = base + static_cast<std::uint32_t>(i - 1);
      mesh.lines.insert(mesh.lines.end(), {at - 1, at});
    }
  }
}

// Appends the vertex as one point, with a unit normal where the mesh has normals, as
// AppendEdge does.
void AppendVertex(const TopoDS_Vertex& vertex, TriangleMesh& mesh) {
  const gp_Pnt p = BRep_Tool::Pnt(vertex);
  mesh.points.push_back(static_cast<std::uint32_t>(mesh.positions.size() / 3));
  mesh.positions.insert(mesh.positions.end(), {static_cast<float>(p.X()), static_cast<float>(p.Y()),
                                               static_cast<float>(p.Z())});
  if (!mesh.normals.empty()) mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
}

// Shapes (faces, edges, vertices) grouped by the material `materials` gives them,
// the groups in the order each look first appears.
template <typename Shape>
struct LookGroups {
  std::vector<std::optional<std::size_t>> looks;
  std::vector<std::vector<Shape>> shapes;

  void Add(const Shape& shape, const FaceMaterials& materials) {
    const std::size_t* own = materials.Seek(shape);
    const std::optional<std::size_t> look =
        own != nullptr ? std::optional<std::size_t>(*own) : std::nullopt;
    std::size_t group = 0;
    while (group < looks.size() && looks[group] != look) ++group;
    if (group == looks.size()) {
      looks.push_back(look);
      shapes.emplace_back();
    }
    shapes[group].push_back(shape);
  }

  // Appends each group's shapes with `append` (which grows `drawn`), one run of
  // `drawn` a group that draws something; no run when one run without a material
  // would be all (the part's look).
  template <typename Append>
  void AppendRuns(const std::vector<std::uint32_t>& drawn, std::vector<MaterialRun>& runs,
                  Append&& append) const {
    for (std::size_t group = 0; group < shapes.size(); ++group) {
      const std::size_t first = drawn.size();
      for (const Shape& shape : shapes[group]) append(shape);
      if (drawn.size() > first)
        runs.push_back(MaterialRun{first, drawn.size() - first, looks[group]});
    }
    if (runs.size() == 1 && !runs.front().material) runs.clear();
  }
};

// The edges of the shape that bound no face (a wireframe's), as line runs grouped
// by look as the faces are.
void AppendFreeEdges(const TopoDS_Shape& shape, double deflection, const FaceMaterials& materials,
                     TriangleMesh& mesh) {
  TopTools_IndexedDataMapOfShapeListOfShape faces;
  TopExp::MapShapesAndAncestors(shape, TopAbs_EDGE, TopAbs_FACE, faces);
  LookGroups<TopoDS_Edge> edges;
  for (Standard_Integer i = 1; i <= faces.Extent(); ++i) {
    if (faces(i).IsEmpty()) edges.Add(TopoDS::Edge(faces.FindKey(i)), materials);
  }
  edges.AppendRuns(mesh.lines, mesh.lineRuns,
                   [&](const TopoDS_Edge& edge) { AppendEdge(edge, deflection, mesh); });
}

// The vertices of the shape that bound no edge, as point runs grouped by look.
void AppendFreeVertices(const TopoDS_Shape& shape, const FaceMaterials& materials,
                        TriangleMesh& mesh) {
  const TopTools_IndexedMapOfShape free = FreeVertices(shape);
  LookGroups<TopoDS_Vertex> vertices;
  for (Standard_Integer i = 1; i <= free.Extent(); ++i) {
    vertices.Add(TopoDS::Vertex(free(i)), materials);
  }
  vertices.AppendRuns(mesh.points, mesh.pointRuns,
                      [&mesh](const TopoDS_Vertex& vertex) { AppendVertex(vertex, mesh); });
}

}  // namespace

TopTools_IndexedMapOfShape FreeVertices(const TopoDS_Shape& shape) {
  TopTools_IndexedMapOfShape free;
  // Vertices met outside any edge; one of them may still bound an edge elsewhere.
  TopExp_Explorer loose(shape, TopAbs_VERTEX, TopAbs_EDGE);
  if (!loose.More()) return free;
  TopTools_IndexedDataMapOfShapeListOfShape edges;
  TopExp::MapShapesAndAncestors(shape, TopAbs_VERTEX, TopAbs_EDGE, edges);
  for (Standard_Integer i = 1; i <= edges.Extent(); ++i) {
    if (edges(i).IsEmpty()) free.Add(edges.FindKey(i));
  }
  return free;
}

TriangleMesh TriangulateShape(const TopoDS_Shape& shape, const FaceMaterials& faceMaterials) {
  TriangleMesh mesh;
  if (shape.IsNull()) return mesh;
  try {
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (box.IsVoid()) return mesh;
    const double deflection = kMeshRelativeDeflection * std::sqrt(box.SquareExtent());
    BRepMesh_IncrementalMesh mesher(shape, deflection, Standard_False, kMeshAngularDeflection);
    LookGroups<TopoDS_Face> faces;
    for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
      faces.Add(TopoDS::Face(face.Current()), faceMaterials);
    }
    faces.AppendRuns(mesh.indices, mesh.runs,
                     [&mesh](const TopoDS_Face& face) { AppendFace(face, mesh); });
    AppendFreeEdges(shape, deflection, faceMaterials, mesh);
    AppendFreeVertices(shape, faceMaterials, mesh);
  } catch (const Standard_Failure&) {
    return TriangleMesh{};
  }
  return mesh;
}

}  // namespace zot::tool
