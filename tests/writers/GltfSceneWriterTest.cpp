// The glTF scene writer: read back with tinygltf, checked against the platform's own
// transformation and by the Khronos validator.
#include "GltfSceneWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "SvgPictureWriter.h"
#include "WriterTestSupport.h"
#include "ZOTMathTransformation.h"

namespace zot::writers {
namespace {

using namespace support;
using ::testing::HasSubstr;

// Writes the scene to a string. A failure is recorded without ending the test, and the empty
// string returned then makes the callers' later checks fail too. The message is read only after a
// failure, since a success carries none.
std::string Written(const ExportScene& scene, GltfContainer container) {
  auto written = WriteGltfScene(scene, container);
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
  return written.ok() ? written.value() : std::string();
}

// Copies an accessor's values out of its buffer as one flat vector, three per element for VEC3. T
// has to match the component type stored in the file, because the bytes are copied without
// conversion: float for positions and normals, std::uint32_t for indices.
template <typename T>
std::vector<T> AccessorData(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors[index];
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  // A type other than VEC3 is taken as a scalar, so texture coordinates (VEC2) would come back
  // half read.
  const std::size_t components = accessor.type == TINYGLTF_TYPE_VEC3 ? 3 : 1;
  std::vector<T> data(accessor.count * components);
  // The view's offset and the accessor's add up to the first element. The view's stride is not
  // looked at, so the elements must lie tightly packed.
  std::memcpy(data.data(),
              model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset,
              data.size() * sizeof(T));
  return data;
}

}  // namespace

// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace. That is why the unnamed namespace is closed before this function and opened again
// after it.
void PrintTo(GltfContainer container, std::ostream* out) {
  *out << (container == GltfContainer::kBinary ? "glb" : "gltf");
}

namespace {

// The parameter is the container to write, so each TEST_P below runs once as .gltf and once as
// .glb. The fixture itself holds no state.
class GltfSceneWriterTest : public ::testing::TestWithParam<GltfContainer> {};

// Node numbers of the scene's nodes in pre-order, from their extras.
std::vector<int> NumbersInPreOrder(const tinygltf::Model& model) {
  std::vector<int> numbers;
  for (const PlacedNode& placed : SceneNodes(model)) {
    numbers.push_back(model.nodes[placed.node].extras.Get("nodeNumber").GetNumberAsInt());
  }
  return numbers;
}

// The synthetic export's tree: Rig (7) holds node 4 (bolts 1 to 3) and Plate (5) and
// Label (6), so the nodes come as 7, 4, 1, 2, 3, 5, 6, each named after its node.
TEST_P(GltfSceneWriterTest, NodesAreTheExportsTreeNamedByItsNodesInListingOrder) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.scenes.size(), 1u);
  EXPECT_EQ(model.defaultScene, 0);
  EXPECT_EQ(model.scenes[0].nodes, std::vector<int>{0});
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(NumbersInPreOrder(model), (std::vector<int>{7, 4, 1, 2, 3, 5, 6}));
  std::vector<std::string> names;
  for (const tinygltf::Node& node : model.nodes) names.push_back(node.name);
  // Node 4 has no name: its number stands in.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Rig", "4", "Bolt.1", "Bolt.2", "Bolt.3", "Plate", "Label"}));
  // These are positions in the node array, not node numbers: 0 is Rig, 1 is node 4, 2 to 4 are the
  // bolts, 5 is Plate and 6 is Label. The later tests reach into model.nodes by these positions,
  // so a change to the synthetic tree or to the writer's order breaks them as well.
  EXPECT_EQ(model.nodes[0].children, (std::vector<int>{1, 5, 6}));
  EXPECT_EQ(model.nodes[1].children, (std::vector<int>{2, 3, 4}));
  std::vector<int> depths;
  for (const PlacedNode& placed : SceneNodes(model)) depths.push_back(placed.depth);
  // The root counts as depth 1, so the bolts below node 4 stand at depth 3.
  EXPECT_EQ(depths, (std::vector<int>{1, 2, 3, 3, 3, 2, 2}));
}

// The root takes millimetres and z up to metres and y up, and every entry's node ends
// where conversion times placement puts it; with glTF's own units, or none known,
// the root converts nothing.
TEST_P(GltfSceneWriterTest, WorldMatrixOfEveryEntryIsTheConversionTimesItsPlacement) {
  struct Case {
    const char* what;
    double metresPerUnit;
    tool::UpAxis up;
    Matrix4 conversion;
  } cases[] = {
      {"millimetres, z up", 0.001, tool::UpAxis::kZ, kMillimetresZUp},
      {"metres, y up", 1, tool::UpAxis::kY, kNoConversion},
      {"unit unknown", 0, tool::UpAxis::kZ, kNoConversion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    e.geometry.metresPerUnit = c.metresPerUnit;
    e.geometry.up = c.up;
    tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
    // The entries list Plate third, before the third bolt, while the nodes follow the tree and put
    // the three bolts first. The two orders differ, hence inEntryOrder is false.
    ExpectNodesAreTheEntries(model, e.decoded, c.conversion, /*inEntryOrder=*/false);
    // An identity is left out of the file instead of being spelled as sixteen numbers, and
    // tinygltf then reports an empty matrix.
    if (c.conversion == kNoConversion) {
      EXPECT_TRUE(model.nodes[0].matrix.empty());
    } else {
      EXPECT_EQ(model.nodes[0].matrix,
                std::vector<double>(c.conversion.begin(), c.conversion.end()));
    }
  }
  // A point one unit up in z ends one millimetre up in y.
  const Matrix4& m = kMillimetresZUp;
  // Matrices are stored by columns, so elements 8 to 10 are where the z axis goes.
  EXPECT_EQ((std::array<double, 3>{m[8], m[9], m[10]}), (std::array<double, 3>{0, 0.001, 0}));
}

// Node 4 owns no entry and the source is unknown: it adds nothing, and the bolts
// under it carry their placements whole. Told the source's placement of node 4, the
// writer places node 4 so and the bolts relative to it, ending where they did.
TEST_P(GltfSceneWriterTest, NodesWithoutEntryArePlacedAsTheSourceSaysElseNotAtAll) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_TRUE(model.nodes[1].matrix.empty());
  // Column by column this is a quarter turn about z, x going to y and y to minus x, followed by
  // the translation (10, 0, 0). With nothing on node 4, it is the bolt's whole placement.
  EXPECT_EQ(model.nodes[2].matrix,
            (std::vector<double>{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1}));
  EXPECT_TRUE(model.nodes[5].matrix.empty()) << "an identity placement is glTF's default";

  NodeSources sources;
  // Sources are keyed by node number, not by position in the node array. Only node 4 gets a
  // placement here; the other nodes have no source of their own.
  sources[4].placement = MakePlacement(kUnturned, {0, 0, 5});
  auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry, sources);
  ASSERT_TRUE(scene.ok());
  model = LoadGltf(Written(scene.value(), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(model.nodes[1].matrix,
            (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1}));
  // Node 4 now lifts its children by 5, so the bolt's own z has to become 0 - 5 = -5 for the sum
  // to stay 0. The turn is unchanged because node 4 is not turned.
  EXPECT_EQ(model.nodes[2].matrix,
            (std::vector<double>{0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, -5, 1}));
  ExpectNodesAreTheEntries(model, e.decoded, kNoConversion, /*inEntryOrder=*/false);
}

// A parent scaled unevenly holding a turned child: the composed placement is
// sheared, which no node holds, but the source's tree holds it as two nodes.
TEST_P(GltfSceneWriterTest, ShearedCompositeIsWrittenWhereTheSourcesTreeHoldsIt) {
  // The sine and cosine of 45 degrees. The turn's axes (c, c) and (-c, c) leave the squash, which
  // halves y, as (c, c/2) and (-c, c/2). Their dot product is -1/2 + 1/4 = -1/4 and not 0, so the
  // composed axes are no longer at right angles.
  const double c = std::sqrt(0.5);
  const Placement squash = MakePlacement({1, 0, 0, 0, 0.5, 0, 0, 0, 1}, {1, 2, 3});
  const Placement turn = MakePlacement({c, c, 0, -c, c, 0, 0, 0, 1}, {4, 0, 0});
  // The parent's transformation stands on the left: the knob is first turned in its own frame and
  // then squashed by the node above it.
  const ZOTMathTransformation composed =
      ZOTMathTransformation(squash.data()) * ZOTMathTransformation(turn.data());
  Placement placement{};
  composed.GetCoef(placement.data());
  SyntheticExport e;
  // A path runs from the node that owns the entry up to the root, so node 1 is the knob, 2 its
  // parent and 3 the root. The error message below names them in the same order.
  e.decoded.entries = {Entry({1, 2, 3}, "PART", "knob", placement)};
  e.names = {{1, "Knob"}, {2, "Squashed"}, {3, "Root"}};
  e.geometry.meshes["knob"] = Tetrahedron();

  // Without sources the writer knows only the product of the two placements and would have to put
  // it on node 1 alone, which the shear forbids.
  auto refused = WriteGltfScene(SceneOf(e), GetParam());
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().message, HasSubstr("entry 1 (Knob > Squashed > Root)"));
  EXPECT_THAT(refused.error().message, HasSubstr("not at right angles"));

  // Given both factors, each node holds one that has right angles by itself. The root, node 3, is
  // given none.
  NodeSources sources;
  sources[2].placement = squash;
  sources[1].placement = turn;
  auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry, sources);
  ASSERT_TRUE(scene.ok());
  tinygltf::Model model = LoadGltf(Written(scene.value(), GetParam()));
  ExpectNodesAreTheEntries(model, e.decoded, kNoConversion);
  // Both nodes hold the source's own matrices, not ones computed again.
  ASSERT_EQ(model.nodes.size(), 3u);
  // The comparison is exact. Dividing the composed placement by the parent's would leave rounding
  // in the child's matrix, so this fails if the writer stops passing the source's placements
  // through.
  const Matrix4 squashMatrix = ToMatrix4(squash);
  const Matrix4 turnMatrix = ToMatrix4(turn);
  EXPECT_EQ(model.nodes[1].matrix, std::vector<double>(squashMatrix.begin(), squashMatrix.end()));
  EXPECT_EQ(model.nodes[2].matrix, std::vector<double>(turnMatrix.begin(), turnMatrix.end()));
}

// An export whose paths make no tree cannot be a glTF tree; the writer says which
// entry breaks it. A picture draws it all the same.
TEST_P(GltfSceneWriterTest, EntryPathsThatMakeNoTreeAreRefusedNamingTheEntry) {
  // Each path breaks one rule of the tree. In the fourth, node 3 follows node 6 although numbers
  // have to rise towards the root; in the third, {5, 7} is Plate's own path, and a node can own a
  // single entry.
  struct Case {
    const char* what;
    std::vector<std::int32_t> path;  // of entry 5, replacing {6, 7}
    const char* says;
  } cases[] = {
      {"two parents", {0, 1, 5, 7}, "node 1 is below node 5 here and below node 4 before"},
      {"another root", {6, 8}, "ends at node 8, not at the root 7"},
      {"owner twice", {5, 7}, "node 5 owns entry 3 already"},
      {"not rising", {6, 3, 7}, "node 3 above node 6 is not numbered above it"},
      {"no path", {}, "no node path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    // Messages count entries from 1, so index 4 here is "entry 5" there.
    e.decoded.entries[4].node_numbers = c.path;
    // Building the scene does not check that the paths form a tree; that is left to the glTF
    // writer, so the same scene can still go to the picture.
    ExportScene scene = SceneOf(e);
    auto written = WriteGltfScene(scene, GetParam());
    ASSERT_FALSE(written.ok());
    EXPECT_THAT(written.error().message, HasSubstr("entry 5"));
    EXPECT_THAT(written.error().message, HasSubstr(c.says));
    EXPECT_FALSE(WriteSvgPicture(scene, PictureView::kIso).empty());
  }
}

// Sharing shows in equal mesh indices on the three bolt nodes: the geometry is written once
// however often the part occurs. A node without a mesh reads as -1 in tinygltf.
TEST_P(GltfSceneWriterTest, EntriesOfOnePartShareItsMeshAndPartsWithoutGeometryHaveNone) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(model.meshes.size(), 2u);
  const int bolt = model.nodes[2].mesh;
  EXPECT_GE(bolt, 0);
  EXPECT_EQ(model.nodes[3].mesh, bolt);
  EXPECT_EQ(model.nodes[4].mesh, bolt);
  EXPECT_GE(model.nodes[5].mesh, 0);
  EXPECT_NE(model.nodes[5].mesh, bolt);
  EXPECT_EQ(model.nodes[6].mesh, -1) << "label has no geometry";
  EXPECT_EQ(model.nodes[6].extras.Get("documentIdentifier").Get<std::string>(), "label")
      << "an entry without triangles is still a node";
  EXPECT_EQ(model.nodes[1].mesh, -1);
  EXPECT_FALSE(model.nodes[1].extras.Has("tag")) << "node 4 owns no entry";
}

// A viewer lists meshes and materials by name: the part's name where the source
// gives one, else its identifier, as the picture's legend does.
TEST_P(GltfSceneWriterTest, MeshesAndPaletteMaterialsAreNamedAsTheLegendNamesTheirParts) {
  SyntheticExport e = ThreePartExport();
  // Only the bolt gets a name from the source. The plate therefore falls back to its identifier,
  // which is shown in quotation marks to tell it from a real name.
  e.geometry.names["bolt"] = "M6 bolt";
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  struct Case {
    int node;
    const char* name;
  } cases[] = {{2, "M6 bolt"}, {5, "\"plate\""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(model.nodes[c.node].mesh, 0);
    const tinygltf::Mesh& mesh = model.meshes[model.nodes[c.node].mesh];
    EXPECT_EQ(mesh.name, c.name);
    const tinygltf::Material& material = model.materials.at(mesh.primitives.at(0).material);
    EXPECT_EQ(material.name, c.name);
    // The palette flag in the extras is what tells a colour chosen by the writer from a material
    // of the source.
    EXPECT_TRUE(material.extras.Get("palette").Get<bool>());
  }
}

// The source's materials: the part's own, an occurrence's winning over it, and a
// mesh's runs as one primitive each; a run without material takes the palette.
TEST_P(GltfSceneWriterTest, MaterialsComeFromTheSourceAnOccurrencesWinning) {
  SyntheticExport e = ThreePartExport();
  tool::SurfaceMaterial red;
  red.name = "red";
  red.baseColour = {1, 0, 0, 1};
  red.metallic = 0;
  red.roughness = 0.25;
  red.doubleSided = true;
  tool::SurfaceMaterial glass;
  glass.name = "glass";
  glass.baseColour = {0.5, 0.5, 1, 0.25};
  glass.alphaMode = tool::SurfaceMaterial::AlphaMode::kBlend;
  tool::SurfaceMaterial cut;
  cut.name = "cut";
  cut.alphaMode = tool::SurfaceMaterial::AlphaMode::kMask;
  cut.alphaCutoff = 0.75;
  // Materials are referred to by their position in this list: 0 is red, 1 is glass and 2 is cut.
  e.geometry.materials = {red, glass, cut};
  e.geometry.partMaterials["bolt"] = 0;
  e.geometry.occurrenceMaterials["bolt-2"] = 1;
  // A run is the first index, the index count and the material. The first 6 indices, two
  // triangles, are cut; the other 30 name no material. Together they cover the plate's 36 indices
  // without a gap.
  e.geometry.meshes["plate"].runs = {{0, 6, 2}, {6, 30, std::nullopt}};
  NodeSources sources;
  // This identifier is what ties node 2 to the occurrence material set above under the same key.
  // Without it bolt 2 would look like its part, red.
  sources[2].identifier = "bolt-2";
  auto made = MakeExportScene(e.decoded.entries, e.names, e.geometry, sources);
  ASSERT_TRUE(made.ok());
  tinygltf::Model model = LoadGltf(Written(made.value(), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);

  // Takes a position in the node array, so bolt 2 is 3 and bolt 3 is 4. The use of at() makes a
  // missing mesh or material throw instead of reading past the end.
  const auto materialOf = [&](int node, std::size_t primitive) -> const tinygltf::Material& {
    return model.materials.at(
        model.meshes.at(model.nodes[node].mesh).primitives.at(primitive).material);
  };
  EXPECT_EQ(materialOf(2, 0).name, "red");
  EXPECT_EQ(materialOf(2, 0).pbrMetallicRoughness.baseColorFactor,
            (std::vector<double>{1, 0, 0, 1}));
  EXPECT_EQ(materialOf(2, 0).pbrMetallicRoughness.roughnessFactor, 0.25);
  EXPECT_EQ(materialOf(2, 0).pbrMetallicRoughness.metallicFactor, 0);
  EXPECT_TRUE(materialOf(2, 0).doubleSided);
  EXPECT_EQ(model.nodes[4].mesh, model.nodes[2].mesh) << "bolt 3 has the part's look";
  EXPECT_NE(model.nodes[3].mesh, model.nodes[2].mesh) << "bolt 2 has its occurrence's";
  EXPECT_EQ(materialOf(3, 0).name, "glass");
  EXPECT_EQ(materialOf(3, 0).alphaMode, "BLEND");
  EXPECT_FALSE(materialOf(3, 0).doubleSided);
  // A glTF mesh carries its materials, so a second look needs a second mesh. Both refer to the
  // same position accessor, so the vertex data is not repeated.
  EXPECT_EQ(model.meshes[model.nodes[3].mesh].primitives[0].attributes.at("POSITION"),
            model.meshes[model.nodes[2].mesh].primitives[0].attributes.at("POSITION"))
      << "the looks of a part share its vertices";

  ASSERT_EQ(model.meshes[model.nodes[5].mesh].primitives.size(), 2u);
  EXPECT_EQ(materialOf(5, 0).alphaMode, "MASK");
  EXPECT_EQ(materialOf(5, 0).alphaCutoff, 0.75);
  EXPECT_TRUE(materialOf(5, 1).extras.Get("palette").Get<bool>());
  const tinygltf::Mesh& plate = model.meshes[model.nodes[5].mesh];
  // Each primitive has an index accessor limited to its own run. The values still count from the
  // start of the mesh's vertices and are not renumbered.
  EXPECT_EQ(AccessorData<std::uint32_t>(model, plate.primitives[0].indices),
            std::vector<std::uint32_t>(e.geometry.meshes["plate"].indices.begin(),
                                       e.geometry.meshes["plate"].indices.begin() + 6));
  EXPECT_EQ(model.accessors[plate.primitives[1].indices].count, 30u);
}

// A source material keeps its name, escaped when it is no text; one without a name
// gets none.
TEST_P(GltfSceneWriterTest, SourceMaterialsKeepTheirNamesAndUnnamedOnesGetNone) {
  struct Case {
    const char* what;
    std::string name;
    const char* written;
  } cases[] = {
      {"a name", "steel", "steel"},
      {"no name", "", ""},
      {"a name that is no text", std::string("st\xff\x01", 4), "st\\xff\\x01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    tool::SurfaceMaterial material;
    material.name = c.name;
    e.geometry.materials = {material};
    e.geometry.partMaterials["bolt"] = 0;
    tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
    ASSERT_EQ(model.nodes.size(), 7u);
    const tinygltf::Mesh& bolt = model.meshes.at(model.nodes[2].mesh);
    // tinygltf leaves the name empty when the file has none, so the unnamed case compares with an
    // empty string.
    EXPECT_EQ(model.materials.at(bolt.primitives.at(0).material).name, c.written);
  }
}

// The text is laid out as the JSON library dumps it (keys in order, numbers in
// shortest round-trip form, .gltf indented by two with a closing line break, .glb
// compact and padded with spaces), so that the file reads the same to a person and a
// diff whichever way it was written. The glb's lengths add up to its size.
TEST_P(GltfSceneWriterTest, TextIsLaidOutAsTheJsonLibraryDumpsIt) {
  SyntheticExport e = ThreePartExport();
  e.geometry.metresPerUnit = 0.001;
  e.geometry.up = tool::UpAxis::kZ;
  e.geometry.sourceFile = "rig \"1\".stp";
  // Numbers that are awkward to spell: 0.1 has no exact binary form, and the other two need a
  // negative and a large exponent.
  e.decoded.entries[1].placement = MakePlacement(kUnturned, {0.1, -2.5e-7, 1e21});
  // Whole numbers on both sides of the largest that the shortest form spells in digits.
  e.decoded.entries[0].placement = MakePlacement(kUnturned, {-7, 123456789012, 999999999999999});
  // 1e15 is the first whole number of 16 digits, just after the 999999999999999 above. Negative
  // zero has to be written as a fraction: the library reads "-0" as the integer 0 and would dump
  // it without the sign.
  e.decoded.entries[2].placement = MakePlacement(kUnturned, {-0.0, 1e15, -4e17});
  tool::SurfaceMaterial glass;
  glass.name = "glass";
  glass.baseColour = {0.5, 0.1, 1, 0.25};
  glass.alphaMode = tool::SurfaceMaterial::AlphaMode::kMask;
  glass.alphaCutoff = 0.3;
  e.geometry.materials = {glass};
  e.geometry.meshes["plate"].runs = {{0, 6, 0}, {6, 30, std::nullopt}};
  const std::string bytes = Written(SceneOf(e), GetParam());
  std::string json = bytes;
  if (GetParam() == GltfContainer::kBinary) {
    // The smallest .glb with two chunks: 12 bytes of file header and 8 bytes of header for each
    // chunk.
    ASSERT_GE(bytes.size(), 28u);
    // Reads a 32-bit number at a byte offset. It is copied out because the string's bytes need not
    // be aligned. The file is little-endian, so this expects a host that is too.
    const auto word = [&](std::size_t at) {
      std::uint32_t value;
      std::memcpy(&value, bytes.data() + at, sizeof value);
      return value;
    };
    // The total length is the third word of the file header. The JSON chunk's length follows at
    // 12, its type at 16 and its text at 20.
    EXPECT_EQ(word(8), bytes.size());
    const std::uint32_t jsonLength = word(12);
    // glTF wants chunks to start on multiples of four, so the JSON's length includes its padding.
    ASSERT_EQ(jsonLength % 4, 0u);
    ASSERT_LE(20u + jsonLength + 8u, bytes.size());
    // After the JSON come 8 bytes of header for the binary chunk, whose first word is its length.
    // The chunk has to end exactly where the file does.
    EXPECT_EQ(20u + jsonLength + 8u + word(20 + jsonLength), bytes.size());
    json = bytes.substr(20, jsonLength);
    while (!json.empty() && json.back() == ' ') json.pop_back();
  }
  const nlohmann::json parsed = nlohmann::json::parse(json);
  // Parsing and dumping again gives the library's own layout, with keys sorted by name. A key
  // written out of order, a stray space or a longer spelling of a number therefore shows up as a
  // difference in the text.
  EXPECT_EQ(json, GetParam() == GltfContainer::kBinary ? parsed.dump() : parsed.dump(2) + "\n");
}

// Every check is made before the first byte: a refused scene leaves the stream empty.
TEST_P(GltfSceneWriterTest, RefusedSceneWritesNothing) {
  SyntheticExport e = ThreePartExport();
  e.decoded.entries[2].placement = MakePlacement({1, 0, 0, 0.5, 1, 0, 0, 0, 1}, {0, 0, 0});
  // With the rewind allowed, the lengths are filled in after the JSON has gone out, so a check
  // made while writing would already have left bytes behind. Both ways must find the shear before
  // that.
  for (const GlbRewind rewind : {GlbRewind::kNever, GlbRewind::kAllowed}) {
    std::ostringstream out;
    auto written = WriteGltfScene(out, SceneOf(e), GetParam(), GltfCompression::kNone, rewind);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(out.str(), "");
  }
}

TEST_P(GltfSceneWriterTest, MeshKeepsPositionsIndicesAndUnitNormals) {
  SyntheticExport e = ThreePartExport();
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  struct Case {
    int node;
    // Refers to the meshes inside e, which is declared first and so outlives the cases.
    const tool::TriangleMesh& source;
  } cases[] = {{2, e.geometry.meshes.at("bolt")}, {5, e.geometry.meshes.at("plate")}};
  for (const Case& c : cases) {
    SCOPED_TRACE("node " + std::to_string(c.node));
    ASSERT_GE(model.nodes[c.node].mesh, 0);
    const tinygltf::Primitive& primitive = model.meshes[model.nodes[c.node].mesh].primitives.at(0);
    EXPECT_EQ(primitive.mode, TINYGLTF_MODE_TRIANGLES);
    // Positions and indices have to match bit for bit, whereas the normals below are allowed a
    // difference in the last digits.
    EXPECT_EQ(AccessorData<float>(model, primitive.attributes.at("POSITION")), c.source.positions);
    EXPECT_EQ(AccessorData<std::uint32_t>(model, primitive.indices), c.source.indices);
    // A mesh without normals must get no NORMAL attribute at all, and one with normals must not
    // lose it.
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

TEST_P(GltfSceneWriterTest, NodesCarryTheirNumbersAndEntriesTheirTagAndIdentifier) {
  SyntheticExport e = ThreePartExport();
  e.geometry.sourceFile = "rig.stp";
  e.geometry.metresPerUnit = 0.001;
  e.geometry.up = tool::UpAxis::kZ;
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(model.nodes[2].extras.Get("tag").Get<std::string>(), "FILE");
  EXPECT_EQ(model.nodes[2].extras.Get("documentIdentifier").Get<std::string>(), "bolt");
  EXPECT_EQ(model.nodes[6].extras.Get("tag").Get<std::string>(), "PART");
  // Node 4 owns no entry and so has no tag, yet it still carries its number.
  EXPECT_EQ(model.nodes[1].extras.Get("nodeNumber").GetNumberAsInt(), 4);
  const tinygltf::Value& asset = model.asset.extras;
  // The unit's name is derived from metresPerUnit: 0.001 gives "mm". The number itself is written
  // beside it.
  EXPECT_EQ(asset.Get("lengthUnit").Get<std::string>(), "mm");
  EXPECT_EQ(asset.Get("source").Get<std::string>(), "rig.stp");
  EXPECT_EQ(asset.Get("metresPerUnit").GetNumberAsDouble(), 0.001);
  EXPECT_EQ(asset.Get("upAxis").Get<std::string>(), "z");
  // Only the start is compared, so a change after the first part of the version does not fail the
  // test.
  EXPECT_THAT(model.asset.generator, ::testing::StartsWith("zotprs 1."));
}

TEST_P(GltfSceneWriterTest, WithoutNamesNodesAreNamedByTheirNumbers) {
  SyntheticExport e = ThreePartExport();
  e.names.clear();
  // Takes away the meshes together with the unit, the axis and the source's name, so nothing is
  // left to fill a buffer or the asset's extras.
  e.geometry = {};
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(model.nodes[0].name, "7");
  EXPECT_EQ(model.nodes[2].name, "1");
  EXPECT_TRUE(model.meshes.empty());
  EXPECT_TRUE(model.buffers.empty()) << "glTF allows no empty buffer";
  EXPECT_FALSE(model.asset.extras.IsObject()) << "no unit is named";
}

TEST_P(GltfSceneWriterTest, IdentifierBytesThatAreNoTextAreKeptAsHex) {
  SyntheticExport e = ThreePartExport();
  // The four bytes b, 0xff, 0x01 and t become 62, ff, 01 and 74, two hex digits each.
  e.decoded.entries[0].identifier = std::string("b\xff\x01t", 4);
  // The length has to be given: the first byte is zero, and a plain literal would end there and
  // leave the tag empty.
  e.decoded.entries[0].tag = std::string("\x00\x01\x02\x03", 4);
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(model.nodes[2].extras.Get("documentIdentifierHex").Get<std::string>(), "62ff0174");
  EXPECT_EQ(model.nodes[2].extras.Get("tagHex").Get<std::string>(), "00010203");
  // The hex goes under a key of its own and the plain key is absent, so a reader cannot take the
  // digits for the identifier itself.
  EXPECT_FALSE(model.nodes[2].extras.Has("documentIdentifier"));
}

// Three ways a placement fails: axes (1, 0, 0) and (0.5, 1, 0) have the dot product 0.5 instead of
// 0; a zero z axis has no length; and 1e39 lies beyond the largest float, about 3.4e38. Index 2 is
// Plate, which the message calls entry 3.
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
  // Elements 3 to 5 are the normal of the second vertex. One zero normal is enough to drop the
  // attribute for the whole mesh, because glTF requires unit length of every normal it holds.
  e.geometry.meshes["bolt"].normals[3] = 0;
  e.geometry.meshes["bolt"].normals[4] = 0;
  e.geometry.meshes["bolt"].normals[5] = 0;
  tinygltf::Model model = LoadGltf(Written(SceneOf(e), GetParam()));
  ASSERT_EQ(model.nodes.size(), 7u);
  EXPECT_EQ(model.meshes[model.nodes[2].mesh].primitives.at(0).attributes.count("NORMAL"), 0u);
}

// Every kind of scene the writer makes, in both containers, passes the Khronos
// validator without an error.
TEST_P(GltfSceneWriterTest, EverySceneKindPassesTheKhronosValidator) {
  if (auto missing = GltfValidatorMissing()) GTEST_SKIP() << *missing;
  struct Case {
    // A plain function pointer is enough because the lambdas capture nothing, and it lets
    // AddTextures stand in the table beside them.
    const char* what;
    void (*change)(SyntheticExport&);
  } cases[] = {
      {"three parts, two with meshes", [](SyntheticExport&) {}},
      {"no geometry", [](SyntheticExport& e) { e.geometry = {}; }},
      {"no entries", [](SyntheticExport& e) { e.decoded.entries.clear(); }},
      {"identifier and name that are no text",
       [](SyntheticExport& e) {
         e.decoded.entries[0].identifier = "b\xff";
         // 0x01 is a control character, and 0xc3 opens a two-byte UTF-8 sequence that the string
         // never finishes. JSON can hold neither byte as it stands.
         e.names[1] = "Bolt\x01\xc3";
       }},
      {"normals left out",
       [](SyntheticExport& e) { e.geometry.meshes["bolt"].normals.assign(12, 0); }},
      {"millimetres and z up, source materials and runs",
       [](SyntheticExport& e) {
         e.geometry.metresPerUnit = 0.001;
         e.geometry.up = tool::UpAxis::kZ;
         tool::SurfaceMaterial glass;
         glass.baseColour = {0.5, 0.5, 1, 0.25};
         glass.alphaMode = tool::SurfaceMaterial::AlphaMode::kMask;
         e.geometry.materials = {glass};
         e.geometry.partMaterials["bolt"] = 0;
         e.geometry.meshes["plate"].runs = {{0, 6, 0}, {6, 30, std::nullopt}};
       }},
      {"textures, samplers, a transform and emissive strength", &AddTextures},
      {"the root owns an entry",
       [](SyntheticExport& e) {
         // A path of the root alone makes node 7 both the owner of an entry and the top of the
         // tree, while the other entries still hang below it.
         e.decoded.entries.insert(e.decoded.entries.begin(), Entry({7}, "PART", "rig", {}));
         e.decoded.entries.front().placement = MakePlacement(kUnturned, {0, 0, 0});
       }},
  };
  // The process number keeps test runs that go on at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("zot-gltf-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    c.change(e);
    const fs::path file = dir / (GetParam() == GltfContainer::kBinary ? "scene.glb" : "scene.gltf");
    WriteFile(file, Written(SceneOf(e), GetParam()));
    ProcessOutcome verdict = ValidateGltf(file);
    // A failed expectation lets the loop go on to the next case and the directory be removed at
    // the end; an ASSERT would return before that.
    EXPECT_EQ(verdict.status, 0) << verdict.out;
  }
  fs::remove_all(dir);
}

// A .glb whose stream may go back gets its lengths last, its JSON made once: the
// same bytes as with the lengths counted first, wherever the stream starts.
TEST(GlbRewind, LengthsWrittenLastAreTheLengthsCountedFirst) {
  struct Case {
    const char* what;
    void (*change)(SyntheticExport&);
    GltfCompression compression;
  } cases[] = {
      {"three parts, two with meshes", [](SyntheticExport&) {}, GltfCompression::kNone},
      {"no entries", [](SyntheticExport& e) { e.decoded.entries.clear(); }, GltfCompression::kNone},
      {"names and identifiers to escape",
       [](SyntheticExport& e) {
         // Escaping makes the text longer than the names it comes from, so a length counted from
         // the raw strings would be wrong.
         e.decoded.entries[0].identifier = "b\xff";
         e.names[1] = "Bolt \"1\"\t";
       },
       GltfCompression::kNone},
      {"textures", &AddTextures, GltfCompression::kNone},
      {"meshopt", [](SyntheticExport&) {}, GltfCompression::kMeshopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SyntheticExport e = ThreePartExport();
    c.change(e);
    const ExportScene scene = SceneOf(e);
    std::ostringstream counted;
    ASSERT_TRUE(WriteGltfScene(counted, scene, GltfContainer::kBinary, c.compression).ok());
    std::ostringstream rewound;
    // Six bytes already in the stream shift the file: its total length, at offset 8 of the .glb,
    // lies at 6 + 8 = 14 here. Going back to an offset counted from the stream's start would
    // overwrite the wrong bytes.
    rewound << "before";
    ASSERT_TRUE(
        WriteGltfScene(rewound, scene, GltfContainer::kBinary, c.compression, GlbRewind::kAllowed)
            .ok());
    EXPECT_EQ(rewound.str(), "before" + counted.str());
    // After going back to fill in the lengths, the writer must return to the end, or whatever the
    // caller writes next would land inside the file.
    EXPECT_EQ(rewound.tellp(), static_cast<std::streamoff>(rewound.str().size()));
  }
}

INSTANTIATE_TEST_SUITE_P(BothContainers, GltfSceneWriterTest,
                         ::testing::Values(GltfContainer::kText, GltfContainer::kBinary),
                         [](const ::testing::TestParamInfo<GltfContainer>& info) {
                           // The returned word ends each test's name in place of a running number.
                           // GoogleTest accepts letters and digits there.
                           return info.param == GltfContainer::kBinary ? "Glb" : "Gltf";
                         });

// These checks are made when the scene is built, before a writer sees it. Each case spoils the
// bolt's mesh, which has 4 vertices, so the largest index allowed is 3.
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
      {"line index past the vertices",
       [](tool::TriangleMesh& m) {
         m.lines = {0, 1, 2, 7};
       },
       "line index 3 is 7, past the 4 vertices"},
      {"odd line index count",
       [](tool::TriangleMesh& m) {
         m.lines = {0, 1, 2};
       },
       "line index count is not even"},
      {"point index past the vertices", [](tool::TriangleMesh& m) { m.points = {9}; },
       "point index 0 is 9, past the 4 vertices"},
      {"line run of half a segment",
       [](tool::TriangleMesh& m) {
         // The run takes 3 of the 4 indices, one segment and a half, and so would split the second
         // segment between two materials.
         m.lines = {0, 1, 2, 3};
         m.lineRuns = {{0, 3, std::nullopt}};
       },
       "line material run 0 does not continue the segments before it by whole segments"},
      {"point runs short of the points",
       [](tool::TriangleMesh& m) {
         // The single run covers 2 of the 3 points, which leaves the last one without a run.
         m.points = {0, 1, 2};
         m.pointRuns = {{0, 2, std::nullopt}};
       },
       "the material runs end before the points"},
      {"lines alone, an index past the vertices",
       [](tool::TriangleMesh& m) {
         // Without triangles the mesh still has its lines, and their indices are checked all the
         // same.
         m.indices.clear();
         m.lines = {0, 4};
       },
       "line index 1 is 4, past the 4 vertices"},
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
  // A placement is nine matrix numbers followed by three of translation, so element 10 is the
  // translation in y. Index 3 is the third bolt, entry 4 in the message.
  e.decoded.entries[3].placement[10] = std::numeric_limits<double>::infinity();
  auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry);
  ASSERT_FALSE(scene.ok());
  EXPECT_THAT(scene.error().message, HasSubstr("entry 4"));
}

TEST(ExportScene, MeshWithoutTrianglesCountsAsNone) {
  SyntheticExport e = ThreePartExport();
  // The positions stay; without indices, lines or points there is nothing to draw, so the part
  // keeps its place in the scene but its mesh pointer is null.
  e.geometry.meshes["plate"].indices.clear();
  ExportScene scene = SceneOf(e);
  ASSERT_EQ(scene.parts.size(), 3u);
  EXPECT_NE(scene.parts[0].mesh, nullptr);
  EXPECT_EQ(scene.parts[1].mesh, nullptr);
  // A part gathers its entries by their positions, counted from 0. The bolt misses 2, which is the
  // plate.
  EXPECT_EQ(scene.parts[0].entries, (std::vector<std::size_t>{0, 1, 3}));
}

}  // namespace
}  // namespace zot::writers
