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

namespace zot::writers {
namespace {

using namespace support;
using tool::testing::Decode;

struct RealFile {
  const char* path;        // under the test data
  std::size_t entries;     // of its export
  std::size_t partsDrawn;  // documents with a mesh
};

// AS1: 18 part occurrences of 5 parts (nut, rod, bolt, l-bracket, plate), every one
// with a shape. The engine: 67 mesh nodes sharing 29 meshes.
constexpr RealFile kRealFiles[] = {{testdata::kAs1, 18, 5}, {testdata::kEngine, 67, 29}};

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

// Every node's matrix is its entry's placement, and exactly the entries whose
// document the importer gives a mesh carry one, shared by all entries of that part.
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
    ExpectNodesAreTheEntries(model, decoded);
    ASSERT_EQ(model.nodes.size(), decoded.entries.size() + 1);
    std::size_t withMesh = 0;
    std::map<std::string, int> meshOf;
    for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i + 1));
      const reader::ExportEntry& entry = decoded.entries[i];
      const tinygltf::Node& node = model.nodes[i + 1];
      auto mesh = geometry.meshes.find(entry.identifier);
      const bool hasGeometry = mesh != geometry.meshes.end() && !mesh->second.indices.empty();
      EXPECT_EQ(node.mesh >= 0, hasGeometry);
      if (node.mesh < 0 || !hasGeometry) continue;
      ++withMesh;
      auto [known, added] = meshOf.emplace(entry.identifier, node.mesh);
      EXPECT_EQ(known->second, node.mesh) << "one mesh per part";
      if (added) {
        const tinygltf::Primitive& primitive = model.meshes[node.mesh].primitives.at(0);
        EXPECT_EQ(model.accessors[primitive.indices].count, mesh->second.indices.size());
      }
    }
    EXPECT_EQ(withMesh, real.entries) << "every part of both files has a shape";
    EXPECT_EQ(model.meshes.size(), real.partsDrawn);
  }
}

TEST_F(RealAssemblyDrawingTest, BothContainersPassTheKhronosValidator) {
  if (auto missing = GltfValidatorMissing()) GTEST_SKIP() << *missing;
  for (const RealFile& real : kRealFiles) {
    SCOPED_TRACE(real.path);
    const fs::path path = testdata::Path(real.path);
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
// that has the same placements, entry for entry, and its meshes the parts' names.
TEST_F(RealAssemblyDrawingTest, GlbLoadsBackWithTheSamePlacementsEntryForEntry) {
  for (const RealFile& real : kRealFiles) {
    SCOPED_TRACE(real.path);
    const fs::path path = testdata::Path(real.path);
    ZOT_SKIP_WITHOUT(path);
    const reader::DecodedExport original = RawExport(path);
    Written({"export", path.string(), "--format", "glb"}, "scene.glb");
    const reader::DecodedExport reloaded = RawExport(dir_ / "scene.glb");
    ASSERT_EQ(reloaded.entries.size(), original.entries.size());
    for (std::size_t i = 0; i < original.entries.size(); ++i) {
      SCOPED_TRACE("entry " + std::to_string(i + 1));
      EXPECT_EQ(reloaded.entries[i].placement, original.entries[i].placement);
    }
    const std::multiset<std::string> names = PartNames(path);
    EXPECT_EQ(names.size(), real.partsDrawn) << "every part is named";
    EXPECT_EQ(PartNames(dir_ / "scene.glb"), names);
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
