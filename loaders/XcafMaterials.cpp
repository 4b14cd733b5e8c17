#include "XcafMaterials.h"

#include <Quantity_ColorRGBA.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TopExp.hxx>
#include <TopExp_Explorer.hxx>
#include <TopTools_IndexedDataMapOfShapeListOfShape.hxx>
#include <TopTools_IndexedMapOfShape.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zot::tool {
namespace {

// How rough a CAD colour's paint is; XCAF colours say nothing of it.
constexpr double kCadRoughness = 0.5;

// The label's surface colour, else its generic one.
bool SurfaceColour(const Handle(XCAFDoc_ColorTool) & colours, const TDF_Label& label,
                   Quantity_ColorRGBA& colour) {
  return colours->GetColor(label, XCAFDoc_ColorSurf, colour) ||
         colours->GetColor(label, XCAFDoc_ColorGen, colour);
}

// The label's curve colour, else its generic one: the colour of its edges.
bool CurveColour(const Handle(XCAFDoc_ColorTool) & colours, const TDF_Label& label,
                 Quantity_ColorRGBA& colour) {
  return colours->GetColor(label, XCAFDoc_ColorCurv, colour) ||
         colours->GetColor(label, XCAFDoc_ColorGen, colour);
}

// The index of the material of `colour` in geometry.materials, added unless an equal
// one is there.
std::size_t AddColour(const Quantity_ColorRGBA& colour, AssemblyGeometry& geometry) {
  SurfaceMaterial material;
  material.name = Quantity_Color::ColorToHex(colour.GetRGB()).ToCString();
  const Quantity_Color& rgb = colour.GetRGB();  // linear, as OCCT keeps colours
  material.baseColour = {rgb.Red(), rgb.Green(), rgb.Blue(), colour.Alpha()};
  material.metallic = 0;
  material.roughness = kCadRoughness;
  if (colour.Alpha() < 1) material.alphaMode = SurfaceMaterial::AlphaMode::kBlend;
  material.doubleSided = true;
  for (std::size_t i = 0; i < geometry.materials.size(); ++i) {
    if (geometry.materials[i] == material) return i;
  }
  geometry.materials.push_back(std::move(material));
  return geometry.materials.size() - 1;
}

class MaterialReader {
 public:
  MaterialReader(const Handle(TDocStd_Document) & document, AssemblyGeometry& geometry)
      : document_(document),
        colours_(XCAFDoc_DocumentTool::ColorTool(document->Main())),
        geometry_(geometry) {}

  // `inherited`: the material of the nearest coloured component above `instance`.
  void Read(const InstanceDescription& instance, std::optional<std::size_t> inherited,
            bool isRoot) {
    if (!isRoot && instance.identifier) {
      const std::string& identifier = *instance.identifier;
      const std::size_t slash = identifier.rfind('/');
      // Below the free shapes, the last step is the component's label.
      if (slash != std::string::npos) {
        // For "0:1:1:1/0:1:1:1:2" this looks up "0:1:1:1:2". A component without a colour leaves
        // `inherited` as it came from above.
        if (auto own = MaterialAt(identifier.substr(slash + 1))) inherited = own;
      }
      if (instance.representation && !instance.representation->empty() &&
          instance.representation->front().id) {
        const std::string& document = *instance.representation->front().id;
        // Placements that share a document need the shape's colour only once; while none is found,
        // the next placement asks again and byEntry_ answers.
        if (geometry_.partMaterials.count(document) == 0) {
          if (auto own = MaterialAt(instance.reference)) geometry_.partMaterials[document] = *own;
        }
        if (inherited) geometry_.occurrenceMaterials[identifier] = *inherited;
      }
    }
    for (const InstanceDescription& child : instance.children) Read(child, inherited, false);
  }

 private:
  // The material of the colour of the label at `entry`; absent when there is no such
  // label or it has no colour.
  std::optional<std::size_t> MaterialAt(const std::string& entry) {
    auto known = byEntry_.find(entry);
    if (known != byEntry_.end()) return known->second;
    std::optional<std::size_t> material;
    TDF_Label label;
    TDF_Tool::Label(document_->GetData(), TCollection_AsciiString(entry.c_str()), label, false);
    Quantity_ColorRGBA colour;
    if (!label.IsNull() && SurfaceColour(colours_, label, colour)) {
      material = AddColour(colour, geometry_);
    }
    byEntry_.emplace(entry, material);
    return material;
  }

  // Refers to the caller's handle, which must outlive the reader.
  const Handle(TDocStd_Document) & document_;
  Handle(XCAFDoc_ColorTool) colours_;
  AssemblyGeometry& geometry_;
  std::map<std::string, std::optional<std::size_t>> byEntry_;
};

}  // namespace

FaceMaterials ReadXcafFaceMaterials(const Handle(XCAFDoc_ColorTool) & colours,
                                    const TDF_Label& part, AssemblyGeometry& geometry) {
  struct Coloured {
    TopoDS_Shape shape;
    Quantity_ColorRGBA colour;
    TopAbs_ShapeEnum kind;  // what it colours: faces, edges or vertices
  };
  // The edges that bound no face and the vertices that bound no edge, the only ones
  // drawn as lines and points: without any, curve colours are not read at all.
  TopTools_IndexedDataMapOfShapeListOfShape edgeFaces;
  TopTools_IndexedMapOfShape freeVertices;
  const TopoDS_Shape partShape = XCAFDoc_ShapeTool::GetShape(part);
  if (!partShape.IsNull()) {
    TopExp::MapShapesAndAncestors(partShape, TopAbs_EDGE, TopAbs_FACE, edgeFaces);
    freeVertices = FreeVertices(partShape);
  }
  bool freeEdges = false;
  for (Standard_Integer i = 1; i <= edgeFaces.Extent() && !freeEdges; ++i) {
    freeEdges = edgeFaces(i).IsEmpty();
  }
  // Points take the curve colour as lines do: what a CAD system draws them in.
  std::vector<TopAbs_ShapeEnum> drawnKinds;
  if (freeEdges) drawnKinds.push_back(TopAbs_EDGE);
  if (!freeVertices.IsEmpty()) drawnKinds.push_back(TopAbs_VERTEX);
  std::vector<Coloured> coloured;
  TDF_LabelSequence subShapes;
  XCAFDoc_ShapeTool::GetSubShapes(part, subShapes);
  for (Standard_Integer i = 1; i <= subShapes.Length(); ++i) {
    const TDF_Label& label = subShapes.Value(i);
    if (colours->IsVisible(label) == Standard_False) continue;
    const TopoDS_Shape shape = XCAFDoc_ShapeTool::GetShape(label);
    if (shape.IsNull()) continue;
    Coloured c{shape, {}, TopAbs_FACE};
    if (SurfaceColour(colours, label, c.colour)) coloured.push_back(c);
    if (!drawnKinds.empty() && CurveColour(colours, label, c.colour)) {
      for (TopAbs_ShapeEnum kind : drawnKinds) {
        c.kind = kind;
        coloured.push_back(c);
      }
    }
  }
  // The part's own curve colour, for the edges and vertices no sub-shape colours: a
  // wireframe part is often coloured so.
  Quantity_ColorRGBA wholeColour;
  const bool wholeColoured = !drawnKinds.empty() && CurveColour(colours, part, wholeColour);
  // The most specific first (a face before the shell or solid holding it), so that
  // each face keeps the first colour it is given; among equals the file's order.
  std::stable_sort(coloured.begin(), coloured.end(), [](const Coloured& a, const Coloured& b) {
    return a.shape.ShapeType() > b.shape.ShapeType();
  });
  if (wholeColoured) {
    for (TopAbs_ShapeEnum kind : drawnKinds) coloured.push_back({partShape, wholeColour, kind});
  }
  FaceMaterials faces;
  for (const Coloured& c : coloured) {
    std::optional<std::size_t> material;
    for (TopExp_Explorer face(c.shape, c.kind); face.More(); face.Next()) {
      if (faces.IsBound(face.Current())) continue;
      if (c.kind == TopAbs_EDGE) {
        const TopTools_ListOfShape* bounded = edgeFaces.Seek(face.Current());
        if (bounded == nullptr || !bounded->IsEmpty()) continue;
      } else if (c.kind == TopAbs_VERTEX && !freeVertices.Contains(face.Current())) {
        continue;
      }
      if (!material) material = AddColour(c.colour, geometry);
      faces.Bind(face.Current(), *material);
    }
  }
  return faces;
}

void ReadXcafMaterials(const Handle(TDocStd_Document) & document, const InstanceDescription& root,
                       AssemblyGeometry& geometry) {
  MaterialReader reader(document, geometry);
  reader.Read(root, std::nullopt, true);
}

}  // namespace zot::tool
