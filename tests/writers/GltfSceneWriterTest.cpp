// The glTF scene writer: read back with tinygltf, checked against the platform's own
// transformation and by the Khronos validator.
#include "GltfSceneWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "WriterTestSupport.h"
#include "ZOTMathTransformation.h"

namespace zot::writers {
namespace {

using namespace support;
using ::testing::HasSubstr;

std::string Written(const ExportScene& scene, GltfContainer container) {
  auto written = WriteGltfScene(scene, container);
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
  return written.ok() ? written.value() : std::string();
}

// The node's matrix applied to `point`; an absent matrix is the identity.
std::array<double, 3> ApplyNodeMatrix(const tinygltf::Node& node, const double point[3]) {
  if (node.matrix.empty()) return {point[0], point[1], point[2]};
  const std::vector<double>& m = node.matrix;
  std::array<double, 3> out{};
  for (int row = 0; row < 3; ++row) {
    out[row] = m[row] * point[0] + m[4 + row] * point[1] + m[8 + row] * point[2] + m[12 + row];
  }
  return out;
}

template <typename T>
std::vector<T> AccessorData(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors[index];
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  const std::size_t components = accessor.type == TINYGLTF_TYPE_VEC3 ? 3 : 1;
  std::vector<T> data(accessor.count * components);
  std::memcpy(data.data(),
              model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset,
              data.size() * sizeof(T));
  return data;
}

}  // namespace

void PrintTo(GltfContainer container, std::ostream* out) {
  *out << (container == GltfContainer::kBinary ? "glb" : "gltf");
}

namespace {

class GltfSceneWriterTest : public ::testing::TestWithParam<GltfContainer> {};

TEST_P(GltfSceneWriterTest, OneRootWithOneNodePerEntryInEntryOrder) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.scenes.size(), 1u);
  EXPECT_EQ(model.defaultScene, 0);
  EXPECT_EQ(model.scenes[0].nodes, std::vector<int>{0});
  ASSERT_EQ(model.nodes.size(), e.decoded.entries.size() + 1);
  EXPECT_EQ(model.nodes[0].children, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(model.nodes[0].matrix.empty()) << "the root adds no transformation";
  for (std::size_t i = 0; i < e.decoded.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const tinygltf::Value& numbers = model.nodes[i + 1].extras.Get("nodeNumbers");
    ASSERT_EQ(numbers.ArrayLen(), e.decoded.entries[i].node_numbers.size());
    for (std::size_t k = 0; k < numbers.ArrayLen(); ++k) {
      EXPECT_EQ(numbers.Get(static_cast<int>(k)).GetNumberAsInt(),
                e.decoded.entries[i].node_numbers[k]);
    }
  }
}

TEST_P(GltfSceneWriterTest, NodeMatrixMovesPointsAsThePlacementDoes) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), e.decoded.entries.size() + 1);
  const double points[][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1.5, -2, 3}};
  for (std::size_t i = 0; i < e.decoded.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const ZOTMathTransformation placement(e.decoded.entries[i].placement.data());
    for (const auto& point : points) {
      double expected[3];
      placement.Apply(point, expected);
      const std::array<double, 3> actual = ApplyNodeMatrix(model.nodes[i + 1], point);
      for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(actual[k], expected[k]);
    }
  }
  // The quarter turn about z with its translation, written out: column-major, the
  // translation in the last column.
  EXPECT_EQ(model.nodes[1].matrix,
            (std::vector<double>{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}));
  EXPECT_TRUE(model.nodes[3].matrix.empty()) << "an identity placement is glTF's default";
}

TEST_P(GltfSceneWriterTest, EntriesOfOnePartShareItsMeshAndPartsWithoutGeometryHaveNone) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  EXPECT_EQ(model.meshes.size(), 2u);
  const int bolt = model.nodes[1].mesh;
  EXPECT_GE(bolt, 0);
  EXPECT_EQ(model.nodes[2].mesh, bolt);
  EXPECT_EQ(model.nodes[4].mesh, bolt);
  EXPECT_GE(model.nodes[3].mesh, 0);
  EXPECT_NE(model.nodes[3].mesh, bolt);
  EXPECT_EQ(model.nodes[5].mesh, -1) << "label has no geometry";
}

// A viewer lists meshes and materials by name: the part's name where the source
// gives one, else its identifier, as the picture's legend does.
TEST_P(GltfSceneWriterTest, MeshesAndMaterialsAreNamedAsTheLegendNamesTheirParts) {
  SyntheticExport e = ThreePartExport();
  e.geometry.names["bolt"] = "M6 bolt";
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  struct Case {
    int node;
    const char* name;
  } cases[] = {{1, "M6 bolt"}, {3, "\"plate\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(model.nodes[c.node].mesh, 0);
    const tinygltf::Mesh& mesh = model.meshes[model.nodes[c.node].mesh];
    EXPECT_EQ(mesh.name, c.name);
    EXPECT_EQ(model.materials.at(mesh.primitives.at(0).material).name, c.name);
  }
}

TEST_P(GltfSceneWriterTest, MeshKeepsPositionsIndicesAndUnitNormals) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  struct Case {
    int node;
    const tool::TriangleMesh& source;
  } cases[] = {{1, e.geometry.meshes.at("bolt")}, {3, e.geometry.meshes.at("plate")}};
  for (const Case& c : cases) {
    SCOPED_TRACE("node " + std::to_string(c.node));
    ASSERT_GE(model.nodes[c.node].mesh, 0);
    const tinygltf::Primitive& primitive = model.meshes[model.nodes[c.node].mesh].primitives.at(0);
    EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
    EXPECT_EQ(AccessorData<float>(model, primitive.attributes.at("POSITION")), c.source.positions);
    EXPECT_EQ(AccessorData<std::uint32_t>(model, primitive.indices), c.source.indices);
    EXPECT_EQ(primitive.attributes.count("NORMAL"), c.source.normals.empty() ? 0u : 1u);
    if (!c.source.normals.empty()) {
      std::vector<float> normals = AccessorData<float>(model, primitive.attributes.at("NORMAL"));
      ASSERT_EQ(normals.size(), c.source.normals.size());
      for (std::size_t k = 0; k < normals.size(); ++k) {
        EXPECT_NEAR(normals[k], c.source.normals[k], 1e-6);
      }
    }
  }
}

TEST_P(GltfSceneWriterTest, NodesCarryTheNamePathAndTheEntrysTagAndIdentifier) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  // Node 4 has no name: its number stands in.
  EXPECT_EQ(model.nodes[1].name, "Bolt.1 > 4 > Rig");
  EXPECT_EQ(model.nodes[3].name, "Plate > Rig");
  EXPECT_EQ(model.nodes[1].extras.Get("tag").Get<std::string>(), "FILE");
  EXPECT_EQ(model.nodes[1].extras.Get("documentIdentifier").Get<std::string>(), "bolt");
  EXPECT_EQ(model.nodes[5].extras.Get("tag").Get<std::string>(), "PART");
  EXPECT_EQ(model.nodes[0].extras.Get("lengthUnit").Get<std::string>(), "mm");
}

TEST_P(GltfSceneWriterTest, WithoutNamesNodesAreNamedByTheirNumbers) {
  SyntheticExport e = ThreePartExport();
  e.names.clear();
  e.geometry = {};
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  EXPECT_EQ(model.nodes[1].name, "1 > 4 > 7");
  EXPECT_TRUE(model.meshes.empty());
  EXPECT_TRUE(model.buffers.empty()) << "glTF allows no empty buffer";
  EXPECT_FALSE(model.nodes[0].extras.Has("lengthUnit")) << "no unit is named";
}

TEST_P(GltfSceneWriterTest, IdentifierBytesThatAreNoTextAreKeptAsHex) {
  SyntheticExport e = ThreePartExport();
  e.decoded.entries[0].identifier = std::string("b\xff\x01t", 4);
  e.decoded.entries[0].tag = std::string("\x00\x01\x02\x03", 4);
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  EXPECT_EQ(model.nodes[1].extras.Get("documentIdentifierHex").Get<std::string>(), "62ff0174");
  EXPECT_EQ(model.nodes[1].extras.Get("tagHex").Get<std::string>(), "00010203");
  EXPECT_FALSE(model.nodes[1].extras.Has("documentIdentifier"));
}

TEST_P(GltfSceneWriterTest, PlacementsThatNoNodeMatrixCanHoldAreRefusedNamingTheEntry) {
  struct Case {
    const char* what;
    Placement placement;
    const char* says;
  } cases[] = {
      {"shear", MakePlacement({1, 0, 0, 0.5, 1, 0, 0, 0, 1}, {0, 0, 0}), "not at right angles"},
      {"flattened", MakePlacement({1, 0, 0, 0, 1, 0, 0, 0, 0}, {0, 0, 0}), "no length"},
      {"beyond float", MakePlacement(kUnturned, {1e39, 0, 0}), "single precision"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    e.decoded.entries[2].placement = c.placement;
    auto written = WriteGltfScene(SceneOf(e), GetParam());
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error().message, HasSubstr("entry 3 (Plate > Rig)"));
    EXPECT_THAT(written.error().message, HasSubstr(c.says));
  }
}

TEST_P(GltfSceneWriterTest, NormalsWithoutDirectionAreLeftOutForTheViewerToDerive) {
  SyntheticExport e = ThreePartExport();
  e.geometry.meshes["bolt"].normals[3] = 0;
  e.geometry.meshes["bolt"].normals[4] = 0;
  e.geometry.meshes["bolt"].normals[5] = 0;
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 6u);
  EXPECT_EQ(model.meshes[model.nodes[1].mesh].primitives.at(0).attributes.count("NORMAL"), 0u);
}

// Every kind of scene the writer makes, in both containers, passes the Khronos
// validator without an error.
TEST_P(GltfSceneWriterTest, EverySceneKindPassesTheKhronosValidator) {
  if (auto missing = GltfValidatorMissing()) GTEST_SKIP() << *missing;
  struct Case {
    const char* what;
    void (*change)(SyntheticExport&);
  } cases[] = {
      {"three parts, two with meshes", [](SyntheticExport&) {}},
      {"no geometry", [](SyntheticExport& e) { e.geometry = {}; }},
      {"no entries", [](SyntheticExport& e) { e.decoded.entries.clear(); }},
      {"identifier and name that are no text",
       [](SyntheticExport& e) {
         e.decoded.entries[0].identifier = "b\xff";
         e.names[1] = "Bolt\x01\xc3";
       }},
      {"normals left out",
       [](SyntheticExport& e) { e.geometry.meshes["bolt"].normals.assign(12, 0); }},
  };
  const fs::path dir = fs::temp_directory_path() / ("zot-gltf-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    c.change(e);
    const fs::path file = dir / (GetParam() == GltfContainer::kBinary ? "scene.glb" : "scene.gltf");
    WriteFile(file, Written(SceneOf(e), GetParam()));
    ProcessOutcome verdict = ValidateGltf(file);
    EXPECT_EQ(verdict.status, 0) << verdict.out;
  }
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(BothContainers, GltfSceneWriterTest,
                         ::testing::Values(GltfContainer::kText, GltfContainer::kBinary),
                         [](const ::testing::TestParamInfo<GltfContainer>& info) {
                           return info.param == GltfContainer::kBinary ? "Glb" : "Gltf";
                         });

TEST(ExportScene, MalformedGeometryIsRefusedNamingThePart) {
  struct Case {
    const char* what;
    void (*change)(tool::TriangleMesh&);
    const char* says;
  } cases[] = {
      {"index past the vertices", [](tool::TriangleMesh& m) { m.indices[4] = 4; },
       "index 4 is 4, past the 4 vertices"},
      {"position count", [](tool::TriangleMesh& m) { m.positions.pop_back(); }, "position count"},
      {"index count", [](tool::TriangleMesh& m) { m.indices.pop_back(); }, "index count"},
      {"normals for other vertices", [](tool::TriangleMesh& m) { m.normals.resize(9); },
       "3 normals for 4 vertices"},
      {"position not finite",
       [](tool::TriangleMesh& m) { m.positions[2] = std::numeric_limits<float>::quiet_NaN(); },
       "position is not finite"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    c.change(e.geometry.meshes["bolt"]);
    auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry);
    ASSERT_FALSE(scene.ok());
    EXPECT_THAT(scene.error().message, HasSubstr("the mesh of \"bolt\""));
    EXPECT_THAT(scene.error().message, HasSubstr(c.says));
  }
}

TEST(ExportScene, PlacementThatIsNotFiniteIsRefusedNamingTheEntry) {
  SyntheticExport e = ThreePartExport();
  e.decoded.entries[3].placement[10] = std::numeric_limits<double>::infinity();
  auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry);
  ASSERT_FALSE(scene.ok());
  EXPECT_THAT(scene.error().message, HasSubstr("entry 4"));
}

TEST(ExportScene, MeshWithoutTrianglesCountsAsNone) {
  SyntheticExport e = ThreePartExport();
  e.geometry.meshes["plate"].indices.clear();
  ExportScene scene = SceneOf(e);
  ASSERT_EQ(scene.parts.size(), 3u);
  EXPECT_NE(scene.parts[0].mesh, nullptr);
  EXPECT_EQ(scene.parts[1].mesh, nullptr);
  EXPECT_EQ(scene.parts[0].entries, (std::vector<std::size_t>{0, 1, 3}));
}

}  // namespace
}  // namespace zot::writers
