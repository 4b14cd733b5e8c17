#include "ShapeMesh.h"

#include <BRepBndLib.hxx>
#include <BRepMesh_IncrementalMesh.hxx>
#include <BRep_Tool.hxx>
#include <Bnd_Box.hxx>
#include <Poly_Triangulation.hxx>
#include <Standard_Failure.hxx>
#include <StdPrs_ToolTriangulatedShape.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS.hxx>
#include <TopoDS_Face.hxx>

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
  if (!triangles->HasNormals()) StdPrs_ToolTriangulatedShape::ComputeNormals(face, triangles);
  const gp_Trsf trsf = location.Transformation();
  const bool reversed = face.Orientation() == TopAbs_REVERSED;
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
    if (reversed) std::swap(b, c);
    mesh.indices.insert(mesh.indices.end(), {base + static_cast<std::uint32_t>(a - 1),
                                             base + static_cast<std::uint32_t>(b - 1),
                                             base + static_cast<std::uint32_t>(c - 1)});
  }
}

}  // namespace

TriangleMesh TriangulateShape(const TopoDS_Shape& shape, const FaceMaterials& faceMaterials) {
  TriangleMesh mesh;
  if (shape.IsNull()) return mesh;
  try {
    Bnd_Box box;
    BRepBndLib::Add(shape, box);
    if (box.IsVoid()) return mesh;
    const double deflection = kMeshRelativeDeflection * std::sqrt(box.SquareExtent());
    BRepMesh_IncrementalMesh mesher(shape, deflection, Standard_False, kMeshAngularDeflection);
    // The faces of each look, the looks in order of first appearance.
    std::vector<std::optional<std::size_t>> looks;
    std::vector<std::vector<TopoDS_Face>> faces;
    for (TopExp_Explorer face(shape, TopAbs_FACE); face.More(); face.Next()) {
      const std::size_t* own = faceMaterials.Seek(face.Current());
      const std::optional<std::size_t> look =
          own != nullptr ? std::optional<std::size_t>(*own) : std::nullopt;
      std::size_t group = 0;
      while (group < looks.size() && looks[group] != look) ++group;
      if (group == looks.size()) {
        looks.push_back(look);
        faces.emplace_back();
      }
      faces[group].push_back(TopoDS::Face(face.Current()));
    }
    for (std::size_t group = 0; group < faces.size(); ++group) {
      const std::size_t first = mesh.indices.size();
      for (const TopoDS_Face& face : faces[group]) AppendFace(face, mesh);
      if (mesh.indices.size() > first) {
        mesh.runs.push_back(MaterialRun{first, mesh.indices.size() - first, looks[group]});
      }
    }
    // One run without a material is the part's look: no run at all.
    if (mesh.runs.size() == 1 && !mesh.runs.front().material) mesh.runs.clear();
  } catch (const Standard_Failure&) {
    return TriangleMesh{};
  }
  return mesh;
}

}  // namespace zot::tool
