// What the writer tests share: a small export with geometry whose every number is
// known, the Khronos glTF-Validator run on a written file, and reading a written
// scene back with tinygltf or a picture with libxml2.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>
#include <tiny_gltf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssemblyGeometry.h"
#include "DecodedExport.h"
#include "ExportScene.h"
#include "GltfNodeMatrix.h"
#include "ZotprsFixture.h"

namespace zot::writers::support {

namespace fs = std::filesystem;

using tool::testing::Quote;
using tool::testing::ReadFile;
using tool::testing::SourceDir;
using tool::testing::WriteFile;

struct ProcessOutcome {
  int status = -1;
  std::string out;  // standard output and standard error together
};

// Runs a shell command, capturing what it prints.
inline ProcessOutcome RunShell(const std::string& command) {
  ProcessOutcome outcome;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return outcome;
  char chunk[4096];
  while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) outcome.out.append(chunk, n);
  const int rc = ::pclose(pipe);
  outcome.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return outcome;
}

// The validator, installed into the build tree by scripts/fetch-gltf-validator.sh
// (a ctest fixture; run here too when the test binary runs alone). Returns why it is
// not there when the npm registry could not be reached, and nullopt when it is.
// A failed install is a test failure, not a skip.
inline std::optional<std::string> GltfValidatorMissing() {
  const fs::path dir = ZOT_GLTF_VALIDATOR_DIR;
  if (!fs::exists(dir / "node_modules/gltf-validator/package.json")) {
    ProcessOutcome fetch =
        RunShell(Quote((SourceDir() / "scripts/fetch-gltf-validator.sh").string()) + " " +
                 Quote(dir.string()));
    EXPECT_EQ(fetch.status, 0) << fetch.out;
  }
  if (fs::exists(dir / "UNREACHABLE"))
    return "gltf-validator not installed: " + ReadFile(dir / "UNREACHABLE");
  EXPECT_TRUE(fs::exists(dir / "node_modules/gltf-validator/package.json"));
  return std::nullopt;
}

// The validator's verdict on a file: status 0 when it reports no error; the output
// has the counts and every error and warning.
inline ProcessOutcome ValidateGltf(const fs::path& file) {
  return RunShell("node " + Quote((SourceDir() / "scripts/validate-gltf.js").string()) + " " +
                  Quote(ZOT_GLTF_VALIDATOR_DIR) + " " + Quote(file.string()));
}

// Reads written glTF bytes (either container) back with tinygltf.
inline tinygltf::Model LoadGltf(const std::string& bytes) {
  tinygltf::Model model;
  tinygltf::TinyGLTF loader;
  std::string error, warning;
  const bool binary = bytes.compare(0, 4, "glTF") == 0;
  const bool loaded =
      binary ? loader.LoadBinaryFromMemory(&model, &error, &warning,
                                           reinterpret_cast<const unsigned char*>(bytes.data()),
                                           static_cast<unsigned>(bytes.size()))
             : loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(),
                                          static_cast<unsigned>(bytes.size()), "");
  EXPECT_TRUE(loaded) << error;
  return model;
}

// A parsed picture; null `doc` when the text is not well-formed XML.
class SvgDocument {
 public:
  explicit SvgDocument(const std::string& text) {
    doc_.reset(xmlReadMemory(text.data(), static_cast<int>(text.size()), "picture.svg", nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  }
  bool ok() const { return doc_ != nullptr; }

  // The string values of the nodes `xpath` selects, in document order; "svg:" is the
  // SVG namespace.
  std::vector<std::string> Strings(const std::string& xpath) const {
    std::vector<std::string> values;
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(doc_.get()), xmlXPathFreeContext);
    xmlXPathRegisterNs(context.get(), BAD_CAST "svg", BAD_CAST "http://www.w3.org/2000/svg");
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(BAD_CAST xpath.c_str(), context.get()), xmlXPathFreeObject);
    EXPECT_NE(result, nullptr) << xpath;
    if (result == nullptr || result->nodesetval == nullptr) return values;
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) {
      xmlChar* text = xmlNodeGetContent(result->nodesetval->nodeTab[i]);
      values.emplace_back(reinterpret_cast<const char*>(text));
      xmlFree(text);
    }
    return values;
  }

  std::size_t Count(const std::string& xpath) const { return Strings(xpath).size(); }

 private:
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc_{nullptr, xmlFreeDoc};
};

// A column-major 4x4 matrix, as glTF writes them.
using Matrix4 = std::array<double, 16>;

inline Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
  Matrix4 c{};
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * k + row] * b[4 * column + k];
      c[4 * column + row] = sum;
    }
  }
  return c;
}

// The placement (ZOTMathTransformation order) as a column-major 4x4.
inline Matrix4 ToMatrix4(const std::array<double, 12>& c) {
  return {c[0], c[1], c[2], 0, c[3], c[4], c[5], 0, c[6], c[7], c[8], 0, c[9], c[10], c[11], 1};
}

// The node's own transformation: its matrix, else translation * rotation * scale.
inline Matrix4 LocalMatrix(const tinygltf::Node& node) {
  return testdata::GltfNodeMatrix(node.matrix, node.translation, node.rotation, node.scale);
}

// Every node of the default scene in pre-order (a node before its children, in
// order) with its world matrix: its parent's times its own.
struct PlacedNode {
  int node = 0;
  int depth = 1;  // the scene's roots are 1
  Matrix4 world{};
};

inline std::vector<PlacedNode> SceneNodes(const tinygltf::Model& model) {
  std::vector<PlacedNode> placed;
  if (model.scenes.empty()) return placed;
  const int scene = model.defaultScene < 0 ? 0 : model.defaultScene;
  const Matrix4 identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::vector<PlacedNode> stack;
  const std::vector<int>& roots = model.scenes[scene].nodes;
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) {
    stack.push_back({*root, 1, Multiply(identity, LocalMatrix(model.nodes[*root]))});
  }
  while (!stack.empty()) {
    PlacedNode current = stack.back();
    stack.pop_back();
    placed.push_back(current);
    const std::vector<int>& children = model.nodes[current.node].children;
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
      stack.push_back(
          {*child, current.depth + 1, Multiply(current.world, LocalMatrix(model.nodes[*child]))});
    }
  }
  return placed;
}

// Equal to a few units in the last place of the matrix's largest coefficient in each
// column: what composing and inverting placements in doubles leaves.
inline void ExpectMatricesNear(const Matrix4& actual, const Matrix4& expected) {
  for (int column = 0; column < 4; ++column) {
    double scale = 0;
    for (int row = 0; row < 4; ++row)
      scale = std::max(scale, std::fabs(expected[4 * column + row]));
    if (column == 3) {  // a translation is as exact as the linear part it went through
      for (int k = 0; k < 12; ++k) scale = std::max(scale, std::fabs(expected[k]));
    }
    for (int row = 0; row < 4; ++row) {
      EXPECT_NEAR(actual[4 * column + row], expected[4 * column + row],
                  16 * std::numeric_limits<double>::epsilon() * scale)
          << "row " << row << ", column " << column;
    }
  }
}

// The floats of a VEC3 float accessor, x, y, z per element.
inline std::vector<float> AccessorFloats(const tinygltf::Model& model, int index) {
  const tinygltf::Accessor& accessor = model.accessors[index];
  const tinygltf::BufferView& view = model.bufferViews[accessor.bufferView];
  const std::size_t stride = view.byteStride != 0 ? view.byteStride : 3 * sizeof(float);
  std::vector<float> values(3 * accessor.count);
  const unsigned char* at =
      model.buffers[view.buffer].data.data() + view.byteOffset + accessor.byteOffset;
  for (std::size_t i = 0; i < accessor.count; ++i) {
    std::memcpy(&values[3 * i], at + i * stride, 3 * sizeof(float));
  }
  return values;
}

// What the scene's root does for a source in millimetres with z up, and for one in
// glTF's own units and axes or of unknown units.
constexpr Matrix4 kMillimetresZUp = {0.001, 0, 0, 0, 0, 0, -0.001, 0, 0, 0.001, 0, 0, 0, 0, 0, 1};
constexpr Matrix4 kNoConversion = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The entry's node: the node whose extras name the entry's owner, -1 when none does.
inline int EntryNode(const tinygltf::Model& model, const reader::ExportEntry& entry) {
  for (std::size_t n = 0; n < model.nodes.size(); ++n) {
    const tinygltf::Value& extras = model.nodes[n].extras;
    if (extras.IsObject() && extras.Has("nodeNumbers") && extras.Has("nodeNumber") &&
        extras.Get("nodeNumber").GetNumberAsInt() == entry.node_numbers.front()) {
      return static_cast<int>(n);
    }
  }
  return -1;
}

// Every entry has its node, whose extras carry the entry's node path, tag and
// identifier, and whose world matrix is `conversion` times the entry's placement;
// with `inEntryOrder` (as an export lists them: its entries' owners in pre-order) the
// entries' nodes come in entry order.
inline void ExpectNodesAreTheEntries(const tinygltf::Model& model,
                                     const reader::DecodedExport& decoded,
                                     const Matrix4& conversion, bool inEntryOrder = true) {
  std::map<int, Matrix4> world;
  std::map<int, std::size_t> order;
  for (const PlacedNode& placed : SceneNodes(model)) {
    world[placed.node] = placed.world;
    order.emplace(placed.node, order.size());
  }
  std::size_t previous = 0;
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const reader::ExportEntry& entry = decoded.entries[i];
    const int node = EntryNode(model, entry);
    ASSERT_GE(node, 0);
    ASSERT_EQ(world.count(node), 1u) << "the node is in the scene";
    if (inEntryOrder && i > 0) {
      EXPECT_GT(order[node], previous) << "entries' nodes in entry order";
    }
    previous = order[node];
    ExpectMatricesNear(world[node], Multiply(conversion, ToMatrix4(entry.placement)));
    const tinygltf::Value& extras = model.nodes[node].extras;
    const tinygltf::Value& numbers = extras.Get("nodeNumbers");
    ASSERT_EQ(numbers.ArrayLen(), entry.node_numbers.size());
    for (std::size_t k = 0; k < numbers.ArrayLen(); ++k) {
      EXPECT_EQ(numbers.Get(static_cast<int>(k)).GetNumberAsInt(), entry.node_numbers[k]);
    }
    if (extras.Has("tag")) {
      EXPECT_EQ(extras.Get("tag").Get<std::string>(), entry.tag);
    }
    if (extras.Has("documentIdentifier")) {
      EXPECT_EQ(extras.Get("documentIdentifier").Get<std::string>(), entry.identifier);
    }
  }
}

// A placement from its linear part, column by column, and its translation.
inline Placement MakePlacement(const std::array<double, 9>& linear,
                               const std::array<double, 3>& translation) {
  Placement p{};
  for (int i = 0; i < 9; ++i) p[i] = linear[i];
  for (int i = 0; i < 3; ++i) p[9 + i] = translation[i];
  return p;
}

constexpr std::array<double, 9> kUnturned = {1, 0, 0, 0, 1, 0, 0, 0, 1};
// A quarter turn about z: x goes to y, y to -x.
constexpr std::array<double, 9> kQuarterTurnZ = {0, 1, 0, -1, 0, 0, 0, 0, 1};
// A mirror in the plane x = 0.
constexpr std::array<double, 9> kMirrorX = {-1, 0, 0, 0, 1, 0, 0, 0, 1};
constexpr std::array<double, 9> kDoubleSize = {2, 0, 0, 0, 2, 0, 0, 0, 2};

// A tetrahedron with a unit normal per vertex, pointing away from its centre.
inline tool::TriangleMesh Tetrahedron() {
  tool::TriangleMesh mesh;
  mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
  mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
  const float c = 0.25f;
  for (std::size_t v = 0; v < 4; ++v) {
    float n[3] = {mesh.positions[3 * v] - c, mesh.positions[3 * v + 1] - c,
                  mesh.positions[3 * v + 2] - c};
    const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (float x : n) mesh.normals.push_back(x / length);
  }
  return mesh;
}

// A 4 x 2 x 0.5 box with one corner at the origin, without normals.
inline tool::TriangleMesh Plate() {
  tool::TriangleMesh mesh;
  for (int v = 0; v < 8; ++v) {
    mesh.positions.insert(mesh.positions.end(),
                          {(v & 1) ? 4.f : 0.f, (v & 2) ? 2.f : 0.f, (v & 4) ? 0.5f : 0.f});
  }
  mesh.indices = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                  2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
  return mesh;
}

// An export of three parts as a host would make it: "bolt" placed three times
// (turned, mirrored, doubled in size), "plate" once, and "label", a document
// without geometry, once. Nodes: bolts 1 to 3 under 4, plate 5, label 6, root 7;
// names for all but node 4.
struct SyntheticExport {
  reader::DecodedExport decoded;
  NodeNames names;
  tool::AssemblyGeometry geometry;
};

inline reader::ExportEntry Entry(std::vector<std::int32_t> path, const std::string& tag,
                                 const std::string& identifier, const Placement& placement) {
  reader::ExportEntry entry;
  entry.node_numbers = std::move(path);
  entry.tag = tag;
  entry.identifier = identifier;
  entry.placement = placement;
  return entry;
}

inline SyntheticExport ThreePartExport() {
  SyntheticExport e;
  e.decoded.node_count = 7;
  e.decoded.nodes.resize(7);
  e.decoded.entries = {
      Entry({1, 4, 7}, "FILE", "bolt", MakePlacement(kQuarterTurnZ, {10, 0, 0})),
      Entry({2, 4, 7}, "FILE", "bolt", MakePlacement(kMirrorX, {-10, 0, 5})),
      Entry({5, 7}, "PART", "plate", MakePlacement(kUnturned, {0, 0, 0})),
      Entry({3, 4, 7}, "FILE", "bolt", MakePlacement(kDoubleSize, {0, 20, 0})),
      Entry({6, 7}, "PART", "label", MakePlacement(kUnturned, {3, 4, 5})),
  };
  e.names = {{1, "Bolt.1"}, {2, "Bolt.2"}, {3, "Bolt.3"}, {5, "Plate"}, {6, "Label"}, {7, "Rig"}};
  e.geometry.meshes["bolt"] = Tetrahedron();
  e.geometry.meshes["plate"] = Plate();
  e.geometry.lengthUnit = "mm";
  return e;
}

// A PNG image of one pixel.
inline const std::string kOnePixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00"
    "\x00\x00\x01\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78"
    "\x9c\x63\x38\xd0\xe0\x00\x00\x03\x84\x01\x81\x66\x5e\xe1\x61\x00\x00\x00\x00\x49\x45"
    "\x4e\x44\xae\x42\x60\x82",
    69);

// Gives the export's bolt a textured material: every slot filled (two sets of texture
// coordinates, a transform, a normal scale and an occlusion strength, emission with a
// strength), two images and a sampler; and the plate a material whose one texture
// has no image, so that only its factors can be written.
inline void AddTextures(SyntheticExport& e) {
  const auto slot = [](std::size_t texture, std::size_t set, double scale) {
    tool::TextureSlot made;
    made.texture = texture;
    made.texCoord = set;
    made.scale = scale;
    return made;
  };
  tool::AssemblyGeometry& g = e.geometry;
  g.images = {{"albedo", "image/png", {kOnePixelPng.begin(), kOnePixelPng.end()}},
              {"", "image/png", {kOnePixelPng.begin(), kOnePixelPng.end()}}};
  g.samplers = {{9729, 9987, 33071, 33648}};
  g.textures = {{0, 0}, {std::nullopt, 1}, {std::nullopt, std::nullopt}};
  tool::SurfaceMaterial bolt;
  bolt.name = "painted";
  bolt.metallic = 0.25;
  bolt.roughness = 0.5;
  bolt.emissive = {1, 0.5, 0};
  bolt.emissiveStrength = 4;
  tool::TextureSlot transformed = slot(0, 0, 1);
  transformed.transformed = true;
  transformed.offset = {0.5, 0.25};
  transformed.rotation = 0.5;
  transformed.transformScale = {2, 2};
  transformed.transformTexCoord = 1;
  bolt.baseColourTexture = transformed;
  bolt.metallicRoughnessTexture = slot(1, 1, 1);
  bolt.normalTexture = slot(1, 0, 0.5);
  bolt.occlusionTexture = slot(0, 0, 0.75);
  bolt.emissiveTexture = slot(0, 0, 1);
  tool::SurfaceMaterial plate;
  plate.name = "lost";
  plate.metallic = 0;
  plate.roughness = 0.25;
  plate.baseColourTexture = slot(2, 0, 1);
  g.materials = {bolt, plate};
  g.partMaterials = {{"bolt", 0}, {"plate", 1}};
  tool::TriangleMesh& mesh = g.meshes["bolt"];
  mesh.texcoords.assign(2, {});
  for (std::size_t i = 0; i < mesh.positions.size() / 3; ++i) {
    mesh.texcoords[0].insert(mesh.texcoords[0].end(), {0.25f * i, 1});
    mesh.texcoords[1].insert(mesh.texcoords[1].end(), {1, 0.5f * i});
  }
}

inline ExportScene SceneOf(const SyntheticExport& e) {
  auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry);
  EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().message);
  return scene.ok() ? std::move(scene.value()) : ExportScene{};
}

}  // namespace zot::writers::support
