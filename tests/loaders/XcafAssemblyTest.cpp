// The XCAF mapping on documents built here with Open CASCADE's own tools: names,
// references, placements and visibility of components, and the bounds that keep a
// hostile document from exhausting the stack or memory. Includes Open CASCADE's
// headers and nothing of the platform's.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <BRepPrimAPI_MakeBox.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <cmath>
#include <string>

#include "XcafAssembly.h"

namespace zot::tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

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

  Handle(TDocStd_Document) document_;
  Handle(XCAFDoc_ShapeTool) shapes_;
  TDF_Label box_;
};

TEST_F(XcafAssemblyTest, ComponentsOfOneShapeAreRelatedInstancesPlacedByTheirLocations) {
  const TDF_Label top = shapes_->NewShape();
  TDataStd_Name::Set(top, "frame");
  gp_Trsf quarterTurn;
  quarterTurn.SetRotation(gp_Ax1(gp_Pnt(0, 0, 0), gp_Dir(0, 0, 1)), M_PI / 2);
  quarterTurn.SetTranslationPart(gp_Vec(10, 20, 30));
  shapes_->AddComponent(top, box_, TopLoc_Location(quarterTurn));
  const TDF_Label hidden = shapes_->AddComponent(top, box_, TopLoc_Location());
  XCAFDoc_DocumentTool::ColorTool(document_->Main())->SetVisibility(hidden, Standard_False);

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
  TDF_Label below = box_;
  for (int level = 0; level < kMaxInstanceDepth + 10; ++level) {
    const TDF_Label assembly = shapes_->NewShape();
    shapes_->AddComponent(assembly, below, TopLoc_Location());
    below = assembly;
  }
  auto described = Describe();
  ASSERT_FALSE(described.ok());
  EXPECT_THAT(described.error(), HasSubstr("nest deeper than 1000"));
}

// 24 levels of two components of the level below: 2^24 part occurrences from a
// document of 25 shapes. Refused before any instance is made.
TEST_F(XcafAssemblyTest, SharingThatExpandsBeyondTheBoundIsRefused) {
  TDF_Label below = box_;
  for (int level = 0; level < 24; ++level) {
    const TDF_Label assembly = shapes_->NewShape();
    shapes_->AddComponent(assembly, below, TopLoc_Location());
    shapes_->AddComponent(assembly, below, TopLoc_Location());
    below = assembly;
  }
  auto described = Describe();
  ASSERT_FALSE(described.ok());
  EXPECT_THAT(
      described.error(),
      HasSubstr("expand to more than " + std::to_string(kDefaultMaxStepInstances) + " instances"));
}

}  // namespace
}  // namespace zot::tool
