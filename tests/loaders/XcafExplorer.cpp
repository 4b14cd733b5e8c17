#include "XcafExplorer.h"

#include <BRep_Tool.hxx>
#include <Poly_Triangulation.hxx>
#include <STEPCAFControl_Reader.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopoDS.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>

#include <initializer_list>

#include "ShapeMesh.h"

namespace zot::testsupport {
namespace {

bool ReadStep(const std::string& path, Handle(TDocStd_Document) & document) {
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  reader.SetLayerMode(false);  // as the importer reads
  return reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(document);
}

// The colour XCAFDoc_ColorTool gives `shape`: its surface (or `type`) colour, else its
// generic one.
ExploredColour ColourOf(const Handle(XCAFDoc_ColorTool) & colours, const TopoDS_Shape& shape,
                        XCAFDoc_ColorType type = XCAFDoc_ColorSurf) {
  Quantity_ColorRGBA colour;
  if (!colours->GetColor(shape, type, colour) &&
      !colours->GetColor(shape, XCAFDoc_ColorGen, colour)) {
    return std::nullopt;
  }
  const Quantity_Color& rgb = colour.GetRGB();
  return std::array<double, 4>{rgb.Red(), rgb.Green(), rgb.Blue(), colour.Alpha()};
}

// The colour of `face` of `part`: its own, else that of the first shell, then solid,
// of `part` holding it (other than `part` itself, whose colour is the whole part's).
ExploredColour FaceColour(const Handle(XCAFDoc_ColorTool) & colours, const TopoDS_Shape& part,
                          const TopoDS_Shape& face) {
  if (ExploredColour own = ColourOf(colours, face)) return own;
  for (TopAbs_ShapeEnum holder : {TopAbs_SHELL, TopAbs_SOLID}) {
    for (TopExp_Explorer up(part, holder); up.More(); up.Next()) {
      if (up.Current().IsSame(part)) continue;  // the part's own colour, not a sub-shape's
      for (TopExp_Explorer in(up.Current(), TopAbs_FACE); in.More(); in.Next()) {
        if (!in.Current().IsSame(face)) continue;
        if (ExploredColour held = ColourOf(colours, up.Current())) return held;
      }
    }
  }
  return std::nullopt;
}

// The curve colour, else the generic one, of `shape`; absent: none.
ExploredColour CurveColourOf(const Handle(XCAFDoc_ColorTool) & colours, const TopoDS_Shape& shape) {
  return ColourOf(colours, shape, XCAFDoc_ColorCurv);
}

// The curve colour of `loose` (an edge or vertex of `part`): its own, else that of
// the first of `holders` (in their order) of `part` holding it, else the part's.
ExploredColour LooseColour(const Handle(XCAFDoc_ColorTool) & colours, const TopoDS_Shape& part,
                           const TopoDS_Shape& loose,
                           std::initializer_list<TopAbs_ShapeEnum> holders) {
  if (ExploredColour own = CurveColourOf(colours, loose)) return own;
  for (TopAbs_ShapeEnum holder : holders) {
    for (TopExp_Explorer up(part, holder); up.More(); up.Next()) {
      if (up.Current().IsSame(part)) continue;
      for (TopExp_Explorer in(up.Current(), loose.ShapeType()); in.More(); in.Next()) {
        if (!in.Current().IsSame(loose)) continue;
        if (ExploredColour held = CurveColourOf(colours, up.Current())) return held;
      }
    }
  }
  return CurveColourOf(colours, part);
}

// Calls `visit(entry, shape, colours)` for each part (a shape label that is no
// assembly) of the STEP file at `path`, by its label entry; for none when the file
// cannot be read.
template <typename Visit>
void ForEachPart(const std::string& path, Visit&& visit) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  if (ReadStep(path, document)) {
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
    TDF_LabelSequence labels;
    shapes->GetShapes(labels);
    for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
      if (XCAFDoc_ShapeTool::IsAssembly(labels.Value(i))) continue;
      TCollection_AsciiString entry;
      TDF_Tool::Entry(labels.Value(i), entry);
      visit(std::string(entry.ToCString()), XCAFDoc_ShapeTool::GetShape(labels.Value(i)), colours);
    }
  }
  XCAFApp_Application::GetApplication()->Close(document);
}

}  // namespace

std::vector<ExploredNode> ExploreStep(const std::string& path) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  std::vector<ExploredNode> nodes;
  if (ReadStep(path, document)) {
    for (XCAFPrs_DocumentExplorer explorer(document, XCAFPrs_DocumentExplorerFlags_None);
         explorer.More(); explorer.Next()) {
      const XCAFPrs_DocumentNode& current = explorer.Current();
      ExploredNode node;
      for (const char* c = current.Id.ToCString(); *c != '\0'; ++c) {
        if (*c == '.' && (c[1] == '/' || c[1] == '\0')) continue;
        if (*c == '/' && c[1] == '\0') continue;
        node.pathId += *c;
      }
      TCollection_AsciiString entry;
      TDF_Tool::Entry(current.RefLabel, entry);
      node.refEntry = entry.ToCString();
      node.depth = explorer.CurrentDepth();
      node.leaf = !XCAFDoc_ShapeTool::IsAssembly(current.RefLabel);
      node.occurrence = node.depth == 0 || XCAFDoc_ShapeTool::IsReference(current.Label);
      const gp_Trsf trsf = current.Location.Transformation();
      for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
          node.placement[3 * column + row] = trsf.Value(row + 1, column + 1);
        }
      }
      if (current.Style.IsSetColorSurf()) {
        const Quantity_ColorRGBA& colour = current.Style.GetColorSurfRGBA();
        node.coloured = true;
        node.colour = {colour.GetRGB().Red(), colour.GetRGB().Green(), colour.GetRGB().Blue(),
                       colour.Alpha()};
      }
      nodes.push_back(node);
    }
  }
  XCAFApp_Application::GetApplication()->Close(document);
  return nodes;
}

namespace {

// For each part with shapes of `kind` that no shape of kind `bounded` holds: the
// colours LooseColour gives them.
std::map<std::string, std::set<ExploredColour>> LooseColours(
    const std::string& path, TopAbs_ShapeEnum kind, TopAbs_ShapeEnum bounded,
    std::initializer_list<TopAbs_ShapeEnum> holders) {
  std::map<std::string, std::set<ExploredColour>> parts;
  ForEachPart(path, [&](const std::string& entry, const TopoDS_Shape& part,
                        const Handle(XCAFDoc_ColorTool) & colours) {
    TopTools_IndexedDataMapOfShapeListOfShape above;
    TopExp::MapShapesAndAncestors(part, kind, bounded, above);
    std::set<ExploredColour> found;
    for (Standard_Integer e = 1; e <= above.Extent(); ++e) {
      if (above(e).IsEmpty()) found.insert(LooseColour(colours, part, above.FindKey(e), holders));
    }
    if (!found.empty()) parts.emplace(entry, std::move(found));
  });
  return parts;
}

}  // namespace

std::map<std::string, std::set<ExploredColour>> ExploreEdgeColours(const std::string& path) {
  return LooseColours(path, TopAbs_EDGE, TopAbs_FACE, {TopAbs_WIRE, TopAbs_COMPOUND});
}

std::map<std::string, std::set<ExploredColour>> ExploreVertexColours(const std::string& path) {
  return LooseColours(path, TopAbs_VERTEX, TopAbs_EDGE, {TopAbs_COMPOUND});
}

}  // namespace zot::testsupport

namespace zot::testsupport {

std::map<std::string, std::map<ExploredColour, std::size_t>> ExploreFaceColours(
    const std::string& path) {
  std::map<std::string, std::map<ExploredColour, std::size_t>> parts;
  ForEachPart(path, [&parts](const std::string& entry, const TopoDS_Shape& part,
                             const Handle(XCAFDoc_ColorTool) & colours) {
    tool::TriangulateShape(part);  // leaves its triangulation on the faces
    std::map<ExploredColour, std::size_t> triangles;
    for (TopExp_Explorer face(part, TopAbs_FACE); face.More(); face.Next()) {
      TopLoc_Location location;
      const Handle(Poly_Triangulation)& mesh =
          BRep_Tool::Triangulation(TopoDS::Face(face.Current()), location);
      if (mesh.IsNull()) continue;
      triangles[FaceColour(colours, part, face.Current())] +=
          static_cast<std::size_t>(mesh->NbTriangles());
    }
    if (triangles.size() > 1 || (triangles.size() == 1 && triangles.begin()->first)) {
      parts.emplace(entry, std::move(triangles));
    }
  });
  return parts;
}

}  // namespace zot::testsupport
