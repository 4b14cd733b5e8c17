// zotprs export --format gltf, glb and svg on real assemblies nobody here wrote,
// fetched by scripts/fetch-test-data.sh (TestData.h): the CAx-IF AS1 STEP assembly,
// whose parts the STEP importer triangulates, and the Khronos 2CylinderEngine, whose
// meshes the glTF importer reads. Each run is a process of its own, so that two runs
// of one export number their nodes alike.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "AssemblyLoader.h"
#include "TestData.h"
#include "WriterTestSupport.h"
#include "XcafExplorer.h"

namespace zot::writers {
namespace {

using namespace support;
using tool::testing::Decode;

// Files besides TestData.h's: AS1 as Pro/Engineer wrote it in AP203 (half of its
// entries wireframe-only parts, without a triangle); the asset generator's points and
// lines meshes (Mesh_PrimitiveMode 00 and 08), which hold no triangle; and the WebXR
// Oculus Touch controller, whose root is scaled unevenly (0.9994, 0.9994, 1) above
// rotated parts, so that its composed placements are sheared.
constexpr const char* kAs1Wireframe = "cax-if/as1_pe_203.stp";
constexpr const char* kPoints =
    "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_00.gltf";
constexpr const char* kLines =
    "glTF2/glTF-Asset-Generator/Mesh_PrimitiveMode/Mesh_PrimitiveMode_08.gltf";
constexpr const char* kController = "webxr/oculus-touch-v2/right.glb";

struct RealFile {
  const char* path;        // under the test data
  std::size_t entries;     // of its export
  std::size_t partsDrawn;  // documents with a mesh
  Matrix4 conversion;      // what the scene's root does: STEP is in millimetres, z up
};

// AS1: 18 part occurrences of 5 parts (nut, rod, bolt, l-bracket, plate), every one
// with a shape. The engine: 67 mesh nodes sharing 29 meshes.
const RealFile kRealFiles[] = {{testdata::kAs1, 18, 5, kMillimetresZUp},
                               {testdata::kEngine, 67, 29, kNoConversion}};

class RealAssemblyDrawingTest : public tool::testing::ZotprsTest {
 protected:
  // The bytes zotprs writes for `args` with --output FILE.
  std::string Written(std::vector<std::string> args, const std::string& file) {
    args.insert(args.end(), {"--output", (dir_ / file).string()});
    const tool::testing::Outcome run = Tool(args);
    EXPECT_EQ(run.status, tool::kExitOk) << run.err;
    EXPECT_EQ(run.err, "");
    return ReadFile(dir_ / file);
  }

  reader::DecodedExport RawExport(const fs::path& file) {
    return Decode(Written({"export", file.string(), "--format", "raw"}, "export.bin"));
  }
};

// Every entry's node ends where the conversion takes its placement, and exactly the
// entries whose document the importer gives a mesh carry one, shared by all entries
// of that part.
TEST_F(RealAssemblyDrawingTest, NodesArePlacedAsTheEntriesAndCarryTheirPartsMeshes) {
  for (const RealFile& real : kRealFiles) {
    SCOPED_TRACE(real.path);
    const fs::path path = testdata::Path(real.path);
    ZOT_SKIP_WITHOUT(path);
    const reader::DecodedExport decoded = RawExport(path);
    ASSERT_EQ(decoded.entries.size(), real.entries);
    auto loaded = tool::LoadAssembly(path.string(), {}, tool::LoadOptions{true});
    ASSERT_TRUE(loaded.ok()) << loaded.error().ToString();
    const tool::AssemblyGeometry& geometry = loaded.value().geometry;

    const tinygltf::Model model =
        LoadGltf(Written({"export", path.string(), "--format", "glb"}, "export.glb"));
    ExpectNodesAreTheEntries(model, decoded, real.conversion);
    std::size_t withMesh = 0;
    std::map<std::string, int> meshOf;
    for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i + 1));
      const reader::ExportEntry& entry = decoded.entries[i];
      const int index = EntryNode(model, entry);
      ASSERT_GE(index, 0);
      const tinygltf::Node& node = model.nodes[index];
      auto mesh = geometry.meshes.find(entry.identifier);
      const bool hasGeometry = mesh != geometry.meshes.end() && !mesh->second.indices.empty();
      EXPECT_EQ(node.mesh >= 0, hasGeometry);
      if (node.mesh < 0 || !hasGeometry) continue;
      ++withMesh;
      auto [known, added] = meshOf.emplace(entry.identifier, node.mesh);
      EXPECT_EQ(known->second, node.mesh) << "one mesh per part";
      if (added) {
        std::size_t indices = 0;
        for (const tinygltf::Primitive& primitive : model.meshes[node.mesh].primitives) {
          indices += model.accessors[primitive.indices].count;
        }
        EXPECT_EQ(indices, mesh->second.indices.size());
      }
    }
    EXPECT_EQ(withMesh, real.entries) << "every part of both files has a shape";
    EXPECT_EQ(model.meshes.size(), real.partsDrawn);
  }
}

// The scene's nodes are the export's tree: as many, as deep, each below the node the
// entries' paths put it under. AS1's export has 29 nodes on 5 levels.
TEST_F(RealAssemblyDrawingTest, SceneNodesAreTheExportsTree) {
  struct Case {
    const char* path;
    std::size_t nodes;
    int depth;
  } cases[] = {{testdata::kAs1, 29, 5}, {testdata::kEngine, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = testdata::Path(c.path);
    ZOT_SKIP_WITHOUT(path);
    const reader::DecodedExport decoded = RawExport(path);
    std::map<int, int> parentOf;  // by node number, from the entries' paths
    std::size_t longest = 0;
    for (const reader::ExportEntry& entry : decoded.entries) {
      longest = std::max(longest, entry.node_numbers.size());
      for (std::size_t k = 0; k + 1 < entry.node_numbers.size(); ++k) {
        parentOf[entry.node_numbers[k]] = entry.node_numbers[k + 1];
      }
    }
    const std::size_t treeNodes = parentOf.size() + 1;
    if (c.nodes != 0) {
      EXPECT_EQ(treeNodes, c.nodes);
      EXPECT_EQ(static_cast<int>(longest), c.depth);
    }
    const tinygltf::Model model =
        LoadGltf(Written({"export", path.string(), "--format", "glb"}, "export.glb"));
    const std::vector<PlacedNode> placed = SceneNodes(model);
    EXPECT_EQ(placed.size(), treeNodes);
    EXPECT_EQ(model.nodes.size(), treeNodes);
    int depth = 0;
    for (const PlacedNode& node : placed) depth = std::max(depth, node.depth);
    EXPECT_EQ(depth, static_cast<int>(longest));
    const auto numberOf = [&](int node) {
      return model.nodes[node].extras.Get("nodeNumber").GetNumberAsInt();
    };
    for (std::size_t n = 0; n < model.nodes.size(); ++n) {
      for (int child : model.nodes[n].children) {
        EXPECT_EQ(parentOf[numberOf(child)], numberOf(static_cast<int>(n)))
            << model.nodes[child].name;
      }
    }
  }
  const fs::path as1 = testdata::Path(testdata::kAs1);
  const tinygltf::Model model =
      LoadGltf(Written({"export", as1.string(), "--format", "glb"}, "export.glb"));
  ASSERT_FALSE(model.nodes.empty());
  EXPECT_EQ(model.nodes[0].name, "as1-oc-214.stp");
  EXPECT_EQ(model.nodes[1].name, "as1");
}

// AS1 is 200 x 150 x 84 millimetres with z up (the plate lies in x and y, the
// brackets stand on it): its world bounds, from every vertex of every mesh node of
// the written file, are 0.2 x 0.084 x 0.15 metres, the height along y.
TEST_F(RealAssemblyDrawingTest, As1WorldBoundsAreInMetresWithTheHeightAlongY) {
  const fs::path path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  const tinygltf::Model model =
      LoadGltf(Written({"export", path.string(), "--format", "glb"}, "export.glb"));
  std::array<double, 3> low{1e300, 1e300, 1e300}, high{-1e300, -1e300, -1e300};
  for (const PlacedNode& placed : SceneNodes(model)) {
    const tinygltf::Node& node = model.nodes[placed.node];
    if (node.mesh < 0) continue;
    for (const tinygltf::Primitive& primitive : model.meshes[node.mesh].primitives) {
      const std::vector<float> xyz = AccessorFloats(model, primitive.attributes.at("POSITION"));
      for (std::size_t v = 0; v + 2 < xyz.size(); v += 3) {
        const Matrix4& m = placed.world;
        for (int row = 0; row < 3; ++row) {
          const double at =
              m[row] * xyz[v] + m[4 + row] * xyz[v + 1] + m[8 + row] * xyz[v + 2] + m[12 + row];
          low[row] = std::min(low[row], at);
          high[row] = std::max(high[row], at);
        }
      }
    }
  }
  const std::array<double, 3> size = {high[0] - low[0], high[1] - low[1], high[2] - low[2]};
  EXPECT_NEAR(size[0], 0.200, 1e-6);
  EXPECT_NEAR(size[1], 0.084, 1e-6) << "the height is along y";
  EXPECT_NEAR(size[2], 0.150, 1e-6);
  EXPECT_NEAR(low[1], -0.004, 1e-6) << "the plate's underside, 4 mm below the origin";
}

// Each AS1 part is drawn in the colour its STEP file gives it, as Open CASCADE's own
// document explorer composes it for the occurrence (linear RGB, as glTF's factors
// are), found by the owner's instance identifier in the export's node table.
TEST_F(RealAssemblyDrawingTest, As1PartsHaveTheirXcafColours) {
  const fs::path path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  std::map<std::string, testsupport::ExploredNode> explored;
  for (const testsupport::ExploredNode& node : testsupport::ExploreStep(path.string())) {
    explored.emplace(node.pathId, node);
  }
  const reader::DecodedExport decoded = RawExport(path);
  const tinygltf::Model model =
      LoadGltf(Written({"export", path.string(), "--format", "glb"}, "export.glb"));
  ASSERT_EQ(decoded.entries.size(), 18u);
  std::set<std::vector<double>> colours;
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const reader::ExportEntry& entry = decoded.entries[i];
    const auto& record = decoded.nodes.at(entry.node_numbers.front() - 1).record;
    ASSERT_TRUE(record.has_value());
    const std::string id(record->identifier.begin(), record->identifier.end());
    ASSERT_EQ(explored.count(id), 1u) << id;
    const testsupport::ExploredNode& source = explored[id];
    ASSERT_TRUE(source.coloured) << "every AS1 part is coloured";
    const int node = EntryNode(model, entry);
    ASSERT_GE(node, 0);
    ASSERT_GE(model.nodes[node].mesh, 0);
    for (const tinygltf::Primitive& primitive : model.meshes[model.nodes[node].mesh].primitives) {
      const tinygltf::Material& material = model.materials.at(primitive.material);
      const std::vector<double> expected(source.colour.begin(), source.colour.end());
      EXPECT_EQ(material.pbrMetallicRoughness.baseColorFactor, expected);
      EXPECT_FALSE(material.extras.Has("palette"));
      colours.insert(expected);
    }
  }
  EXPECT_EQ(colours.size(), 5u) << "five parts, five colours";
}

// The controller's composed placements are sheared, which no node holds, but its own
// tree holds them: written, every mesh node's world matrix (computed here from the
// written nodes' matrices) is the source's (computed from its translations,
// rotations and scales), in the source's order.
TEST_F(RealAssemblyDrawingTest, ControllerWithAnUnevenlyScaledRootWritesAsTheSourcePlacesIt) {
  const fs::path path = testdata::Path(kController);
  ZOT_SKIP_WITHOUT(path);
  const tinygltf::Model source = LoadGltf(ReadFile(path));
  std::vector<Matrix4> expected;
  for (const PlacedNode& placed : SceneNodes(source)) {
    if (source.nodes[placed.node].mesh >= 0) expected.push_back(placed.world);
  }
  ASSERT_FALSE(expected.empty());
  for (const char* format : {"gltf", "glb"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("controller.") + format;
    const tinygltf::Model model =
        LoadGltf(Written({"export", path.string(), "--format", format}, file));
    std::vector<Matrix4> actual;
    for (const PlacedNode& placed : SceneNodes(model)) {
      if (model.nodes[placed.node].extras.Has("tag")) actual.push_back(placed.world);
    }
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      SCOPED_TRACE("mesh node " + std::to_string(i));
      ExpectMatricesNear(actual[i], expected[i]);
    }
  }
}

// The engine's parts are drawn in its own materials: every primitive of every mesh
// node, in the source's order, has the source primitive's base colour, metallic and
// roughness factors, alpha mode and sidedness, and no palette colour is left.
TEST_F(RealAssemblyDrawingTest, EngineKeepsItsMaterials) {
  const fs::path path = testdata::Path(testdata::kEngine);
  ZOT_SKIP_WITHOUT(path);
  const tinygltf::Model source = LoadGltf(ReadFile(path));
  const tinygltf::Model model =
      LoadGltf(Written({"export", path.string(), "--format", "glb"}, "export.glb"));
  const auto materials = [](const tinygltf::Model& m, bool entriesOnly) {
    std::vector<const tinygltf::Material*> found;
    for (const PlacedNode& placed : SceneNodes(m)) {
      const tinygltf::Node& node = m.nodes[placed.node];
      if (node.mesh < 0 || (entriesOnly && !node.extras.Has("tag"))) continue;
      for (const tinygltf::Primitive& primitive : m.meshes[node.mesh].primitives) {
        found.push_back(primitive.material < 0 ? nullptr : &m.materials.at(primitive.material));
      }
    }
    return found;
  };
  const std::vector<const tinygltf::Material*> expected = materials(source, false);
  const std::vector<const tinygltf::Material*> actual = materials(model, true);
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    SCOPED_TRACE("primitive " + std::to_string(i));
    ASSERT_NE(expected[i], nullptr) << "every primitive of the engine has a material";
    EXPECT_EQ(actual[i]->name, expected[i]->name);
    EXPECT_EQ(actual[i]->pbrMetallicRoughness.baseColorFactor,
              expected[i]->pbrMetallicRoughness.baseColorFactor);
    EXPECT_EQ(actual[i]->pbrMetallicRoughness.metallicFactor,
              expected[i]->pbrMetallicRoughness.metallicFactor);
    EXPECT_EQ(actual[i]->pbrMetallicRoughness.roughnessFactor,
              expected[i]->pbrMetallicRoughness.roughnessFactor);
    EXPECT_EQ(actual[i]->alphaMode, expected[i]->alphaMode);
    EXPECT_EQ(actual[i]->doubleSided, expected[i]->doubleSided);
    EXPECT_FALSE(actual[i]->extras.Has("palette"));
  }
}

// The bytes of a buffer view.
std::string ViewBytes(const tinygltf::Model& model, int index) {
  const tinygltf::BufferView& view = model.bufferViews.at(index);
  const auto* at = model.buffers.at(view.buffer).data.data() + view.byteOffset;
  return std::string(reinterpret_cast<const char*>(at), view.byteLength);
}

// The controller keeps its textures: the written images are the source's, byte for
// byte, and every mesh node's primitive samples the base colour and metallic-roughness
// textures with the source primitive's texture coordinates.
TEST_F(RealAssemblyDrawingTest, ControllerKeepsItsTexturesAndTextureCoordinates) {
  const fs::path path = testdata::Path(kController);
  ZOT_SKIP_WITHOUT(path);
  const tinygltf::Model source = LoadGltf(ReadFile(path));
  const auto meshNodes = [](const tinygltf::Model& m, const char* extra) {
    std::vector<int> meshes;
    for (const PlacedNode& placed : SceneNodes(m)) {
      const tinygltf::Node& node = m.nodes[placed.node];
      if (node.mesh >= 0 && (extra == nullptr || node.extras.Has(extra))) {
        meshes.push_back(node.mesh);
      }
    }
    return meshes;
  };
  const std::vector<int> expected = meshNodes(source, nullptr);
  for (const char* format : {"gltf", "glb"}) {
    SCOPED_TRACE(format);
    const std::string file = std::string("controller.") + format;
    const tinygltf::Model model =
        LoadGltf(Written({"export", path.string(), "--format", format}, file));
    ASSERT_EQ(model.images.size(), source.images.size());
    for (std::size_t i = 0; i < model.images.size(); ++i) {
      EXPECT_EQ(ViewBytes(model, model.images[i].bufferView),
                ViewBytes(source, source.images[i].bufferView));
      EXPECT_EQ(model.images[i].mimeType, source.images[i].mimeType);
    }
    const std::vector<int> actual = meshNodes(model, "tag");
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      SCOPED_TRACE("mesh node " + std::to_string(i));
      const tinygltf::Primitive& written = model.meshes[actual[i]].primitives.at(0);
      const tinygltf::Primitive& original = source.meshes[expected[i]].primitives.at(0);
      const tinygltf::Material& material = model.materials.at(written.material);
      EXPECT_GE(material.pbrMetallicRoughness.baseColorTexture.index, 0);
      EXPECT_GE(material.pbrMetallicRoughness.metallicRoughnessTexture.index, 0);
      const tinygltf::Accessor& uv = model.accessors.at(written.attributes.at("TEXCOORD_0"));
      const tinygltf::Accessor& from = source.accessors.at(original.attributes.at("TEXCOORD_0"));
      ASSERT_EQ(uv.count, from.count);
      ASSERT_EQ(from.componentType, TINYGLTF_COMPONENT_TYPE_FLOAT);
      EXPECT_EQ(ViewBytes(model, uv.bufferView).substr(uv.byteOffset, uv.count * 8),
                ViewBytes(source, from.bufferView).substr(from.byteOffset, from.count * 8));
    }
  }
}

// Every file the tool writes of these passes the validator, in both containers.
TEST_F(RealAssemblyDrawingTest, EveryWrittenFilePassesTheKhronosValidator) {
  if (auto missing = GltfValidatorMissing()) GTEST_SKIP() << *missing;
  for (const char* real :
       {testdata::kAs1, testdata::kEngine, kAs1Wireframe, kPoints, kLines, kController}) {
    SCOPED_TRACE(real);
    const fs::path path = testdata::Path(real);
    ZOT_SKIP_WITHOUT(path);
    for (const char* format : {"gltf", "glb"}) {
      SCOPED_TRACE(format);
      const std::string file = std::string("export.") + format;
      Written({"export", path.string(), "--format", format}, file);
      ProcessOutcome verdict = ValidateGltf(dir_ / file);
      EXPECT_EQ(verdict.status, 0) << verdict.out;
    }
  }
}

// The point and line meshes are drawn as primitives of their mode (0 and 1), the
// line strips and loops of the line files as explicit segments.
TEST_F(RealAssemblyDrawingTest, PointAndLineMeshesAreDrawnInTheirModes) {
  struct Case {
    const char* path;
    int mode;
  } cases[] = {{kPoints, TINYGLTF_MODE_POINTS}, {kLines, TINYGLTF_MODE_LINE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = testdata::Path(c.path);
    ZOT_SKIP_WITHOUT(path);
    const tinygltf::Model model =
        LoadGltf(Written({"export", path.string(), "--format", "glb"}, "scene.glb"));
    ASSERT_EQ(model.meshes.size(), 1u);
    ASSERT_EQ(model.meshes[0].primitives.size(), 1u);
    const tinygltf::Primitive& primitive = model.meshes[0].primitives[0];
    EXPECT_EQ(primitive.mode, c.mode);
    const std::size_t count = model.accessors.at(primitive.indices).count;
    EXPECT_GT(count, 0u);
    EXPECT_EQ(count % (c.mode == TINYGLTF_MODE_LINE ? 2 : 1), 0u);
  }
}

// A compressed scene exports as the plain one does, byte for byte (each written
// under the same name, which the export records), and passes the validator.
TEST_F(RealAssemblyDrawingTest, CompressedScenesExportAsThePlainOnes) {
  const bool validate = !GltfValidatorMissing();
  for (const char* real : {testdata::kAs1, testdata::kEngine, testdata::kKicadModels[0],
                           kAs1Wireframe, kLines, kController}) {
    SCOPED_TRACE(real);
    const fs::path path = testdata::Path(real);
    ZOT_SKIP_WITHOUT(path);
    std::string plain;
    for (const char* codec : {"none", "meshopt", "draco"}) {
      SCOPED_TRACE(codec);
      fs::create_directories(dir_ / codec);
      const std::string file = std::string(codec) + "/scene.glb";
      Written({"export", path.string(), "--format", "glb", "--compress", codec}, file);
      const std::string raw =
          Written({"export", (dir_ / file).string(), "--format", "raw"}, "scene.bin");
      if (plain.empty()) plain = raw;
      EXPECT_TRUE(raw == plain) << "the export differs from the plain scene's";
      if (!validate) continue;
      ProcessOutcome verdict = ValidateGltf(dir_ / file);
      EXPECT_EQ(verdict.status, 0) << verdict.out;
    }
  }
}

// The part names the importer gives, each once.
std::multiset<std::string> PartNames(const fs::path& file) {
  auto loaded = tool::LoadAssembly(file.string(), {}, tool::LoadOptions{true});
  EXPECT_TRUE(loaded.ok()) << loaded.error().ToString();
  std::multiset<std::string> names;
  if (!loaded.ok()) return names;
  for (const auto& [id, name] : loaded.value().geometry.names) names.insert(name);
  return names;
}

// A glb written by the tool loads back through the glTF importer, and the export of
// that has the same entries in the same order: tags and identifiers (from the
// nodes' extras) and placements, after the root's conversion, entry for entry, also
// where an entry has no triangle (AS1's wireframe parts, points, lines).
TEST_F(RealAssemblyDrawingTest, GlbLoadsBackWithTheSameEntriesEntryForEntry) {
  struct Case {
    const char* path;
    Matrix4 conversion;
    bool named;  // every part has a name, which the meshes carry
  } cases[] = {{kAs1Wireframe, kMillimetresZUp, false},
               {testdata::kAs1, kMillimetresZUp, true},
               {testdata::kEngine, kNoConversion, true},
               {kPoints, kNoConversion, false},
               {kLines, kNoConversion, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = testdata::Path(c.path);
    ZOT_SKIP_WITHOUT(path);
    const reader::DecodedExport original = RawExport(path);
    ASSERT_FALSE(original.entries.empty());
    Written({"export", path.string(), "--format", "glb"}, "scene.glb");
    const reader::DecodedExport reloaded = RawExport(dir_ / "scene.glb");
    ASSERT_EQ(reloaded.entries.size(), original.entries.size());
    for (std::size_t i = 0; i < original.entries.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i + 1));
      EXPECT_EQ(reloaded.entries[i].tag, original.entries[i].tag);
      EXPECT_EQ(reloaded.entries[i].identifier, original.entries[i].identifier);
      ExpectMatricesNear(ToMatrix4(reloaded.entries[i].placement),
                         Multiply(c.conversion, ToMatrix4(original.entries[i].placement)));
    }
    if (c.named) {
      EXPECT_EQ(PartNames(dir_ / "scene.glb"), PartNames(path));
    }
  }
}

TEST_F(RealAssemblyDrawingTest, PictureHasAGroupAndALegendItemPerPart) {
  for (const RealFile& real : kRealFiles) {
    SCOPED_TRACE(real.path);
    const fs::path path = testdata::Path(real.path);
    ZOT_SKIP_WITHOUT(path);
    for (const char* view : {"x", "iso"}) {
      SCOPED_TRACE(view);
      SvgDocument doc(
          Written({"export", path.string(), "--format", "svg", "--view", view}, "picture.svg"));
      ASSERT_TRUE(doc.ok());
      EXPECT_EQ(doc.Count("//svg:g[@class='part']"), real.partsDrawn);
      EXPECT_EQ(doc.Count("//svg:g[@class='legend-item']"), real.partsDrawn);
      EXPECT_EQ(doc.Count("//svg:g[@class='entry']"), real.entries);
      EXPECT_EQ(doc.Count("//svg:circle"), 0u) << "every part has its mesh: no marker";
    }
  }
}

// The legend names the parts as the files do, not by document identifier, which
// titles each legend item instead.
TEST_F(RealAssemblyDrawingTest, LegendNamesThePartsAsTheFileDoes) {
  struct Case {
    const char* path;
    std::vector<std::string> some;  // legend texts among all
  } cases[] = {
      {testdata::kAs1,
       {"nut \xc3\x97 8", "rod", "bolt \xc3\x97 6", "l-bracket \xc3\x97 2", "plate"}},
      // Meshes named in the file; the crankcase's mesh is "body_1".
      {testdata::kEngine,
       {"Spring_Link__0_Parts_1 \xc3\x97 20", "Piston_123-844_0_Parts_1 \xc3\x97 2", "body_1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const fs::path path = testdata::Path(c.path);
    ZOT_SKIP_WITHOUT(path);
    SvgDocument doc(Written({"export", path.string(), "--format", "svg"}, "picture.svg"));
    ASSERT_TRUE(doc.ok());
    const std::vector<std::string> texts = doc.Strings("//svg:g[@class='legend-item']/svg:text");
    for (const std::string& text : c.some) EXPECT_THAT(texts, ::testing::Contains(text));
    EXPECT_THAT(texts, ::testing::Each(::testing::Not(::testing::HasSubstr("#"))));
    const std::string file = path.filename().string();
    EXPECT_THAT(doc.Strings("//svg:g[@class='legend-item']/svg:title"),
                ::testing::Each(::testing::StartsWith("\"" + file + "#")));
  }
}

}  // namespace
}  // namespace zot::writers
