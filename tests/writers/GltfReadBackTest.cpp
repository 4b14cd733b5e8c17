// A scene the glTF writer wrote, read back by the glTF importer: the entries'
// documents come back from the nodes' extras (also for an entry without a mesh, and
// an identifier that is no text), the materials as they were written, a part's looks
// as material runs; and the importer refuses materials glTF does not allow.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "GltfAssembly.h"
#include "GltfSceneWriter.h"
#include "WriterTestSupport.h"

namespace zot::writers {
namespace {

using namespace support;
using ::testing::HasSubstr;

// The synthetic export with a material of its own for the bolt and runs on the plate,
// written as .gltf.
std::string WrittenThreeParts(SyntheticExport& e) {
  tool::SurfaceMaterial glass;
  glass.name = "glass";
  glass.baseColour = {0.5, 0.5, 1, 0.25};
  glass.metallic = 0.125;
  glass.roughness = 0.75;
  glass.alphaMode = tool::SurfaceMaterial::AlphaMode::kBlend;
  e.geometry.materials = {glass};
  e.geometry.partMaterials["bolt"] = 0;
  e.geometry.meshes["plate"].runs = {{0, 6, 0}, {6, 30, std::nullopt}};
  auto written = WriteGltfScene(SceneOf(e), GltfContainer::kText);
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
  return written.ok() ? written.value() : std::string();
}

tool::LoadedAssembly Load(const std::string& text) {
  auto loaded = tool::ParseGltfAssembly(text, "scene.gltf", tool::LoadOptions{true});
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().ToString());
  return loaded.ok() ? std::move(loaded.value()) : tool::LoadedAssembly{};
}

// The documents of the instances below `instance`, in pre-order: type and identifier.
void Documents(const tool::InstanceDescription& instance,
               std::vector<std::pair<std::string, std::string>>& out) {
  if (instance.representation && !instance.representation->empty()) {
    const tool::DocumentDescription& document = instance.representation->front();
    out.emplace_back(document.type, document.id.value_or("(none)"));
  }
  for (const tool::InstanceDescription& child : instance.children) Documents(child, out);
}

TEST(GltfReadBack, EntriesDocumentsComeBackFromTheNodesExtras) {
  SyntheticExport e = ThreePartExport();
  e.decoded.entries[4].identifier = std::string("lab\xff", 4);
  const tool::LoadedAssembly loaded = Load(WrittenThreeParts(e));
  std::vector<std::pair<std::string, std::string>> documents;
  Documents(loaded.description.root, documents);
  // In the tree's order: the bolts under node 4, then the plate and the label, which
  // has no mesh.
  EXPECT_EQ(documents, (std::vector<std::pair<std::string, std::string>>{
                           {"model", "bolt"},
                           {"model", "bolt"},
                           {"model", "bolt"},
                           {"ZOTPart", "plate"},
                           {"ZOTPart", std::string("lab\xff", 4)}}));
  // The bolts, each with a mesh of its own look or not, are related instances.
  const tool::InstanceDescription& four = loaded.description.root.children.at(0).children.at(0);
  ASSERT_EQ(four.children.size(), 3u);
  EXPECT_EQ(four.children[0].reference, four.children[2].reference);
  // The geometry is keyed by the entries' documents, and only by them.
  std::vector<std::string> keys;
  for (const auto& [id, mesh] : loaded.geometry.meshes) keys.push_back(id);
  EXPECT_EQ(keys, (std::vector<std::string>{"bolt", "plate"}));
  EXPECT_EQ(loaded.geometry.meshes.at("bolt").indices, e.geometry.meshes.at("bolt").indices);
}

TEST(GltfReadBack, MaterialsComeBackAsWrittenAndLooksAsRuns) {
  SyntheticExport e = ThreePartExport();
  const tool::LoadedAssembly loaded = Load(WrittenThreeParts(e));
  const tool::AssemblyGeometry& geometry = loaded.geometry;
  // The bolt's material, and the palette's for the plate's second run.
  ASSERT_EQ(geometry.materials.size(), 2u);
  const tool::SurfaceMaterial& glass = geometry.materials[0];
  EXPECT_EQ(glass, e.geometry.materials[0]);
  const tool::TriangleMesh& plate = geometry.meshes.at("plate");
  ASSERT_EQ(plate.runs.size(), 2u);
  EXPECT_EQ(plate.runs[0].first, 0u);
  EXPECT_EQ(plate.runs[0].count, 6u);
  EXPECT_EQ(plate.runs[0].material, std::optional<std::size_t>(0));
  EXPECT_EQ(plate.runs[1].count, 30u);
  EXPECT_EQ(plate.runs[1].material, std::optional<std::size_t>(1));
  EXPECT_TRUE(geometry.materials[1].doubleSided) << "the palette's material";
  EXPECT_EQ(geometry.metresPerUnit, 1);
  EXPECT_EQ(geometry.sourceFile, "scene.gltf");
}

// Textures come back as written in both containers: the materials' slots, the
// samplers, the images' bytes and the texture coordinates; a material whose texture
// has no image comes back with its factors and no texture.
TEST(GltfReadBack, TexturesComeBackAsWrittenAndALostOneLeavesTheFactors) {
  for (const GltfContainer container : {GltfContainer::kText, GltfContainer::kBinary}) {
    SCOPED_TRACE(container == GltfContainer::kBinary ? "glb" : "gltf");
    SyntheticExport e = ThreePartExport();
    AddTextures(e);
    auto written = WriteGltfScene(SceneOf(e), container);
    ASSERT_TRUE(written.ok()) << written.error().message;
    const tool::LoadedAssembly loaded = Load(written.value());
    const tool::AssemblyGeometry& geometry = loaded.geometry;
    ASSERT_EQ(geometry.materials.size(), 2u);
    EXPECT_EQ(geometry.materials[0], e.geometry.materials[0]);
    tool::SurfaceMaterial lost = e.geometry.materials[1];
    lost.baseColourTexture.reset();
    EXPECT_EQ(geometry.materials[1], lost);
    ASSERT_EQ(geometry.textures.size(), 2u) << "the texture without an image is not written";
    EXPECT_EQ(geometry.textures[0].sampler, std::optional<std::size_t>(0));
    EXPECT_EQ(geometry.textures[1].sampler, std::nullopt);
    ASSERT_EQ(geometry.samplers.size(), 1u);
    const tool::TextureSampler& sampler = geometry.samplers[0];
    EXPECT_EQ(
        std::vector<int>({sampler.magFilter, sampler.minFilter, sampler.wrapS, sampler.wrapT}),
        std::vector<int>({9729, 9987, 33071, 33648}));
    ASSERT_EQ(geometry.images.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(geometry.images[i].bytes, e.geometry.images[i].bytes);
      EXPECT_EQ(geometry.images[i].mimeType, "image/png");
    }
    EXPECT_EQ(geometry.images[0].name, "albedo");
    EXPECT_EQ(geometry.meshes.at("bolt").texcoords, e.geometry.meshes.at("bolt").texcoords);
    EXPECT_TRUE(geometry.meshes.at("plate").texcoords.size() == 2 &&
                std::all_of(geometry.meshes.at("plate").texcoords[0].begin(),
                            geometry.meshes.at("plate").texcoords[0].end(),
                            [](float v) { return v == 0; }))
        << "a part without texture coordinates has zeros in every set written";
  }
}

TEST(GltfReadBack, MaterialsGltfDoesNotAllowAreRefusedNamingThePlace) {
  SyntheticExport e = ThreePartExport();
  const nlohmann::json written = nlohmann::json::parse(WrittenThreeParts(e));
  struct Case {
    const char* what;
    const char* pointer;  // of the value changed
    nlohmann::json value;
    const char* says;
  } cases[] = {
      {"metallic above 1", "/materials/0/pbrMetallicRoughness/metallicFactor", 2,
       "expected a number in [0, 1]"},
      {"colour above 1", "/materials/0/pbrMetallicRoughness/baseColorFactor/1", 1.5,
       "baseColorFactor/1"},
      {"negative cutoff", "/materials/0/alphaCutoff", -1, "0 or more"},
      {"material out of range", "/meshes/0/primitives/0/material", 7, "material 7 is out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    nlohmann::json file = written;
    file[nlohmann::json::json_pointer(c.pointer)] = c.value;
    auto loaded = tool::ParseGltfAssembly(file.dump(), "scene.gltf", tool::LoadOptions{false});
    ASSERT_FALSE(loaded.ok());
    EXPECT_THAT(loaded.error().ToString(), HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace zot::writers
