// The XCAF mapping on documents built here with Open CASCADE's own tools: names,
// references, placements and visibility of components, and the bounds that keep a
// hostile document from exhausting the stack or memory. Includes Open CASCADE's
// headers and nothing of the platform's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "XcafAssembly.h"
#include "XcafDocument.h"

namespace zot::tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

std::string EntryOf(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

class XcafAssemblyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document_);
    shapes_ = XCAFDoc_DocumentTool::ShapeTool(document_->Main());
    box_ = shapes_->AddShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), Standard_False);
    TDataStd_Name::Set(box_, "box");
  }
  void TearDown() override { XCAFApp_Application::GetApplication()->Close(document_); }

  Expected<LoadedAssembly, std::string> Describe(bool withGeometry = false) {
    shapes_->UpdateAssemblies();
    XcafSource source;
    source.fileName = "made.stp";
    LoadOptions options;
    options.withGeometry = withGeometry;
    return DescribeXcafDocument(document_, source, options);
  }
  // An assembly of two boxes, the first placed by `placed`, the second hidden.
  TDF_Label PlacedAndHidden(const gp_Trsf& placed, TDF_Label& hidden) {
    const TDF_Label top = shapes_->NewShape();
    shapes_->AddComponent(top, box_, TopLoc_Location(placed));
    hidden = shapes_->AddComponent(top, box_, TopLoc_Location());
    XCAFDoc_DocumentTool::ColorTool(document_->Main())->SetVisibility(hidden, Standard_False);
    return top;
  }
  // `levels` assemblies over the box, each of `width` components of the one below.
  static TDF_Label Stack(Handle(XCAFDoc_ShapeTool) & shapes, const TDF_Label& box, int levels,
                         int width) {
    TDF_Label below = box;
    for (int level = 0; level < levels; ++level) {
      const TDF_Label assembly = shapes->NewShape();
      for (int i = 0; i < width; ++i) shapes->AddComponent(assembly, below, TopLoc_Location());
      below = assembly;
    }
    return below;
  }
  // The load's check, keeping what it read for the XCAF host in *read. REQUIRES:
  // Describe() ran since the document last changed (it updates the assemblies).
  Expected<std::size_t, std::string> Check(std::shared_ptr<xcaf::ShapesRead>* read) {
    XcafSource source;
    source.fileName = "made.stp";
    return CheckXcafDocument(document_, source, LoadOptions{}, read);
  }

  Handle(TDocStd_Document) document_;
  Handle(XCAFDoc_ShapeTool) shapes_;
  TDF_Label box_;
};

TEST_F(XcafAssemblyTest, ComponentsOfOneShapeAreRelatedInstancesPlacedByTheirLocations) {
  gp_Trsf quarterTurn;
  quarterTurn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), M_PI / 2);
  quarterTurn.SetTranslationPart(gp_Vec(10, 20, 30));
  TDF_Label hidden;
  TDataStd_Name::Set(PlacedAndHidden(quarterTurn, hidden), "frame");

  auto described = Describe();
  ASSERT_TRUE(described.ok()) << described.error();
  const InstanceDescription& root = described.value().description.root;
  EXPECT_EQ(root.name, "made.stp");
  ASSERT_EQ(root.children.size(), 1u);
  const InstanceDescription& frame = root.children[0];
  EXPECT_EQ(frame.name, "frame");
  ASSERT_EQ(frame.children.size(), 2u);
  const InstanceDescription& turned = frame.children[0];
  const InstanceDescription& other = frame.children[1];
  EXPECT_EQ(turned.name, "box");
  EXPECT_EQ(other.name, "box.2");
  EXPECT_EQ(turned.reference, other.reference);
  EXPECT_NE(turned.identifier, other.identifier);
  EXPECT_THAT(*turned.identifier, ::testing::StartsWith(*frame.identifier + "/"));
  EXPECT_TRUE(turned.shown);
  EXPECT_FALSE(other.shown);
  ASSERT_TRUE(turned.representation.has_value());
  EXPECT_EQ((*turned.representation)[0].type, "ZOTPart");
  EXPECT_THAT(*(*turned.representation)[0].id, ::testing::StartsWith("made.stp#box@"));
  // The x axis turns to y: column 0 of the linear part is (0, 1, 0).
  const std::array<double, 12> expected = {0, 1, 0, -1, 0, 0, 0, 0, 1, 10, 20, 30};
  ASSERT_TRUE(turned.placement.has_value());
  for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR((*turned.placement)[k], expected[k], 1e-12);
}

// A part is named after its shape, whatever its components are called; one the
// document leaves unnamed has no name, and its legend shows the identifier.
TEST_F(XcafAssemblyTest, PartsAreNamedAfterTheirShapesNotTheirComponents) {
  // Without auto-naming, which would call it "SOLID".
  const Standard_Boolean autoNaming = XCAFDoc_ShapeTool::AutoNaming();
  XCAFDoc_ShapeTool::SetAutoNaming(Standard_False);
  const TDF_Label plain = shapes_->AddShape(BRepPrimAPI_MakeBox(3, 2, 1).Shape(), Standard_False);
  XCAFDoc_ShapeTool::SetAutoNaming(autoNaming);
  const TDF_Label top = shapes_->NewShape();
  TDataStd_Name::Set(shapes_->AddComponent(top, box_, TopLoc_Location()), "lid");
  shapes_->AddComponent(top, plain, TopLoc_Location());

  auto described = Describe(true);
  ASSERT_TRUE(described.ok()) << described.error();
  const AssemblyGeometry& geometry = described.value().geometry;
  EXPECT_EQ(geometry.meshes.size(), 2u);
  ASSERT_EQ(geometry.names.size(), 1u);
  EXPECT_THAT(geometry.names.begin()->first, ::testing::StartsWith("made.stp#box@"));
  EXPECT_EQ(geometry.names.begin()->second, "box");
  EXPECT_TRUE(Describe().value().geometry.names.empty());
}

TEST_F(XcafAssemblyTest, NestingDeeperThanTheBoundIsRefused) {
  Stack(shapes_, box_, kMaxInstanceDepth + 10, 1);
  auto described = Describe();
  ASSERT_FALSE(described.ok());
  EXPECT_THAT(described.error(), HasSubstr("nest deeper than 1000"));
}

// 24 levels of two components of the level below: 2^24 part occurrences from a
// document of 25 shapes. Refused before any instance is made.
TEST_F(XcafAssemblyTest, SharingThatExpandsBeyondTheBoundIsRefused) {
  Stack(shapes_, box_, 24, 2);
  auto described = Describe();
  ASSERT_FALSE(described.ok());
  EXPECT_THAT(
      described.error(),
      HasSubstr("expand to more than " + std::to_string(kDefaultMaxStepInstances) + " instances"));
}

// The check reads the components its own way: it refuses what describing refuses, with
// the same message, and counts the description's instances.
TEST_F(XcafAssemblyTest, TheCheckRefusesAndCountsAsDescribingDoes) {
  struct Case {
    const char* what;
    std::function<void(Handle(XCAFDoc_ShapeTool)&, const TDF_Label& box)> build;
  };
  const Case cases[] = {
      {"accepted, shared and hidden",
       [this](Handle(XCAFDoc_ShapeTool) & shapes, const TDF_Label& box) {
         const TDF_Label pair = Stack(shapes, box, 1, 2);
         const TDF_Label hidden = shapes->AddComponent(pair, box, TopLoc_Location());
         XCAFDoc_DocumentTool::ColorTool(document_->Main())->SetVisibility(hidden, false);
         const TDF_Label top = shapes->NewShape();
         shapes->AddComponent(top, pair, TopLoc_Location());
         shapes->AddComponent(top, pair, TopLoc_Location());
       }},
      {"too deep", [](Handle(XCAFDoc_ShapeTool) & shapes,
                      const TDF_Label& box) { Stack(shapes, box, kMaxInstanceDepth + 10, 1); }},
      {"expanding too far",
       [](Handle(XCAFDoc_ShapeTool) & shapes, const TDF_Label& box) { Stack(shapes, box, 24, 2); }},
      {"placed beyond double",
       [](Handle(XCAFDoc_ShapeTool) & shapes, const TDF_Label& box) {
         gp_Trsf far;
         far.SetTranslation(gp_Vec(std::numeric_limits<double>::infinity(), 0, 0));
         const TDF_Label top = shapes->NewShape();
         shapes->AddComponent(top, box, TopLoc_Location());
         shapes->AddComponent(top, box, TopLoc_Location(far));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    c.build(shapes_, box_);
    auto described = Describe();
    std::shared_ptr<xcaf::ShapesRead> read;
    auto checked = Check(&read);
    ASSERT_EQ(checked.ok(), described.ok());
    if (!described.ok()) {
      EXPECT_EQ(checked.error(), described.error());
      continue;
    }
    std::size_t instances = 0;
    std::function<void(const InstanceDescription&)> count = [&](const InstanceDescription& i) {
      ++instances;
      for (const InstanceDescription& child : i.children) count(child);
    };
    count(described.value().description.root);
    EXPECT_EQ(checked.value(), instances);
    EXPECT_NE(read, nullptr);
  }
}

// What the check leaves for the XCAF host: every shape met, with the labels and the
// visibility the description gives its instances.
TEST_F(XcafAssemblyTest, TheCheckLeavesTheLabelsItReadAsTheDescriptionHasThem) {
  gp_Trsf moved;
  moved.SetTranslation(gp_Vec(1, 2, 3));
  TDF_Label hidden;
  PlacedAndHidden(moved, hidden);
  auto described = Describe();
  ASSERT_TRUE(described.ok()) << described.error();
  std::shared_ptr<xcaf::ShapesRead> read;
  ASSERT_TRUE(Check(&read).ok());
  ASSERT_NE(read, nullptr);

  const InstanceDescription& frame = described.value().description.root.children.at(0);
  ASSERT_EQ(read->top.size(), 1u);
  EXPECT_EQ(EntryOf(read->top[0].label), *frame.identifier);
  EXPECT_TRUE(read->top[0].shown);
  const xcaf::ReadShape& assembly = read->shapes.at(read->top[0].shape);
  EXPECT_TRUE(assembly.assembly);
  EXPECT_TRUE(assembly.componentsRead);
  EXPECT_EQ(assembly.entry, frame.reference);
  ASSERT_EQ(assembly.components.size(), frame.children.size());
  for (std::size_t i = 0; i < frame.children.size(); ++i) {
    SCOPED_TRACE(i);
    const xcaf::ReadComponent& component = assembly.components[i];
    const InstanceDescription& child = frame.children[i];
    EXPECT_EQ(*frame.identifier + "/" + EntryOf(component.label), *child.identifier);
    EXPECT_EQ(component.label == hidden, i == 1);
    EXPECT_EQ(component.shown, child.shown);
    const xcaf::ReadShape& part = read->shapes.at(component.shape);
    EXPECT_EQ(part.entry, child.reference);
    EXPECT_EQ(part.name, "box");
    EXPECT_FALSE(part.assembly);
  }
}

}  // namespace
}  // namespace zot::tool
