// The STEP importer on real CAx-IF assemblies (fetched, see TestData.h), checked
// against Open CASCADE's own XCAFPrs_DocumentExplorer over the same file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "StepAssembly.h"

#include "ImportedExport.h"
#include "TestData.h"
#include "XcafExplorer.h"

namespace zot::tool {
namespace {

using testsupport::ExploredNode;
using testsupport::ExportFile;
using testsupport::ImportedExport;

// The explorer's occurrences (free shapes and components) of the STEP file.
std::vector<ExploredNode> Occurrences(const std::string& path) {
  std::vector<ExploredNode> occurrences;
  for (const ExploredNode& node : testsupport::ExploreStep(path)) {
    if (node.occurrence) occurrences.push_back(node);
  }
  return occurrences;
}

std::map<std::string, ExploredNode> ById(const std::vector<ExploredNode>& nodes) {
  std::map<std::string, ExploredNode> byId;
  for (const ExploredNode& node : nodes) byId.emplace(node.pathId, node);
  return byId;
}

// Uses AS1 (as1-oc-214.stp): it has sub-assemblies used twice and three times, and
// parts shared across them, so a composition that takes a wrong level or order shows.
TEST(StepAssembly, As1PlacementsEqualTheExplorersComposedLocations) {
  const auto path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  const ImportedExport run = ExportFile(path.string());
  const std::vector<ExploredNode> explored = Occurrences(path.string());
  std::map<std::string, ExploredNode> leaves;
  for (const ExploredNode& node : explored) {
    if (node.leaf) leaves.emplace(node.pathId, node);
  }
  ASSERT_EQ(leaves.size(), 18u) << "AS1 has 18 part occurrences";
  // One entry per shown part occurrence: every part of AS1 is shown.
  ASSERT_EQ(run.decoded.entries.size(), leaves.size());
  std::set<std::string> seen;
  for (const reader::ExportEntry& entry : run.decoded.entries) {
    const std::string id = run.Identifier(entry.node_numbers.front());
    SCOPED_TRACE(id);
    EXPECT_TRUE(seen.insert(id).second) << "two entries for one occurrence";
    auto leaf = leaves.find(id);
    ASSERT_NE(leaf, leaves.end()) << "an entry for no part occurrence of the explorer";
    EXPECT_EQ(entry.tag, "PART");
    double scale = 1;
    for (double c : leaf->second.placement) scale = std::max(scale, std::fabs(c));
    for (std::size_t k = 0; k < 12; ++k) {
      EXPECT_NEAR(entry.placement[k], leaf->second.placement[k], 1e-9 * scale)
          << "coefficient " << k;
    }
  }
}

// The description's tree against the explorer's walk of AS1: the same occurrences
// (assemblies included), each at the same depth with the same number of children.
TEST(StepAssembly, As1TreeHasTheAssemblysShape) {
  const auto path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  const ImportedExport run = ExportFile(path.string());
  const std::vector<ExploredNode> explored = Occurrences(path.string());
  ASSERT_FALSE(explored.empty());

  std::map<std::string, std::pair<int, std::size_t>> expected;  // id -> depth, children
  for (const ExploredNode& node : explored) {
    expected[node.pathId].first = node.depth;
    const std::size_t slash = node.pathId.find_last_of('/');
    if (slash != std::string::npos) ++expected[node.pathId.substr(0, slash)].second;
  }
  std::map<std::string, std::pair<int, std::size_t>> found;
  const std::function<void(const InstanceDescription&, int)> walk =
      [&](const InstanceDescription& instance, int depth) {
        found[instance.identifier.value()] = {depth, instance.children.size()};
        for (const InstanceDescription& child : instance.children) walk(child, depth + 1);
      };
  const InstanceDescription& root = run.loaded.description.root;
  EXPECT_EQ(root.name, "as1-oc-214.stp");
  for (const InstanceDescription& free : root.children) walk(free, 0);
  EXPECT_EQ(found, expected);
  // Every occurrence has a part below it, so each becomes a node: 28 and the root.
  std::set<std::int32_t> nodes;
  for (const reader::ExportEntry& entry : run.decoded.entries) {
    nodes.insert(entry.node_numbers.begin(), entry.node_numbers.end());
  }
  EXPECT_EQ(nodes.size(), explored.size() + 1);
}

// With a sub-assembly of AS1 active, each child's related instances are every
// occurrence, anywhere in AS1, of the shape that child refers to: l-bracket-assembly
// is used twice, so its three nut-bolt assemblies have six occurrences in all.
TEST(StepAssembly, SharedPartsAreRelatedInstancesInTheActiveObjectSequence) {
  const auto path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  const ImportedExport run = ExportFile(path.string(), "as1-oc-214.stp/as1/l-bracket-assembly_1");
  const std::vector<ExploredNode> explored = Occurrences(path.string());
  const std::map<std::string, ExploredNode> byId = ById(explored);
  ASSERT_TRUE(run.decoded.active.has_value());
  const reader::ActiveObject& active = *run.decoded.active;
  EXPECT_EQ(run.Identifier(active.active_number), "0:1:1:1/0:1:1:1:2");
  ASSERT_EQ(active.children.size(), 4u) << "three nut-bolt assemblies and the bracket";
  for (const reader::ChildBlock& block : active.children) {
    const std::string child = run.Identifier(block.child_number);
    SCOPED_TRACE(child);
    ASSERT_EQ(byId.count(child), 1u);
    std::set<std::string> expected;
    for (const ExploredNode& node : explored) {
      if (node.refEntry == byId.at(child).refEntry) expected.insert(node.pathId);
    }
    std::set<std::string> related;
    for (std::int32_t number : block.instance_numbers) related.insert(run.Identifier(number));
    EXPECT_EQ(related, expected);
    EXPECT_GE(related.size(), 2u);
  }
}

// Uses the CAx-IF S1 assembly split over one file per part (s1-c5-214.stp and the
// files it references): the external references are followed, so it loads whole, and
// each part read from a file of its own is a "model" document named after that file.
TEST(StepAssembly, SplitAssemblyLoadsWholeWithPartsAsModelFiles) {
  const auto path = testdata::Path(testdata::kSplitS1);
  ZOT_SKIP_WITHOUT(path);
  const ImportedExport run = ExportFile(path.string());
  std::size_t leaves = 0;
  for (const ExploredNode& node : Occurrences(path.string())) leaves += node.leaf ? 1 : 0;
  ASSERT_GT(leaves, 0u);
  ASSERT_EQ(run.decoded.entries.size(), leaves);
  std::set<std::string> files;
  for (const reader::ExportEntry& entry : run.decoded.entries) {
    EXPECT_EQ(entry.tag, "FILE") << entry.identifier;
    EXPECT_THAT(entry.identifier, ::testing::EndsWith(".stp"));
    files.insert(entry.identifier);
  }
  EXPECT_THAT(files, ::testing::Contains("TAIL_TURBINE.stp"));
  EXPECT_THAT(files, ::testing::Contains("FOOT_BACK_000.stp"));
}

// The same file loads to the same description every time: identifiers, names and
// references are made from the file alone.
TEST(StepAssembly, LoadsTheSameDescriptionTwice) {
  const auto path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  LoadResult first = LoadAssembly(path.string());
  LoadResult second = LoadAssembly(path.string());
  ASSERT_TRUE(first.ok() && second.ok());
  const std::function<void(const InstanceDescription&, const InstanceDescription&)> same =
      [&](const InstanceDescription& a, const InstanceDescription& b) {
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.reference, b.reference);
        EXPECT_EQ(a.identifier, b.identifier);
        ASSERT_EQ(a.children.size(), b.children.size());
        for (std::size_t i = 0; i < a.children.size(); ++i) same(a.children[i], b.children[i]);
      };
  same(first.value().description.root, second.value().description.root);
}

// Geometry is made only when asked for; then every part document has a mesh in its own
// frame, in millimetres, with one normal per vertex and indices inside the vertices,
// and the name of its product.
TEST(StepAssembly, GeometryMeshesEveryPartOnceWhenAskedFor) {
  const auto path = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(path);
  LoadResult plain = LoadAssembly(path.string());
  ASSERT_TRUE(plain.ok());
  EXPECT_TRUE(plain.value().geometry.meshes.empty());

  LoadOptions options;
  options.withGeometry = true;
  LoadResult loaded = LoadAssembly(path.string(), InputFormat::Step, options);
  ASSERT_TRUE(loaded.ok());
  const AssemblyGeometry& geometry = loaded.value().geometry;
  EXPECT_EQ(geometry.lengthUnit, "mm");
  // AS1's distinct parts: nut, rod, bolt, l-bracket, plate.
  ASSERT_EQ(geometry.meshes.size(), 5u);
  for (const auto& [id, mesh] : geometry.meshes) {
    SCOPED_TRACE(id);
    ASSERT_FALSE(mesh.indices.empty());
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    EXPECT_EQ(mesh.normals.size(), mesh.positions.size());
    const std::size_t vertices = mesh.positions.size() / 3;
    EXPECT_LT(*std::max_element(mesh.indices.begin(), mesh.indices.end()), vertices);
  }
  // Each part is named by its product, as AS1 names them.
  std::set<std::string> names;
  for (const auto& [id, name] : geometry.names) {
    EXPECT_EQ(geometry.meshes.count(id), 1u) << id;
    names.insert(name);
  }
  EXPECT_THAT(names, ::testing::ElementsAre("bolt", "l-bracket", "nut", "plate", "rod"));
  EXPECT_TRUE(plain.value().geometry.names.empty());
}

// The label entry of the part a STEP document identifier names ("file#name@0:1:1:2").
std::string PartEntry(const std::string& document) {
  return document.substr(document.find_last_of("#@") + 1);
}

// Each part whose faces are coloured gets its triangles drawn in the colours that
// Open CASCADE's colour tool gives those faces, triangle for triangle; faces without
// a colour of their own keep the part's.
TEST(StepAssembly, KicadFaceColoursBecomeTheMeshsMaterialRuns) {
  for (const char* model : testdata::kKicadModels) {
    SCOPED_TRACE(model);
    const auto path = testdata::Path(model);
    ZOT_SKIP_WITHOUT(path);
    const auto expected = testsupport::ExploreFaceColours(path.string());
    ASSERT_FALSE(expected.empty()) << "the model colours no face";
    LoadOptions options;
    options.withGeometry = true;
    LoadResult loaded = LoadAssembly(path.string(), InputFormat::Step, options);
    ASSERT_TRUE(loaded.ok());
    const AssemblyGeometry& geometry = loaded.value().geometry;
    std::map<std::string, std::map<testsupport::ExploredColour, std::size_t>> found;
    for (const auto& [id, mesh] : geometry.meshes) {
      if (mesh.runs.empty()) continue;
      auto& triangles = found[PartEntry(id)];
      std::size_t next = 0;
      for (const MaterialRun& run : mesh.runs) {
        EXPECT_EQ(run.first, next) << id << ": the runs tile the indices in order";
        next = run.first + run.count;
        testsupport::ExploredColour colour;
        if (run.material) colour = geometry.materials.at(*run.material).baseColour;
        triangles[colour] += run.count / 3;
      }
      EXPECT_EQ(next, mesh.indices.size()) << id;
    }
    EXPECT_EQ(found, expected);
  }
}

// Everything the importer reads of the description, one line per instance.
void Describe(const InstanceDescription& instance, int depth, std::ostringstream& out) {
  out << depth << ' ' << instance.name << ' ' << instance.shown << ' ' << instance.reference << ' '
      << instance.identifier.value_or("-") << ' ' << instance.document.value_or("-");
  if (instance.placement) {
    for (double c : *instance.placement) out << ' ' << c;
  }
  if (instance.representation) {
    for (const DocumentDescription& document : *instance.representation) {
      out << ' ' << document.type << ':' << document.id.value_or("-");
    }
  }
  out << '\n';
  for (const InstanceDescription& child : instance.children) Describe(child, depth + 1, out);
}

std::string Described(const LoadedAssembly& loaded) {
  std::ostringstream out;
  out.precision(17);
  Describe(loaded.description.root, 0, out);
  const AssemblyGeometry& geometry = loaded.geometry;
  for (const SurfaceMaterial& material : geometry.materials) {
    out << "material " << material.name;
    for (double c : material.baseColour) out << ' ' << c;
    out << '\n';
  }
  for (const auto& [part, material] : geometry.partMaterials) {
    out << "part " << part << ' ' << material << '\n';
  }
  for (const auto& [occurrence, material] : geometry.occurrenceMaterials) {
    out << "occurrence " << occurrence << ' ' << material << '\n';
  }
  for (const auto& [id, name] : geometry.names) out << "name " << id << ' ' << name << '\n';
  return out.str();
}

// The linear pass over the product structure gives what Open CASCADE's own transfer
// of the whole file gives: the description, the colours and every part's mesh, on
// every fetched STEP file and on generated ones (one the pass leaves to that transfer,
// an assembly with a shape of its own, among them).
TEST(StepAssembly, TheStructurePassReadsWhatOpenCascadesTransferReads) {
  namespace fs = std::filesystem;
  const fs::path folder = testdata::Path("cax-if");
  ZOT_SKIP_WITHOUT(folder);
  std::vector<fs::path> files;
  for (const auto& file : fs::directory_iterator(folder)) {
    if (file.path().extension() == ".stp") files.push_back(file.path());
  }
  for (const char* split :
       {"s1-c5-214/s1-c5-214.stp", "s1-tu-203/s1-tu-203.stp", "s1_pe_214/s1_pe_214.stp"}) {
    files.push_back(folder / split);
  }
  const fs::path made = fs::temp_directory_path() / ("zot-structure-" + std::to_string(::getpid()));
  fs::create_directories(made);
  for (const char* shape : {"flat", "balanced"}) {
    const fs::path file = made / (std::string(shape) + ".stp");
    const std::string command =
        std::string("python3 ") + ZOT_MAKE_STEP + " " + shape + " 120 " + file.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    files.push_back(file);
  }
  {
    std::ifstream in(made / "flat.stp");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string assembly = "SHAPE_REPRESENTATION('',(#12),#4)";
    text.replace(text.find(assembly), assembly.size(), "SHAPE_REPRESENTATION('',(#12,#13),#4)");
    std::ofstream(made / "own-shape.stp") << text;
    files.push_back(made / "own-shape.stp");
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    LoadOptions options;
    options.withGeometry = true;
    options.step.structurePass = false;
    auto transferred = LoadStepAssembly(file.string(), options);
    options.step.structurePass = true;
    auto passed = LoadStepAssembly(file.string(), options);
    ASSERT_TRUE(transferred.ok()) << transferred.error();
    ASSERT_TRUE(passed.ok()) << passed.error();
    EXPECT_EQ(Described(passed.value()), Described(transferred.value()));
    const auto& meshes = passed.value().geometry.meshes;
    const auto& expected = transferred.value().geometry.meshes;
    ASSERT_EQ(meshes.size(), expected.size());
    for (const auto& [id, mesh] : expected) {
      ASSERT_EQ(meshes.count(id), 1u) << id;
      EXPECT_TRUE(meshes.at(id).positions == mesh.positions) << id;
      EXPECT_TRUE(meshes.at(id).indices == mesh.indices) << id;
      EXPECT_EQ(meshes.at(id).runs.size(), mesh.runs.size()) << id;
    }
  }
  fs::remove_all(made);
}

// The colours of the runs of `drawn` (a mesh's lines or points) in each part of the
// loaded STEP file: no run is one of the part's own look (absent).
std::map<std::string, std::set<testsupport::ExploredColour>> RunColours(
    const AssemblyGeometry& geometry,
    std::pair<const std::vector<std::uint32_t>&, const std::vector<MaterialRun>&> (*drawn)(
        const TriangleMesh&)) {
  std::map<std::string, std::set<testsupport::ExploredColour>> found;
  for (const auto& [id, mesh] : geometry.meshes) {
    const auto [indices, runs] = drawn(mesh);
    if (indices.empty()) continue;
    auto& colours = found[PartEntry(id)];
    if (runs.empty()) colours.insert(std::nullopt);
    for (const MaterialRun& run : runs) {
      testsupport::ExploredColour colour;
      if (run.material) colour = geometry.materials.at(*run.material).baseColour;
      colours.insert(colour);
    }
  }
  return found;
}

AssemblyGeometry LoadedGeometry(const std::filesystem::path& path) {
  LoadOptions options;
  options.withGeometry = true;
  LoadResult loaded = LoadAssembly(path.string(), InputFormat::Step, options);
  EXPECT_TRUE(loaded.ok());
  return loaded.ok() ? std::move(loaded.value().geometry) : AssemblyGeometry{};
}

// The edges of wireframe parts that bound no face are drawn as line segments, in the
// colours Open CASCADE's colour tool gives them: each part's line runs hold the
// colours of its free edges (no run: the part's own look, when no edge has one).
TEST(StepAssembly, WireframeEdgesAreLinesInTheirCurveColours) {
  for (const char* file : {"cax-if/as1_pe_203.stp", "cax-if/io1-tu-203.stp"}) {
    SCOPED_TRACE(file);
    const auto path = testdata::Path(file);
    ZOT_SKIP_WITHOUT(path);
    const auto expected = testsupport::ExploreEdgeColours(path.string());
    ASSERT_FALSE(expected.empty()) << "the file has no wireframe";
    const auto lines = [](const TriangleMesh& mesh) {
      return std::pair<const std::vector<std::uint32_t>&, const std::vector<MaterialRun>&>(
          mesh.lines, mesh.lineRuns);
    };
    EXPECT_EQ(RunColours(LoadedGeometry(path), lines), expected);
  }
}

// The vertices that bound no edge are drawn as points in the colours the colour tool
// gives them, at their places. Uses the CAx-IF S1 main body's back part
// (s1_pe_214/main_body_back_prt.stp), the one fetched file with such vertices: two
// datum points (PNT0, PNT1) in the geometric set that holds its coloured curves.
TEST(StepAssembly, FreeVerticesArePointsInTheirCurveColours) {
  const auto path = testdata::Path("cax-if/s1_pe_214/main_body_back_prt.stp");
  ZOT_SKIP_WITHOUT(path);
  const auto expected = testsupport::ExploreVertexColours(path.string());
  ASSERT_FALSE(expected.empty()) << "the file has no free vertex";
  const AssemblyGeometry geometry = LoadedGeometry(path);
  const auto points = [](const TriangleMesh& mesh) {
    return std::pair<const std::vector<std::uint32_t>&, const std::vector<MaterialRun>&>(
        mesh.points, mesh.pointRuns);
  };
  EXPECT_EQ(RunColours(geometry, points), expected);
  std::vector<std::array<float, 3>> places;
  for (const auto& [id, mesh] : geometry.meshes) {
    for (std::uint32_t point : mesh.points) {
      places.push_back({mesh.positions.at(3 * point), mesh.positions.at(3 * point + 1),
                        mesh.positions.at(3 * point + 2)});
    }
  }
  // In millimetres: the file's lengths are centimetres.
  const float z = 63.50590523723f;
  EXPECT_THAT(places, ::testing::UnorderedElementsAre(std::array<float, 3>{-30, -36, z},
                                                      std::array<float, 3>{-30, 36, z}));
}

}  // namespace
}  // namespace zot::tool
