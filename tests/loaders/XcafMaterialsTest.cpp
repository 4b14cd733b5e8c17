// The colours of an XCAF document built here as the materials of its geometry: the
// part's own for every placement, a component's winning for the parts at and below
// it, the nearest component's over one further up; a part's coloured faces, shells
// and solids as material runs of its mesh, its loose vertices' curve colours as point
// runs. Includes Open CASCADE's headers and nothing of the platform's.
#include <gtest/gtest.h>

#include <BRepBuilderAPI_MakeVertex.hxx>
#include <BRepPrimAPI_MakeBox.hxx>
#include <BRep_Builder.hxx>
#include <Quantity_ColorRGBA.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <TopExp_Explorer.hxx>
#include <TopoDS_Compound.hxx>
#include <TopoDS_Vertex.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "XcafAssembly.h"

namespace zot::tool {
namespace {

// frame holds box.1 (coloured as an occurrence), box.2 (the box's own colour) and
// cell; cell (coloured as an occurrence of frame) holds box.3 (its own occurrence
// colour) and box.4 (cell's).
class XcafMaterialsTest : public ::testing::Test {
 protected:
  // One box shape is placed four times, so any difference in colour between the placements comes
  // from the components and never from the part.
  void SetUp() override {
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document_);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document_->Main());
    Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document_->Main());
    // Standard_False keeps the box a simple shape instead of having it taken for an assembly.
    const TDF_Label box = shapes->AddShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), Standard_False);
    TDataStd_Name::Set(box, "box");
    colours->SetColor(box, Quantity_ColorRGBA(1, 0, 0, 1), XCAFDoc_ColorSurf);
    // NewShape gives an empty label; the AddComponent calls below turn frame and cell into
    // assemblies. Their order is the order in which the test indexes the children.
    const TDF_Label frame = shapes->NewShape();
    TDataStd_Name::Set(frame, "frame");
    const TDF_Label cell = shapes->NewShape();
    TDataStd_Name::Set(cell, "cell");
    const TDF_Label first = shapes->AddComponent(frame, box, TopLoc_Location());
    colours->SetColor(first, Quantity_ColorRGBA(0, 1, 0, 1), XCAFDoc_ColorSurf);
    shapes->AddComponent(frame, box, TopLoc_Location());
    const TDF_Label cellInFrame = shapes->AddComponent(frame, cell, TopLoc_Location());
    // The one colour set as generic instead of surface, and the one with an alpha below 1: it
    // covers both the other colour type and blending.
    colours->SetColor(cellInFrame, Quantity_ColorRGBA(0, 0, 1, 0.5), XCAFDoc_ColorGen);
    const TDF_Label third = shapes->AddComponent(cell, box, TopLoc_Location());
    colours->SetColor(third, Quantity_ColorRGBA(1, 1, 0, 1), XCAFDoc_ColorSurf);
    shapes->AddComponent(cell, box, TopLoc_Location());
    // AddComponent leaves the compounds of the assemblies stale, and cell was still empty when it
    // went into frame. This rebuilds them once all the components are in place.
    shapes->UpdateAssemblies();
  }
  void TearDown() override { XCAFApp_Application::GetApplication()->Close(document_); }

  Handle(TDocStd_Document) document_;
};

TEST_F(XcafMaterialsTest, PartsTakeTheirOwnColourUnlessTheNearestColouredOccurrenceHasOne) {
  XcafSource source;
  source.fileName = "made.stp";
  auto described = DescribeXcafDocument(document_, source, LoadOptions{true});
  ASSERT_TRUE(described.ok()) << described.error();
  const LoadedAssembly& loaded = described.value();
  const AssemblyGeometry& geometry = loaded.geometry;
  // The document's free shapes hang below the description's root, so frame is the root's first
  // child and not the root itself.
  const InstanceDescription& frame = loaded.description.root.children.at(0);
  ASSERT_EQ(frame.children.size(), 3u);
  const InstanceDescription& cell = frame.children[2];
  ASSERT_EQ(cell.children.size(), 2u);

  // Resolves a part's colour as a user of the geometry would: an entry for this very occurrence
  // wins, else the entry of the part it shows, found by the id of its first representation. Both
  // maps lead to a key into materials. With neither entry there is no colour, which fails the
  // comparison below instead of throwing.
  const auto colourOf =
      [&](const InstanceDescription& part) -> std::optional<std::array<double, 4>> {
    auto occurrence = geometry.occurrenceMaterials.find(*part.identifier);
    if (occurrence != geometry.occurrenceMaterials.end()) {
      return geometry.materials.at(occurrence->second).baseColour;
    }
    auto own = geometry.partMaterials.find(*part.representation->front().id);
    if (own == geometry.partMaterials.end()) return std::nullopt;
    return geometry.materials.at(own->second).baseColour;
  };
  // box.1 has green of its own over the box's red; box.2 has no coloured component above it and
  // falls back to red. box.3 keeps its yellow although cell is blue, as its own component is
  // nearer. box.4 has none and takes cell's half transparent blue, not red.
  struct Case {
    const InstanceDescription& part;
    std::array<double, 4> colour;
  } cases[] = {{frame.children[0], {0, 1, 0, 1}},
               {frame.children[1], {1, 0, 0, 1}},
               {cell.children[0], {1, 1, 0, 1}},
               {cell.children[1], {0, 0, 1, 0.5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(*c.part.identifier);
    EXPECT_EQ(colourOf(c.part), c.colour);
  }
  // Green, red, yellow and translucent blue.
  ASSERT_EQ(geometry.materials.size(), 4u) << "one per colour";
  for (const SurfaceMaterial& material : geometry.materials) {
    EXPECT_EQ(material.metallic, 0);
    EXPECT_TRUE(material.doubleSided);
    // Only the blue with alpha 0.5 has to blend; the three with alpha 1 stay opaque.
    EXPECT_EQ(material.alphaMode, material.baseColour[3] < 1 ? SurfaceMaterial::AlphaMode::kBlend
                                                             : SurfaceMaterial::AlphaMode::kOpaque);
  }
  // The box is the only part with a colour of its own, so the first entry is its red: (1, 0, 0) is
  // named by the bytes FF, 00 and 00.
  EXPECT_EQ(geometry.materials.at(geometry.partMaterials.begin()->second).name, "#FF0000");
}

// The document is the same coloured one, so the empty collections are the effect of the option
// alone, and the description must still succeed.
TEST_F(XcafMaterialsTest, WithoutGeometryNoColourIsRead) {
  XcafSource source;
  source.fileName = "made.stp";
  auto described = DescribeXcafDocument(document_, source, LoadOptions{false});
  ASSERT_TRUE(described.ok()) << described.error();
  EXPECT_TRUE(described.value().geometry.materials.empty());
  EXPECT_TRUE(described.value().geometry.occurrenceMaterials.empty());
}

// The geometry of `document`, which is closed.
AssemblyGeometry GeometryOf(Handle(TDocStd_Document) & document) {
  XcafSource source;
  source.fileName = "made.stp";
  auto described = DescribeXcafDocument(document, source, LoadOptions{true});
  XCAFApp_Application::GetApplication()->Close(document);
  EXPECT_TRUE(described.ok()) << described.error();
  return described.ok() ? std::move(described.value().geometry) : AssemblyGeometry{};
}

// A part of two boxes: the first solid coloured red with one face green, the second
// with one face blue; the part itself grey. Each box face meshes as two triangles.
TEST(XcafSubShapeColours, FacesTakeTheirOwnColourOverTheirSolidsAndOthersThePartsLook) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const TopoDS_Shape first = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
  const TopoDS_Shape second = BRepPrimAPI_MakeBox(gp_Pnt(2, 0, 0), 1, 1, 1).Shape();
  TopoDS_Compound both;
  BRep_Builder builder;
  builder.MakeCompound(both);
  builder.Add(both, first);
  builder.Add(both, second);
  const TDF_Label part = shapes->AddShape(both, Standard_False);
  colours->SetColor(part, Quantity_ColorRGBA(0.5, 0.5, 0.5, 1), XCAFDoc_ColorSurf);
  const auto colourSub = [&](const TopoDS_Shape& sub, const Quantity_ColorRGBA& colour) {
    colours->SetColor(shapes->AddSubShape(part, sub), colour, XCAFDoc_ColorGen);
  };
  // The solid before its face, so that the face wins by being the more specific.
  colourSub(first, Quantity_ColorRGBA(1, 0, 0, 1));
  colourSub(TopExp_Explorer(first, TopAbs_FACE).Current(), Quantity_ColorRGBA(0, 1, 0, 1));
  colourSub(TopExp_Explorer(second, TopAbs_FACE).Current(), Quantity_ColorRGBA(0, 0, 1, 1));

  const AssemblyGeometry geometry = GeometryOf(document);
  ASSERT_EQ(geometry.meshes.size(), 1u);
  const TriangleMesh& mesh = geometry.meshes.begin()->second;
  std::map<std::optional<std::array<double, 4>>, std::size_t> triangles;
  std::size_t next = 0;
  for (const MaterialRun& run : mesh.runs) {
    EXPECT_EQ(run.first, next);
    next += run.count;
    std::optional<std::array<double, 4>> colour;
    if (run.material) colour = geometry.materials.at(*run.material).baseColour;
    EXPECT_EQ(triangles.count(colour), 0u) << "one run per look";
    triangles[colour] += run.count / 3;
  }
  EXPECT_EQ(next, mesh.indices.size());
  const std::map<std::optional<std::array<double, 4>>, std::size_t> expected = {
      {std::array<double, 4>{1, 0, 0, 1}, 10},
      {std::array<double, 4>{0, 1, 0, 1}, 2},
      {std::array<double, 4>{0, 0, 1, 1}, 2},
      {std::nullopt, 10}};
  EXPECT_EQ(triangles, expected);
  ASSERT_EQ(geometry.partMaterials.size(), 1u);
  EXPECT_EQ(geometry.materials.at(geometry.partMaterials.begin()->second).baseColour,
            (std::array<double, 4>{0.5, 0.5, 0.5, 1}));
}

// Without a coloured sub-shape the faces keep the shape's order and the mesh has no
// runs: it is all of the part's look.
TEST(XcafSubShapeColours, APartWithoutColouredSubShapesHasNoRuns) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
  const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
  const TDF_Label part = shapes->AddShape(box, Standard_False);
  colours->SetColor(part, Quantity_ColorRGBA(1, 0, 0, 1), XCAFDoc_ColorSurf);
  shapes->AddSubShape(part, TopExp_Explorer(box, TopAbs_FACE).Current());  // no colour
  const AssemblyGeometry geometry = GeometryOf(document);
  ASSERT_EQ(geometry.meshes.size(), 1u);
  EXPECT_EQ(geometry.meshes.begin()->second.indices.size(), 36u);
  EXPECT_TRUE(geometry.meshes.begin()->second.runs.empty());
  EXPECT_EQ(geometry.materials.size(), 1u);
}

// A part of loose vertices: `own` (its own curve colour, red), `held` in a
// sub-compound (green) and `inner` there too with its own colour (blue), `bare`
// (none); in one case with a box as well, one of whose corners is put in the compound
// too, which bounds edges and is no point. The part is grey, and in the case with the
// box also has a curve colour (yellow), which `bare` then takes; otherwise it takes
// the part's look (no material). Without faces the points carry no normals.
TEST(XcafSubShapeColours, VerticesThatBoundNoEdgeArePointsInTheirCurveColours) {
  using Colour = std::optional<std::array<double, 4>>;
  for (const bool withBox : {true, false}) {
    SCOPED_TRACE(withBox ? "with a box and the part's curve colour" : "points alone");
    const bool partCurveColour = withBox;
    Handle(TDocStd_Document) document;
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
    Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
    Handle(XCAFDoc_ColorTool) colours = XCAFDoc_DocumentTool::ColorTool(document->Main());
    const TopoDS_Shape box = BRepPrimAPI_MakeBox(1, 1, 1).Shape();
    const TopoDS_Vertex own = BRepBuilderAPI_MakeVertex(gp_Pnt(5, 0, 0));
    const TopoDS_Vertex held = BRepBuilderAPI_MakeVertex(gp_Pnt(6, 0, 0));
    const TopoDS_Vertex inner = BRepBuilderAPI_MakeVertex(gp_Pnt(7, 0, 0));
    const TopoDS_Vertex bare = BRepBuilderAPI_MakeVertex(gp_Pnt(8, 0, 0));
    BRep_Builder builder;
    TopoDS_Compound set, whole;
    builder.MakeCompound(set);
    builder.Add(set, held);
    builder.Add(set, inner);
    builder.MakeCompound(whole);
    for (const TopoDS_Shape& shape : {TopoDS_Shape(own), TopoDS_Shape(set), TopoDS_Shape(bare)}) {
      builder.Add(whole, shape);
    }
    if (withBox) {
      builder.Add(whole, box);
      builder.Add(whole, TopExp_Explorer(box, TopAbs_VERTEX).Current());
    }
    const TDF_Label part = shapes->AddShape(whole, Standard_False);
    colours->SetColor(part, Quantity_ColorRGBA(0.5, 0.5, 0.5, 1), XCAFDoc_ColorSurf);
    if (partCurveColour) {
      colours->SetColor(part, Quantity_ColorRGBA(1, 1, 0, 1), XCAFDoc_ColorCurv);
    }
    const auto colourSub = [&](const TopoDS_Shape& sub, const Quantity_ColorRGBA& colour) {
      colours->SetColor(shapes->AddSubShape(part, sub), colour, XCAFDoc_ColorCurv);
    };
    // The compound before the vertex in it, so that the vertex wins by being the
    // more specific.
    colourSub(set, Quantity_ColorRGBA(0, 1, 0, 1));
    colourSub(own, Quantity_ColorRGBA(1, 0, 0, 1));
    colourSub(inner, Quantity_ColorRGBA(0, 0, 1, 1));

    const AssemblyGeometry geometry = GeometryOf(document);
    ASSERT_EQ(geometry.meshes.size(), 1u);
    const TriangleMesh& mesh = geometry.meshes.begin()->second;
    EXPECT_EQ(mesh.indices.size(), withBox ? 36u : 0u) << "the box's triangles as before";
    EXPECT_TRUE(mesh.runs.empty());
    EXPECT_TRUE(mesh.lines.empty());
    EXPECT_EQ(mesh.normals.size(), withBox ? mesh.positions.size() : 0u);
    std::map<double, Colour> byX;  // each point's colour, by its x
    std::size_t next = 0;
    for (const MaterialRun& run : mesh.pointRuns) {
      EXPECT_EQ(run.first, next);
      next += run.count;
      Colour colour;
      if (run.material) colour = geometry.materials.at(*run.material).baseColour;
      for (std::size_t i = run.first; i < run.first + run.count; ++i) {
        byX[mesh.positions.at(3 * mesh.points.at(i))] = colour;
      }
    }
    EXPECT_EQ(next, mesh.points.size());
    const std::map<double, Colour> expected = {
        {5, std::array<double, 4>{1, 0, 0, 1}},
        {6, std::array<double, 4>{0, 1, 0, 1}},
        {7, std::array<double, 4>{0, 0, 1, 1}},
        {8, partCurveColour ? Colour(std::array<double, 4>{1, 1, 0, 1}) : std::nullopt}};
    EXPECT_EQ(mesh.points.size(), 4u);
    EXPECT_EQ(byX, expected);
  }
}

}  // namespace
}  // namespace zot::tool
