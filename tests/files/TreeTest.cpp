// The tree of an export as data: pre-order nodes with parents and children, lookups
// by number and path, local placements that compose to the world ones, and the
// placed meshes' bounds as zotprs info measures them.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Summary.h>
#include <ZOTPrsExport/Tree.h>

namespace zot::files {
namespace {

// a * b of two 4x4 matrices, for checking that locals compose to worlds.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 product{};
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) {
      for (int k = 0; k < 4; ++k) product[4 * row + column] += a[4 * row + k] * b[4 * k + column];
    }
  }
  return product;
}

void ExpectNear(const Matrix4& a, const Matrix4& b, double tolerance) {
  for (std::size_t k = 0; k < a.size(); ++k)
    EXPECT_NEAR(a[k], b[k], tolerance) << "coefficient " << k;
}

struct Exported {
  Assembly assembly;
  Sequence sequence;
};

Exported ExportOf(Result<Assembly> loaded) {
  EXPECT_TRUE(loaded) << (loaded ? "" : loaded.error().message);
  Assembly assembly = std::move(loaded.value());
  auto sequence = Export(assembly);
  EXPECT_TRUE(sequence) << (sequence ? "" : sequence.error().message);
  return Exported{std::move(assembly), sequence.value()};
}

// Every node is found under its path and number, lies after its parent in
// pre-order, and its local placement composed on its parent's world gives its own.
void ExpectConsistent(const Tree& tree) {
  ASSERT_FALSE(tree.nodes().empty());
  EXPECT_FALSE(tree.nodes().front().parent);
  for (std::size_t i = 0; i < tree.nodes().size(); ++i) {
    const TreeNode& node = tree.nodes()[i];
    SCOPED_TRACE(tree.PathOf(node));
    EXPECT_EQ(tree.FindPath(tree.PathOf(node)), &node);
    EXPECT_EQ(tree.FindNumber(node.number), &node);
    for (std::size_t child : node.children) {
      EXPECT_GT(child, i);
      EXPECT_EQ(tree.nodes()[child].parent, i);
    }
    if (node.parent) {
      ExpectNear(Multiply(ToMatrix4(tree.nodes()[*node.parent].world), ToMatrix4(node.local)),
                 ToMatrix4(node.world), 1e-9);
    }
    if (node.entry) {
      const TreeEntry& entry = tree.entries()[*node.entry];
      EXPECT_EQ(entry.placement, node.world);
      EXPECT_EQ(entry.path.front(), node.number);
    }
  }
  for (std::size_t e = 0; e < tree.entries().size(); ++e) {
    const TreeEntry& entry = tree.entries()[e];
    EXPECT_EQ(tree.nodes()[entry.node].entry, e);
    // The path, owner first, is the chain of parents up to the root.
    const TreeNode* at = &tree.nodes()[entry.node];
    for (std::int32_t number : entry.path) {
      ASSERT_NE(at, nullptr);
      EXPECT_EQ(at->number, number);
      at = at->parent ? &tree.nodes()[*at->parent] : nullptr;
    }
    EXPECT_EQ(at, nullptr);
  }
}

TEST(Tree, TheSamplesNodesAreNamedFoundAndPlaced) {
  Exported sample = ExportOf(Assembly::Sample());
  auto tree = Tree::Make(sample.sequence.bytes(), &sample.assembly);
  ASSERT_TRUE(tree) << tree.error().message;
  ExpectConsistent(tree.value());
  EXPECT_EQ(tree.value().nodes().front().name, "Gearbox");

  const TreeNode* shaft = tree.value().FindPath("Gearbox/InputShaft");
  ASSERT_NE(shaft, nullptr);
  EXPECT_EQ(shaft->local, (Placement{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 40}));
  const TreeNode* bearing = tree.value().FindPath("/Gearbox/InputShaft/Bearing.2");
  ASSERT_NE(bearing, nullptr);
  EXPECT_EQ(bearing->local, (Placement{-1, 0, 0, 0, 1, 0, 0, 0, -1, 35, 0, 0}));
  EXPECT_EQ(bearing->world, (Placement{-1, 0, 0, 0, 1, 0, 0, 0, -1, 35, 0, 40}));
  EXPECT_EQ(ToMatrix4(bearing->world),
            (Matrix4{-1, 0, 0, 35, 0, 1, 0, 0, 0, 0, -1, 40, 0, 0, 0, 1}));

  // The root's name may be left out.
  EXPECT_EQ(tree.value().FindPath("InputShaft/Bearing.2"), bearing);
  for (const char* missing : {"", "/", "Gearbox/Nothing", "Nothing", "Gearbox/Housing/Shaft",
                              "Gearbox//Housing", "Gearbox/InputShaft/"}) {
    SCOPED_TRACE(missing);
    EXPECT_EQ(tree.value().FindPath(missing), nullptr);
  }
  EXPECT_EQ(tree.value().FindNumber(0), nullptr);
  // A JSON assembly file carries no meshes: nothing to measure, no unit.
  EXPECT_FALSE(tree.value().bounds());
  EXPECT_EQ(tree.value().lengthUnit(), "");
  EXPECT_FALSE(sample.assembly.geometryUnread());
}

TEST(Tree, ASequenceReadBackNamesItsNodesByNumberAndPlacesItsOwners) {
  Exported sample = ExportOf(Assembly::Sample());
  auto named = Tree::Make(sample.sequence.bytes(), &sample.assembly);
  auto bare = Tree::Make(sample.sequence.bytes());
  ASSERT_TRUE(named && bare);
  ExpectConsistent(bare.value());
  ASSERT_EQ(bare.value().nodes().size(), named.value().nodes().size());
  for (std::size_t i = 0; i < bare.value().nodes().size(); ++i) {
    const TreeNode& node = bare.value().nodes()[i];
    EXPECT_EQ(node.name, std::to_string(node.number));
    // Without the source an assembly node sits in its parent's frame; an owner
    // still sits where its entry is.
    if (node.entry) {
      EXPECT_EQ(node.world, named.value().nodes()[i].world);
    }
  }
}

TEST(Tree, BytesThatDoNotDecodeAreMalformed) {
  auto tree = Tree::Make("not a sequence");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().kind, ErrorKind::kMalformed);
}

// The placed meshes' box is the extent zotprs info prints; each part's mesh is shared
// by its entries and placed by each one.
TEST(Tree, TheBoundsOfARealAssemblyAreTheSummarysExtent) {
  for (const char* relative :
       {"cax-if/as1-oc-214.stp", "glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb"}) {
    SCOPED_TRACE(relative);
    const std::string path = std::string(ZOT_TEST_DATA_DIR) + "/" + relative;
    if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not fetched";
    LoadOptions options;
    options.geometry = true;
    Exported loaded = ExportOf(Assembly::Load(path, options));
    auto tree = Tree::Make(loaded.sequence.bytes(), &loaded.assembly);
    ASSERT_TRUE(tree) << tree.error().message;
    ExpectConsistent(tree.value());
    auto summary = Summarize(loaded.sequence.bytes(), path, "step", &loaded.assembly);
    ASSERT_TRUE(summary && summary.value().bounds);
    ASSERT_TRUE(tree.value().bounds());
    EXPECT_EQ(tree.value().bounds()->min, summary.value().bounds->min);
    EXPECT_EQ(tree.value().bounds()->max, summary.value().bounds->max);
    EXPECT_EQ(tree.value().lengthUnit(), summary.value().lengthUnit);
    ASSERT_TRUE(tree.value().boundsInMetres());
    EXPECT_DOUBLE_EQ(tree.value().boundsInMetres()->max[0],
                     tree.value().bounds()->max[0] * tree.value().metresPerUnit());

    // The placed mesh of each entry lies inside the box.
    for (std::size_t e = 0; e < tree.value().entries().size(); ++e) {
      const Part& part = tree.value().parts()[tree.value().entries()[e].part];
      auto placed = tree.value().PlaceMesh(e);
      ASSERT_EQ(placed.has_value(), part.mesh.has_value());
      if (!placed) continue;
      EXPECT_EQ(placed->positions.size(), part.mesh->positions.size());
      EXPECT_EQ(placed->indices.data(), part.mesh->indices.data());
      for (std::size_t v = 0; v < placed->positions.size(); ++v) {
        EXPECT_GE(placed->positions[v], tree.value().bounds()->min[v % 3]);
        EXPECT_LE(placed->positions[v], tree.value().bounds()->max[v % 3]);
      }
      for (std::size_t n = 0; n + 2 < placed->normals.size(); n += 3) {
        const double length = std::sqrt(placed->normals[n] * placed->normals[n] +
                                        placed->normals[n + 1] * placed->normals[n + 1] +
                                        placed->normals[n + 2] * placed->normals[n + 2]);
        if (length > 0) {
          EXPECT_NEAR(length, 1.0, 1e-5);
        }
      }
    }
  }
}

TEST(Tree, AStepFileLoadedWithoutGeometryHasItsMeshesUnread) {
  const std::string path = std::string(ZOT_TEST_DATA_DIR) + "/cax-if/as1-oc-214.stp";
  if (!std::filesystem::exists(path)) GTEST_SKIP() << path << " is not fetched";
  auto assembly = Assembly::Load(path);
  ASSERT_TRUE(assembly);
  EXPECT_TRUE(assembly.value().geometryUnread());
}

// An assembly says what it was loaded from, whatever the path's extension: the tool
// leaves at exit only what holds no Open CASCADE document.
TEST(Tree, AnAssemblySaysTheFormatItWasLoadedFrom) {
  const std::string data = ZOT_TEST_DATA_DIR;
  const struct {
    std::string path;
    InputFormat format;
  } cases[] = {
      {data + "/cax-if/as1-oc-214.stp", InputFormat::kStep},
      {data + "/glTF2/BoxTextured-glTF/BoxTextured.gltf", InputFormat::kGltf},
      {data + "/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", InputFormat::kGltf},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    if (!std::filesystem::exists(c.path)) GTEST_SKIP() << c.path << " is not fetched";
    LoadOptions options;
    options.geometry = false;
    auto assembly = Assembly::Load(c.path, options);
    ASSERT_TRUE(assembly);
    EXPECT_EQ(assembly.value().format(), c.format);
  }
  auto sample = Assembly::Sample();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample.value().format(), InputFormat::kJson);
}

}  // namespace
}  // namespace zot::files
