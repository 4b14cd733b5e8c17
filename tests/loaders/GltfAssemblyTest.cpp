// The glTF importer: the mapping on small files written here, the refusals of broken
// ones, and 2CylinderEngine (fetched, see TestData.h) against world matrices composed
// in this test from the file's own node transforms.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "GltfAssembly.h"
#include "GltfFiles.h"
#include "GltfNodeMatrix.h"
#include "ImportedExport.h"
#include "TestData.h"

namespace zot::tool {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// A triangle: three positions (0,0,0), (1,0,0), (0,1,0) and the indices 0, 1, 2 as
// unsigned shorts, in a base64 data URI of 44 bytes.
const json kTriangleBuffers = json::parse(R"({
  "buffers": [{"byteLength": 44, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA="}],
  "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                  {"buffer": 0, "byteOffset": 36, "byteLength": 6}],
  "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"}],
  "meshes": [{"primitives": [{"attributes": {"POSITION": 0}, "indices": 1}]}]
})");

// `nodes` under one scene, with the triangle's buffers and `extra` merged in.
std::string File(const json& nodes, const json& extra = json::object()) {
  // Works on a copy, so the shared triangle stays the same for the other tests.
  json file = kTriangleBuffers;
  file["asset"] = {{"version", "2.0"}};
  file["scene"] = 0;
  json roots = json::array();
  // The scene's roots are the nodes that no children list names. When the nodes form a closed
  // cycle none is left over, so a test of a cycle has to give "scenes" itself through `extra`.
  std::vector<bool> child(nodes.size(), false);
  for (const json& node : nodes) {
    for (const json& c : node.value("children", json::array())) {
      // Children of a wrong type or out of range are passed over here and still written to the
      // file, so that tests can build broken files and leave the refusing to the importer. The
      // JSON library walks a lone number as one element, so "children": 1 gets through this loop
      // too.
      if (c.is_number_integer() && c >= 0 && c.get<std::size_t>() < child.size()) {
        child[c.get<std::size_t>()] = true;
      }
    }
  }
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!child[i]) roots.push_back(i);
  }
  file["scenes"] = json::array({{{"nodes", roots}}});
  file["nodes"] = nodes;
  // Comes last so that `extra` can override what was set above. A merge patch goes member by
  // member through objects but replaces an array whole: a test that gives "meshes" gives all of
  // them. A null in the patch removes the member, so nulls that a test needs in the file have to
  // come in through `nodes`.
  file.merge_patch(extra);
  // The library keeps an object's members sorted by key and dumps without spaces. Tests that
  // search or replace in this text rely on both: "mesh" comes before "name", and the file's
  // "nodes" before its "scene".
  return file.dump();
}

// A refusal is recorded as a failure but does not stop the caller, which gets an empty assembly.
// Callers therefore assert the sizes they need before they index into the result, or compare with
// a result known not to be empty.
LoadedAssembly LoadOk(const std::string& text, bool withGeometry = false) {
  LoadOptions options;
  options.withGeometry = withGeometry;
  LoadResult result = ParseGltfAssembly(text, "test.gltf", options);
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().ToString());
  return result.ok() ? std::move(result.value()) : LoadedAssembly{};
}

// Gives one placement twice, as separate translation, rotation and scale and as a written-out
// matrix, and expects the same twelve numbers of both. Another order of composing would show:
// scaling after the turn would give the first column length 3 in place of 2.
TEST(GltfAssembly, TranslationRotationScaleComposeAsTRS) {
  // A quarter turn about z: the x axis goes to y. Scaled by 2, 3, 4, then moved.
  const double s = std::sqrt(0.5);
  const LoadedAssembly loaded = LoadOk(File(
      json::array({{{"translation", {1, 2, 3}}, {"rotation", {0, 0, s, s}}, {"scale", {2, 3, 4}}},
                   {{"matrix", {0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1}}}})));
  const auto& roots = loaded.description.root.children;
  ASSERT_EQ(roots.size(), 2u);
  // Column by column without the matrix's fourth row: x scaled by 2 turns to (0, 2, 0), y scaled
  // by 3 to (-3, 0, 0), z becomes (0, 0, 4), and the translation comes last. Of glTF's sixteen
  // numbers, those at 3, 7, 11 and 15 are dropped.
  const std::array<double, 12> expected = {0, 2, 0, -3, 0, 0, 0, 0, 4, 1, 2, 3};
  for (const InstanceDescription& node : roots) {
    SCOPED_TRACE(node.name);
    ASSERT_TRUE(node.placement.has_value());
    for (std::size_t k = 0; k < 12; ++k) EXPECT_NEAR((*node.placement)[k], expected[k], 1e-12);
  }
}

// One parent with four children that share mesh 0 covers the naming of siblings, the sharing of
// references, visibility and the link from an instance to its model. The fourth child has a child
// of its own, which sets it apart from the three leaves.
TEST(GltfAssembly, KeepsTheHierarchyAndNamesAndRelatesLeavesSharingAMesh) {
  const LoadedAssembly loaded = LoadOk(File(json::array({
      {{"name", "frame"}, {"children", {1, 2, 3, 4}}},
      {{"name", "bolt"}, {"mesh", 0}},
      {{"name", "bolt"}, {"mesh", 0}},
      {{"mesh", 0}, {"extensions", {{"KHR_node_visibility", {{"visible", false}}}}}},
      {{"name", "bolt"}, {"mesh", 0}, {"children", {5}}},
      {{"name", "tip"}},
  })));
  const InstanceDescription& root = loaded.description.root;
  EXPECT_EQ(root.name, "test.gltf");
  ASSERT_EQ(root.children.size(), 1u);
  const InstanceDescription& frame = root.children[0];
  EXPECT_EQ(frame.name, "frame");
  EXPECT_FALSE(frame.representation.has_value());
  ASSERT_EQ(frame.children.size(), 4u);
  std::vector<std::string> names, references;
  for (const InstanceDescription& c : frame.children) {
    names.push_back(c.name);
    references.push_back(c.reference);
  }
  // Names are made unique among siblings: the second and third "bolt" get .2 and .3, and the
  // nameless node between them takes its index in the file without using up a number.
  EXPECT_THAT(names, ElementsAre("bolt", "bolt.2", "node3", "bolt.3"));
  // The node with children is a reference of its own; the three leaves share one.
  EXPECT_THAT(references, ElementsAre("mesh/0", "mesh/0", "mesh/0", "node/4"));
  EXPECT_TRUE(frame.children[0].shown);
  EXPECT_FALSE(frame.children[2].shown) << "KHR_node_visibility visible: false";
  ASSERT_TRUE(frame.children[1].representation.has_value());
  ASSERT_EQ(frame.children[1].representation->size(), 1u);
  EXPECT_EQ((*frame.children[1].representation)[0].type, "model");
  // The document's id is the source name with the mesh's reference, the same string that keys the
  // mesh in the loaded geometry. The identifier below names the node instead, so two bolts of one
  // mesh can still be told apart.
  EXPECT_EQ((*frame.children[1].representation)[0].id, "test.gltf#mesh/0");
  EXPECT_EQ(frame.children[1].identifier, "node/2");
  ASSERT_EQ(frame.children[3].children.size(), 1u);
  EXPECT_EQ(frame.children[3].children[0].name, "tip");
}

// Each instance below `instance` as "name reference x y z", depth first.
void Flatten(const InstanceDescription& instance, std::vector<std::string>& out) {
  for (const InstanceDescription& child : instance.children) {
    std::string line = child.name + " " + child.reference;
    // Elements 9 to 11 of a placement are its translation. An instance without a placement adds no
    // numbers, so its line is shorter and cannot equal one placed at the origin.
    for (std::size_t k = 9; k < 12 && child.placement; ++k) {
      line += " " + std::to_string((*child.placement)[k]);
    }
    out.push_back(line);
    Flatten(child, out);
  }
}

// `text` with its first `from` replaced by `to`.
std::string ReplacedOnce(std::string text, const std::string& from, const std::string& to) {
  // A missing `from` counts as a failure, since the unchanged text would load well and the case
  // would pass without testing its variant.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST(GltfAssembly, ReadsTheNodesHoweverTheTextSpellsTheirKey) {
  const json nodes = json::array({{{"name", "frame"}, {"children", {1}}},
                                  {{"name", "bolt"}, {"mesh", 0}, {"translation", {1, 2, 3}}}});
  const std::string plain = File(nodes);
  std::vector<std::string> expected;
  Flatten(LoadOk(plain).description.root, expected);
  // LoadOk gives an empty assembly when the import fails, and two empty lists would compare equal
  // below. Requiring both lines first keeps the comparisons meaningful.
  ASSERT_EQ(expected.size(), 2u);
  const std::string key = "\"nodes\":";
  const std::size_t at = plain.rfind(key);
  ASSERT_NE(at, std::string::npos);
  const std::string before = plain.substr(0, at), after = plain.substr(at + key.size());
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"spaced", json::parse(plain).dump(2)},
      {"escaped", before + "\"nod\\u0065s\":" + after},
      {"repeated, the last one counts", before + R"("nodes": [{"name": "decoy"}], )" + key + after},
      {"a string value spelled as the key", before + R"("generator": "nodes", )" + key + after},
      {"a member given twice, the last one counts",
       ReplacedOnce(plain, R"("name":"bolt")", R"("name":"nut","name":"bolt")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> read;
    Flatten(LoadOk(c.text).description.root, read);
    EXPECT_EQ(read, expected);
  }
}

// Each instance below `instance`, a line each, with every field the importer fills
// and the placement's exact bits.
std::string Described(const InstanceDescription& instance) {
  std::string out;
  for (const InstanceDescription& child : instance.children) {
    out += child.name + "|" + child.reference + "|" + child.identifier.value_or("-") + "|" +
           (child.shown ? "shown" : "hidden");
    // An instance that represents nothing goes through an empty vector and adds nothing to its
    // line.
    for (const DocumentDescription& document :
         child.representation.value_or(std::vector<DocumentDescription>{})) {
      out += "|" + document.type + " " + document.id.value_or("-");
    }
    // value_or returns a copy, which the loop keeps alive while it runs. An instance without a
    // placement is written as twelve zeros, so its line has as many numbers as the others.
    for (double coef : child.placement.value_or(std::array<double, 12>{})) {
      // Room for the longest finite double: a space, a sign, "0x1.", 13 hex digits and an exponent
      // such as p-1022 come to 25 characters and the NUL. %a loses no bits and keeps -0 apart from
      // 0, which a comparison of doubles would not.
      char hex[32];
      std::snprintf(hex, sizeof hex, " %a", coef);
      out += hex;
    }
    out += "\n" + Described(child);
  }
  return out;
}

// The nodes' text is read the fast way when it keeps to plain ASCII without escapes
// and gives each member once, else by the JSON library, as events or as a tree:
// every way reads the same nodes.
TEST(GltfAssembly, ReadsTheNodesAlikeWhicheverWayTheirTextIsRead) {
  // Plain ASCII without escapes and with each member once, but otherwise as varied as JSON allows:
  // tabs and CRLF between tokens, numbers such as 1E+2, 10e-1 and -0.0, and nested values the
  // importer has to step over. An edit that adds an escape or a repeated member would move the
  // baseline off the fast way.
  const std::string nodes =
      "[{\"name\":\"frame\", \"children\":[1,2,3],\n"
      "  \"matrix\":[1,0,0,0, 0,1,0,0, 0,0,1,0, 1E+2,-0.0,2.5e-3,1]},\n"
      "\t{\"name\":\"bolt\",\"mesh\":0,\"translation\":[10e-1,-7,0.1],\r\n"
      "   \"rotation\":[0,0,0.7071067811865476,0.7071067811865476],\"scale\":[2,2.0,2E0],\n"
      "   \"camera\":0,\"weights\":[[1,{\"a\":null}],true,\"w\"]},\n"
      " {\"name\":\"nut\",\"mesh\":0,\"extras\":{\"tag\":\"PART\",\"documentIdentifier\":\"nut-1\","
      "\"more\":[1,{\"x\":false}]},\n"
      "  \"extensions\":{\"KHR_node_visibility\":{\"visible\":false},\"EXT_other\":{\"k\":[1]}}},\n"
      " {\"mesh\":0,\"extras\":null,\"rotation\":[0.5,0.5,0.5,-0.5]} ]";
  const std::string dumped = File(json::parse(nodes));
  // Swaps the dumped nodes for the text above and leaves the rest of the file alike, so the
  // variants differ only in how the nodes are spelled. The search works because File dumps the
  // nodes exactly as they dump by themselves.
  const std::string fast = ReplacedOnce(dumped, json::parse(nodes).dump(), nodes);
  const std::string expected = Described(LoadOk(fast).description.root);
  // These three lines pin the baseline to known content. The loop below only compares the other
  // ways with it, and would not notice a mistake that they all share.
  EXPECT_THAT(expected, HasSubstr("bolt|mesh/0|node/1|shown|model test.gltf#mesh/0"));
  // The document named in the node's extras takes the place of mesh 0, both in the reference and
  // in the representation.
  EXPECT_THAT(expected, HasSubstr("nut|document/nut-1|node/2|hidden|ZOTPart nut-1"));
  // The newline at the end ties the three numbers to the last places of a line, the translation.
  // 0x1.9p+6 is 1.5625 times 64, so 100.
  EXPECT_THAT(expected, HasSubstr(" 0x1.9p+6 -0x0p+0 0x1.47ae147ae147bp-9\n"));  // 100, -0, 0.0025
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"dumped by the library", dumped},
      {"spaced by the library", json::parse(dumped).dump(2)},
      {"a name with an escape, read as events", ReplacedOnce(fast, "\"bolt\"", "\"b\\u006flt\"")},
      {"a member given twice, read as a tree",
       ReplacedOnce(fast, "\"name\":\"nut\"", "\"name\":\"bolt\",\"name\":\"nut\"")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Described(LoadOk(c.text).description.root), expected);
  }
}

// The first node has a null documentIdentifier, so the hex spelling beside it counts: 41 and 42
// are the bytes of "AB". In the second the identifier is an object holding just a null and an
// empty array, which counts as empty too, and the node falls back to its mesh as a model.
TEST(GltfAssembly, ExtrasThatAreNullOrEmptyCountAsAbsent) {
  const LoadedAssembly loaded = LoadOk(File(json::array(
      {{{"mesh", 0},
        {"extras",
         {{"tag", "PART"}, {"documentIdentifier", nullptr}, {"documentIdentifierHex", "4142"}}}},
       {{"mesh", 0},
        {"extras",
         {{"tag", "PART"}, {"documentIdentifier", {{"a", nullptr}, {"b", json::array()}}}}}}})));
  const auto& roots = loaded.description.root.children;
  ASSERT_EQ(roots.size(), 2u);
  ASSERT_TRUE(roots[0].representation.has_value());
  EXPECT_EQ((*roots[0].representation)[0].type, "ZOTPart");
  EXPECT_EQ((*roots[0].representation)[0].id, "AB");
  ASSERT_TRUE(roots[1].representation.has_value());
  EXPECT_EQ((*roots[1].representation)[0].type, "model") << "names no document of its own";
}

// The same text is loaded without and with geometry. Without it the mesh table stays empty, though
// the node still refers to its mesh; with it the positions and indices come out as the buffer
// holds them, in metres, under the id that the instance's document carries.
TEST(GltfAssembly, GeometryIsTheSourceMeshOnlyWhenAskedFor) {
  const std::string text = File(json::array({{{"mesh", 0}}}));
  EXPECT_TRUE(LoadOk(text).geometry.meshes.empty());
  const LoadedAssembly loaded = LoadOk(text, true);
  EXPECT_EQ(loaded.geometry.lengthUnit, "m");
  ASSERT_EQ(loaded.geometry.meshes.count("test.gltf#mesh/0"), 1u);
  const TriangleMesh& mesh = loaded.geometry.meshes.at("test.gltf#mesh/0");
  EXPECT_THAT(mesh.positions, ElementsAre(0, 0, 0, 1, 0, 0, 0, 1, 0));
  EXPECT_THAT(mesh.indices, ElementsAre(0, 1, 2));
  EXPECT_TRUE(mesh.normals.empty()) << "the source has no normals";
}

// The triangle's three vertices drawn in each line and point mode: segments of two
// indices (a strip's and a loop's made explicit), points of one, with the primitive's
// material; the triangles stay as they are.
TEST(GltfAssembly, LineAndPointPrimitivesAreKeptAsSegmentsAndPoints) {
  // `lines` and `points` count from the drawn primitive's own first vertex. Mode 1 takes the three
  // indices in pairs, so the third has no partner and is dropped; the loop of mode 2 adds the
  // closing segment 2, 0, which the strip of mode 3 does not.
  struct Case {
    int mode;
    std::vector<std::uint32_t> lines, points;
  } cases[] = {
      {0, {}, {0, 1, 2}},
      {1, {0, 1}, {}},
      {2, {0, 1, 1, 2, 2, 0}, {}},
      {3, {0, 1, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    // The mesh has a triangle primitive first and the same vertices drawn in the tested mode
    // second, so each case also shows that the triangles' indices stay untouched. Only the second
    // primitive has a material, which its run must carry.
    const json extra = json::parse(R"({"materials": [{"name": "wire"}], "meshes": [{"primitives": [
        {"attributes": {"POSITION": 0}, "indices": 1},
        {"attributes": {"POSITION": 0}, "indices": 1, "material": 0, "mode": )" +
                                   std::to_string(c.mode) + "}]}]}");
    const LoadedAssembly loaded = LoadOk(File(json::array({{{"mesh", 0}}}), extra), true);
    const TriangleMesh& mesh = loaded.geometry.meshes.at("test.gltf#mesh/0");
    EXPECT_THAT(mesh.indices, ElementsAre(0, 1, 2));
    // The second primitive's vertices follow the first's.
    std::vector<std::uint32_t> lines, points;
    // The first primitive contributes three vertices, so the strip's 0, 1, 1, 2 becomes 3, 4, 4, 5
    // in the joined mesh.
    for (std::uint32_t i : c.lines) lines.push_back(i + 3);
    for (std::uint32_t i : c.points) points.push_back(i + 3);
    EXPECT_EQ(mesh.lines, lines);
    EXPECT_EQ(mesh.points, points);
    const std::vector<MaterialRun>& runs = c.mode == 0 ? mesh.pointRuns : mesh.lineRuns;
    ASSERT_EQ(runs.size(), 1u);
    // A run counts indices, not segments: the loop's three segments give a count of 6.
    EXPECT_EQ(runs[0].count, c.mode == 0 ? points.size() : lines.size());
    EXPECT_EQ(runs[0].material, std::optional<std::size_t>(0));
  }
}

// Triangles with normals beside lines without keep their normals; lines alone have
// none.
TEST(GltfAssembly, LinesBesideTrianglesLeaveTheTrianglesNormals) {
  // The triangle's buffer and a normal per vertex after it, (0, 0, 1) each.
  const json withNormals = json::parse(R"({
    "buffers": [{"byteLength": 80, "uri": "data:application/octet-stream;base64,AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAAAAAAAAAAAAAAAgD8AAAAAAAAAAAAAgD8AAAAAAAAAAAAAgD8="}],
    "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": 36},
                    {"buffer": 0, "byteOffset": 36, "byteLength": 6},
                    {"buffer": 0, "byteOffset": 44, "byteLength": 36}],
    "accessors": [{"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3"},
                  {"bufferView": 1, "componentType": 5123, "count": 3, "type": "SCALAR"},
                  {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC3"}],
    "meshes": [{"primitives": [
      {"attributes": {"POSITION": 0}, "indices": 1, "mode": 1},
      {"attributes": {"POSITION": 0, "NORMAL": 2}, "indices": 1}]},
      {"primitives": [{"attributes": {"POSITION": 0}, "indices": 1, "mode": 3}]}]})");
  const LoadedAssembly loaded =
      LoadOk(File(json::array({{{"mesh", 0}}, {{"mesh", 1}}}), withNormals), true);
  const TriangleMesh& both = loaded.geometry.meshes.at("test.gltf#mesh/0");
  // The normals run in step with the positions, so the line primitive's vertices take up entries
  // as well, though the file gives no normals for them.
  EXPECT_EQ(both.normals.size(), both.positions.size());
  // The line primitive comes first in the file and takes vertices 0 to 2, so the triangle's start
  // at 3.
  EXPECT_THAT(both.indices, ElementsAre(3, 4, 5));
  EXPECT_TRUE(loaded.geometry.meshes.at("test.gltf#mesh/1").normals.empty());
}

// A material keeps the name the file gives it; one without a name stays nameless
// (what to call it is the writer's to say).
TEST(GltfAssembly, MaterialsKeepTheirNamesAndANamelessOneStaysNameless) {
  // Three materials cover a name, no name member and an empty name. The last two read alike, and
  // all three keep their place in the list.
  const std::string text =
      File(json::array({{{"mesh", 0}}}),
           {{"materials", json::array({{{"name", "steel"}}, json::object(), {{"name", ""}}})}});
  const LoadedAssembly loaded = LoadOk(text, true);
  std::vector<std::string> names;
  for (const SurfaceMaterial& material : loaded.geometry.materials) names.push_back(material.name);
  EXPECT_THAT(names, ElementsAre("steel", "", ""));
}

// A texture's image is read from a file beside the glTF file, from a data URI, or
// not at all: a file past the image bound, bytes of no image type, or when the
// geometry is not asked for. Texture coordinates come with the positions.
TEST(GltfAssembly, ImagesAreReadBesideTheFileWithinTheirBoundOnlyForTheGeometry) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "gltf-images";
  std::filesystem::create_directories(folder);
  // The eight bytes of the PNG signature, then text that is no picture. The import is expected to
  // tell the type from the bytes and hand them on unchanged, without decoding.
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  std::ofstream(folder / "pixel.png", std::ios::binary) << png;
  std::ofstream(folder / "big.png", std::ios::binary) << png;
  // Starts as a valid PNG does and is one byte past the bound, so its size is the only ground for
  // leaving it out.
  std::filesystem::resize_file(folder / "big.png", kMaxImageFileBytes + 1);  // sparse
  // The triangle's positions double as its texture coordinates: (0, 0), (0, 1),
  // (0, 0) read as pairs from the first 24 bytes.
  json accessors = kTriangleBuffers["accessors"];
  accessors.push_back({{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC2"}});
  // The mesh has TEXCOORD_1 and no TEXCOORD_0, and the material asks for set 1, so a reader that
  // numbered the sets by their order in the file would pick the wrong one.
  const std::string text = File(
      json::array({{{"mesh", 0}}}),
      {{"accessors", accessors},
       {"meshes", json::array({{{"primitives",
                                 json::array({{{"attributes", {{"POSITION", 0}, {"TEXCOORD_1", 2}}},
                                               {"indices", 1},
                                               {"material", 0}}})}}})},
       {"images", json::array({{{"uri", "pixel.png"}},
                               {{"uri", "big.png"}},
                               {{"uri", "data:image/png;base64,iVBORw0KGgo="}},
                               {{"uri", "data:image/png;base64,bm90IGFuIGltYWdl"}}})},
       {"textures",
        json::array({{{"source", 0}}, {{"source", 1}}, {{"source", 2}}, {{"source", 3}}})},
       {"materials", json::array({{{"pbrMetallicRoughness",
                                    {{"baseColorTexture", {{"index", 0}, {"texCoord", 1}}}}}}})}});
  // The file is saved beside its images because "pixel.png" and "big.png" are relative to its
  // folder.
  std::ofstream(folder / "scene.gltf", std::ios::binary) << text;
  for (const bool geometry : {true, false}) {
    SCOPED_TRACE(geometry ? "with geometry" : "without");
    LoadOptions options;
    options.withGeometry = geometry;
    LoadResult result = LoadAssembly((folder / "scene.gltf").string(), InputFormat::Gltf, options);
    ASSERT_TRUE(result.ok()) << result.error().ToString();
    const AssemblyGeometry& loaded = result.value().geometry;
    if (!geometry) {
      EXPECT_TRUE(loaded.images.empty());
      EXPECT_TRUE(loaded.textures.empty());
      continue;
    }
    // An image that could not be taken keeps its entry with no bytes. Dropping it would shift the
    // later ones, and a texture's image number, such as the 1 checked below, would point at
    // another picture.
    ASSERT_EQ(loaded.images.size(), 4u);
    EXPECT_EQ(std::string(loaded.images[0].bytes.begin(), loaded.images[0].bytes.end()), png);
    EXPECT_EQ(loaded.images[0].mimeType, "image/png");
    EXPECT_TRUE(loaded.images[1].bytes.empty()) << "past the bound";
    // Twelve base64 characters, one of them padding, hold 8 bytes.
    EXPECT_EQ(loaded.images[2].bytes.size(), 8u) << "a data URI";
    EXPECT_TRUE(loaded.images[3].bytes.empty()) << "no image type";
    ASSERT_EQ(loaded.textures.size(), 4u);
    EXPECT_EQ(loaded.textures[1].image, std::optional<std::size_t>(1));
    ASSERT_TRUE(loaded.materials.at(0).baseColourTexture.has_value());
    EXPECT_EQ(loaded.materials[0].baseColourTexture->texCoord, 1u);
    const TriangleMesh& mesh = loaded.meshes.at("scene.gltf#mesh/0");
    // The place in this list is the set's number, so the absent set 0 is filled with zeros: two
    // numbers for each of three vertices.
    ASSERT_EQ(mesh.texcoords.size(), 2u);
    EXPECT_THAT(mesh.texcoords[0], ElementsAre(0, 0, 0, 0, 0, 0)) << "no TEXCOORD_0: zeros";
    EXPECT_THAT(mesh.texcoords[1], ElementsAre(0, 0, 0, 1, 0, 0));
  }
  // A failed ASSERT above returns before this and leaves the folder behind. The next run copes: it
  // accepts an existing folder and writes the files anew.
  std::filesystem::remove_all(folder);
}

// Legends name a mesh by its own name, else by the first node placing it (breadth
// first from the scene's roots) that has a name, else by its number.
TEST(GltfAssembly, MeshesAreNamedByTheirNameElseTheirFirstNamedNodeElseTheirNumber) {
  const json primitives = kTriangleBuffers["meshes"][0]["primitives"];
  struct Case {
    const char* what;
    json meshName;  // null: none
    json nodes;
    const char* name;
  } cases[] = {
      {"the mesh's own name", "crank", json::array({{{"name", "left"}, {"mesh", 0}}}), "crank"},
      {"an empty name is none", "", json::array({{{"mesh", 0}}, {{"name", "right"}, {"mesh", 0}}}),
       "right"},
      {"the shallower of two named nodes", nullptr,
       json::array({{{"name", "deep"}, {"mesh", 0}},
                    {{"children", {0}}},
                    {{"name", "shallow"}, {"mesh", 0}}}),
       "shallow"},
      {"nothing named", nullptr, json::array({{{"mesh", 0}}}), "mesh 0"},
  };
  // In the case of two named nodes, "deep" is node 0 but a child of node 1, so the roots are 1 and
  // 2. Breadth first visits 1, which has no mesh, then 2, then 0: "shallow" wins although "deep"
  // has the lower number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    json mesh = {{"primitives", primitives}};
    // A null meshName leaves the member out altogether, unlike the empty string, which is written
    // to the file and must count as no name.
    if (!c.meshName.is_null()) mesh["name"] = c.meshName;
    const std::string text = File(c.nodes, {{"meshes", {mesh}}});
    EXPECT_TRUE(LoadOk(text).geometry.names.empty()) << "names come with the geometry";
    EXPECT_THAT(LoadOk(text, true).geometry.names,
                ElementsAre(std::pair<const std::string, std::string>("test.gltf#mesh/0", c.name)));
  }
}

// Files that are refused, each with the place (a JSON pointer) and what is wrong.
// A file the importer refuses: where (a JSON pointer) and what it says.
struct Refusal {
  const char* name;
  // A std::string and not a C string, since a case may hold NUL bytes.
  std::string text;
  // An empty pointer is the whole document. RefusesBrokenFilesNamingThePlace does not check the
  // place then; RefusesWronglyTypedNodesInTheChecksOrder compares it all the same.
  const char* pointer;
  // Part of the message is enough: it is looked for as a substring.
  const char* message;
};

// Each case breaks one thing in a small file and expects the error to name the source, the place
// and the fault. The texts that are too long or too subtle for the table are built first.
TEST(GltfAssembly, RefusesBrokenFilesNamingThePlace) {
  std::string deep = "{\"asset\": {\"version\": \"2.0\"}, \"extras\": ";
  for (int i = 0; i < 100; ++i) deep += "[";
  for (int i = 0; i < 100; ++i) deep += "]";
  deep += "}";
  json chain = json::array();
  // Each node is the only child of the one before, so the 1101 nodes nest past the limit of 1000
  // that the message names.
  for (int i = 0; i < 1100; ++i) chain.push_back({{"children", {i + 1}}});
  chain.push_back(json::object());
  json outOfRangeView = kTriangleBuffers;
  outOfRangeView["accessors"][0]["bufferView"] = 9;
  json countPast32Bits = kTriangleBuffers;
  // 2^32 + 3 cut to 32 bits would be 3, the right count for this triangle, and the file would load
  // as if nothing were wrong. The check has to see the number before it is narrowed.
  countPast32Bits["accessors"][0]["count"] = (std::uint64_t{1} << 32) + 3;
  json overrun = kTriangleBuffers;
  // Four positions of 12 bytes need 48, and the buffer view has 36.
  overrun["accessors"][0]["count"] = 4;
  json badIndex = kTriangleBuffers;
  // The triangle's buffer with one index changed to 7, while the mesh has three vertices. The
  // accessor itself fits its view, so the fault shows only when the index values are read.
  badIndex["buffers"][0]["uri"] =
      "data:application/octet-stream;base64,"
      "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAcAAAA=";

  // Some cases hang on details. The unfinished JSON is ten characters long, so the parser fails at
  // column 11. The cycle names node 0 as its root, as File finds none there. The NUL name and the
  // cut-short binary header pass their length of 8, since a C string would end at the first NUL.
  // The matrix fails on its last number, 2 where an affine matrix has 1.
  const Refusal kCases[] = {
      {"not JSON", "{\"asset\": ", "", "nor valid JSON): parse error at line 1, column 11"},
      {"JSON nested too deep", deep, "", "nested deeper than 64"},
      {"scene of the wrong type", File(json::array({json::object()}), {{"scene", "one"}}), "/scene",
       "expected a non-negative integer, found the string \"one\""},
      {"scene out of range", File(json::array({json::object()}), {{"scene", 3}}), "/scene",
       "out of range"},
      {"child out of range", File(json::array({{{"children", {7}}}})), "/nodes/0/children/0",
       "node 7 is out of range"},
      {"cycle",
       File(json::array({{{"children", {1}}}, {{"children", {0}}}}),
            {{"scenes", json::array({{{"nodes", {0}}}})}}),
       "/nodes/1/children/0", "cycle"},
      {"two parents", File(json::array({{{"children", {2}}}, {{"children", {2}}}, json::object()})),
       "/nodes/1/children/0", "appears twice"},
      // As an assembly file refuses it: the platform's strings end at the first NUL.
      {"NUL in a node name", File(json::array({{{"name", std::string("gear\0box", 8)}}})),
       "/nodes/0/name", "expected text without NUL (U+0000), found the string \"gear\\x00box\""},
      {"mesh out of range", File(json::array({{{"mesh", 4}}})), "/nodes/0/mesh",
       "mesh 4 is out of range"},
      {"matrix not affine",
       File(json::array({{{"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2}}}})),
       "/nodes/0/matrix", "affine"},
      {"rotation of three numbers", File(json::array({{{"rotation", {0, 0, 1}}}})),
       "/nodes/0/rotation", "an array of 4 numbers"},
      {"nesting too deep", File(chain), "", "deeper than 1000"},
      {"visible not a boolean",
       File(json::array({{{"extensions", {{"KHR_node_visibility", {{"visible", 0}}}}}}})),
       "/nodes/0/extensions/KHR_node_visibility/visible", "a boolean"},
      {"unsupported required extension",
       File(json::array({json::object()}), {{"extensionsRequired", {"EXT_mesh_gpu_instancing"}}}),
       "/extensionsRequired/0", "EXT_mesh_gpu_instancing"},
      {"a compressed mesh not read, named before its accessors are read",
       File(json::array({{{"mesh", 0}}}),
            {{"extensionsRequired", {"KHR_meshopt_compression"}},
             {"accessors",
              json::array({{{"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                           {{"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}}})}}),
       "/extensionsRequired/0", "requires the extension \"KHR_meshopt_compression\""},
      {"count past the 32-bit range", File(json::array({{{"mesh", 0}}}), countPast32Bits),
       "/accessors/0/count", "found 4294967299, past the 32-bit range"},
      {"buffer view out of range", File(json::array({{{"mesh", 0}}}), outOfRangeView),
       "/accessors/0/bufferView", "buffer view 9 is out of range"},
      {"accessor past its view", File(json::array({{{"mesh", 0}}}), overrun), "/accessors/0",
       "run past buffer view 0"},
      {"index out of range", File(json::array({{{"mesh", 0}}}), badIndex), "/accessors/1",
       "is 7, out of range"},
      {"external buffer in memory",
       File(json::array({{{"mesh", 0}}}),
            {{"buffers", json::array({{{"byteLength", 44}, {"uri", "triangle.bin"}}})}}),
       "", "triangle.bin"},
      {"texture out of range",
       File(json::array({json::object()}),
            {{"materials",
              json::array({{{"pbrMetallicRoughness", {{"baseColorTexture", {{"index", 2}}}}}}})}}),
       "/materials/0/pbrMetallicRoughness/baseColorTexture/index", "texture 2 is out of range"},
      {"sampler out of range",
       File(json::array({json::object()}), {{"textures", json::array({{{"sampler", 1}}})}}),
       "/textures/0/sampler", "sampler 1 is out of range"},
      {"texture transform of one number",
       File(
           json::array({json::object()}),
           {{"textures", json::array({json::object()})},
            {"materials",
             json::array({{{"emissiveTexture",
                            {{"index", 0},
                             {"extensions", {{"KHR_texture_transform", {{"offset", {1}}}}}}}}}})}}),
       "/materials/0/emissiveTexture/extensions/KHR_texture_transform", "offset"},
      {"texture coordinates fewer than the positions",
       File(json::array({{{"mesh", 0}}}),
            {{"accessors",
              json::array(
                  {{{"bufferView", 0}, {"componentType", 5126}, {"count", 3}, {"type", "VEC3"}},
                   {{"bufferView", 1}, {"componentType", 5123}, {"count", 3}, {"type", "SCALAR"}},
                   {{"bufferView", 0}, {"componentType", 5126}, {"count", 2}, {"type", "VEC2"}}})},
             {"meshes",
              json::array({{{"primitives",
                             json::array({{{"attributes", {{"POSITION", 0}, {"TEXCOORD_0", 2}}},
                                           {"indices", 1}}})}}})}}),
       "/meshes/0/primitives/0/attributes/TEXCOORD_0", "expected as many texture coordinates"},
      {"binary header cut short", std::string("glTF\x02\0\0\0", 8), "", "fewer than its headers"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadResult result = ParseGltfAssembly(c.text, "bad.gltf", {});
    // An ASSERT ends the whole test, so the error is not read from a result that has none; the
    // cases after it do not run then.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().source, "bad.gltf");
    if (*c.pointer != '\0') {
      EXPECT_EQ(result.error().pointer, c.pointer);
    }
    EXPECT_THAT(result.error().message, HasSubstr(c.message));
  }
}

// The nodes are read as they are parsed; a wrongly typed member is refused where the
// checks of the whole file find it: the file's properties, then each node's, in a
// fixed order whatever the text's.
TEST(GltfAssembly, RefusesWronglyTypedNodesInTheChecksOrder) {
  // The first node is sound and the broken one comes second, so the expected pointers start with
  // /nodes/1 and a reader that always reported the first node would be caught.
  const auto nodes = [](const json& second) { return json::array({{{"mesh", 0}}, second}); };
  // A mesh of 2^31 would fit an unsigned 32-bit number and is still to be refused. The misplaced
  // scene is reported before the bad name although the sorted dump writes the nodes first. A node
  // that is no object is put in as text afterwards, because File looks up "children" in each node.
  // For nodes that are no array, the patch {} turns the empty array into an empty object.
  const Refusal kCases[] = {
      {"a name that is a number", File(nodes({{"name", 5}})), "/nodes/1/name",
       "expected a string, found the number 5"},
      {"a negative mesh", File(nodes({{"mesh", -1}})), "/nodes/1/mesh",
       "expected a non-negative integer, found the number -1"},
      {"a mesh that is a fraction", File(nodes({{"mesh", 0.5}})), "/nodes/1/mesh",
       "expected a non-negative integer, found the number 0.5"},
      {"a mesh past the 32-bit range", File(nodes({{"mesh", std::uint64_t{1} << 31}})),
       "/nodes/1/mesh", "past the 32-bit range"},
      {"children that are no array", File(nodes({{"children", 1}})), "/nodes/1/children",
       "expected an array, found the number 1"},
      {"a child that is a string", File(nodes({{"children", {"0"}}})), "/nodes/1/children/0",
       "expected a non-negative integer, found the string \"0\""},
      {"a translation of two numbers", File(nodes({{"translation", {1, 2}}})),
       "/nodes/1/translation", "expected an array of 3 numbers, found an array of 2 elements"},
      {"a scale holding a string", File(nodes({{"scale", {1, "2", 3}}})), "/nodes/1/scale/1",
       "expected a number, found the string \"2\""},
      {"a matrix that is an object", File(nodes({{"matrix", json::object()}})), "/nodes/1/matrix",
       "expected an array of 16 numbers, found an object"},
      {"extensions that are an array", File(nodes({{"extensions", json::array()}})),
       "/nodes/1/extensions", "expected an object, found an array of 0 elements"},
      {"a visibility that is no object",
       File(nodes({{"extensions", {{"KHR_node_visibility", true}}}})),
       "/nodes/1/extensions/KHR_node_visibility", "expected an object, found true"},
      {"the name before the mesh, whatever the text's order",
       ReplacedOnce(File(nodes({{"name", 5}, {"mesh", "a"}})), R"("mesh":"a","name":5)",
                    R"("name":5,"mesh":"a")"),
       "/nodes/1/name", "expected a string"},
      {"the scene before the nodes, which the text gives first",
       File(nodes({{"name", 5}}), {{"scene", "one"}}), "/scene", "expected a non-negative integer"},
      {"a node that is no object",
       ReplacedOnce(File(nodes({{"name", "x"}})), R"({"name":"x"})", "[]"), "/nodes/1",
       "expected an object, found an array of 0 elements"},
      {"nodes that are no array", File(json::array(), {{"nodes", json::object()}}), "/nodes",
       "expected an array of objects, found an object"},
      {"a syntax error inside the nodes", ReplacedOnce(File(nodes({{"name", "n"}})), "\"n\"", "n"),
       "", "parse error at line 1"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadResult result = ParseGltfAssembly(c.text, "bad.gltf", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().pointer, c.pointer);
    EXPECT_THAT(result.error().message, HasSubstr(c.message));
  }
}

// --- 2CylinderEngine.glb.

using Matrix = std::array<double, 16>;  // column-major, as glTF writes it

// The product a * b, which applies b first and then a. Row r of column c is at 4 * c + r, so the x
// of the product's translation, m[12], sums a[0] * b[12], a[4] * b[13], a[8] * b[14] and a[12] *
// b[15].
Matrix Multiply(const Matrix& a, const Matrix& b) {
  Matrix m{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      for (int k = 0; k < 4; ++k) m[4 * c + r] += a[4 * k + r] * b[4 * c + k];
    }
  }
  return m;
}

// A node's local matrix: its "matrix", else T * R * S.
Matrix Local(const json& node) {
  // Stands in for a member that the node does not have, so GltfNodeMatrix gets an empty vector for
  // it.
  const std::vector<double> none;
  return testdata::GltfNodeMatrix(node.value("matrix", none), node.value("translation", none),
                                  node.value("rotation", none), node.value("scale", none));
}

// Works out the world matrix of each node in the scene from the file's JSON alone, then exports
// the file and compares each entry's placement with the matrix of the node it names. The
// importer's own composing is not used for the expected values, so a mistake there cannot cancel
// out.
TEST(GltfAssembly, EngineEntriesArePlacedAtTheirNodesWorldMatrices) {
  const auto path = testdata::Path(testdata::kEngine);
  ZOT_SKIP_WITHOUT(path);
  std::ifstream in(path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The JSON chunk: its length at byte 12, its text from byte 20.
  ASSERT_GT(bytes.size(), 20u);
  std::uint32_t length = 0;
  // The length is little-endian, so the loop goes from byte 15 down to 12 and shifts the earlier
  // ones up: the bytes 10 02 00 00 in hex give 0x210, which is 528.
  for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<unsigned char>(bytes[12 + i]);
  const json file = json::parse(bytes.substr(20, length));

  std::map<std::size_t, Matrix> world;
  // A std::function, so that the lambda can call itself by name through its reference capture.
  const std::function<void(std::size_t, const Matrix&)> place = [&](std::size_t n,
                                                                    const Matrix& parent) {
    world[n] = Multiply(parent, Local(file["nodes"][n]));
    for (const json& child : file["nodes"][n].value("children", json::array())) {
      // world[n] is passed by reference while the call adds further entries. That holds because a
      // std::map does not move its elements on insertion; in a vector that grows, the reference
      // could dangle.
      place(child.get<std::size_t>(), world[n]);
    }
  };
  const Matrix identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // A file that names no scene is read from its scene 0.
  for (const json& root : file["scenes"][file.value("scene", 0)]["nodes"]) {
    place(root.get<std::size_t>(), identity);
  }
  std::size_t meshNodes = 0;
  // Counts only nodes that the scene reaches, since `world` has no others. A node with a mesh
  // outside the scene is not expected in the export.
  for (const auto& [n, m] : world) meshNodes += file["nodes"][n].contains("mesh") ? 1 : 0;

  const testsupport::ImportedExport run = testsupport::ExportFile(path.string());
  ASSERT_EQ(run.decoded.entries.size(), meshNodes) << "one entry per mesh node";
  for (const reader::ExportEntry& entry : run.decoded.entries) {
    const std::string id = run.Identifier(entry.node_numbers.front());
    SCOPED_TRACE(id);
    // The prefix is checked before the number is read, since std::stoul throws on text that does
    // not start with one.
    ASSERT_EQ(id.rfind("node/", 0), 0u);
    // "node/" has five characters, so "node/12" gives 12. at() throws for a node outside the
    // scene, where [] would add a matrix of zeros.
    const Matrix& m = world.at(std::stoul(id.substr(5)));
    EXPECT_EQ(entry.tag, "FILE");
    // The tolerance grows with the matrix's largest number and never falls below 1e-9: with a
    // translation of 250 it is 2.5e-7. A fixed bound would be too strict for large coordinates,
    // whose rounding errors are larger.
    double scale = 1;
    for (double v : m) scale = std::max(scale, std::fabs(v));
    for (int c = 0; c < 4; ++c) {
      for (int r = 0; r < 3; ++r) {
        // The entry has three numbers a column and the matrix four, hence the two strides: the
        // translation is at 9 to 11 here and at 12 to 14 there. The matrix's bottom row has no
        // counterpart and is not compared.
        EXPECT_NEAR(entry.placement[3 * c + r], m[4 * c + r], 1e-9 * scale)
            << "row " << r << ", column " << c;
      }
    }
  }
}

}  // namespace
}  // namespace zot::tool
