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

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssemblyGeometry.h"
#include "DecodedExport.h"
#include "ExportScene.h"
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

// Node i + 1 against entry i: the matrix is the placement, the extras the node path.
inline void ExpectNodesAreTheEntries(const tinygltf::Model& model,
                                     const reader::DecodedExport& decoded) {
  ASSERT_EQ(model.nodes.size(), decoded.entries.size() + 1);
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const auto& c = decoded.entries[i].placement;
    std::vector<double> expected = {c[0], c[1], c[2], 0, c[3], c[4],  c[5],  0,
                                    c[6], c[7], c[8], 0, c[9], c[10], c[11], 1};
    std::vector<double> actual = model.nodes[i + 1].matrix;
    if (actual.empty()) actual = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(actual, expected);
    const tinygltf::Value& numbers = model.nodes[i + 1].extras.Get("nodeNumbers");
    ASSERT_EQ(numbers.ArrayLen(), decoded.entries[i].node_numbers.size());
    for (std::size_t k = 0; k < numbers.ArrayLen(); ++k) {
      EXPECT_EQ(numbers.Get(static_cast<int>(k)).GetNumberAsInt(),
                decoded.entries[i].node_numbers[k]);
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

inline ExportScene SceneOf(const SyntheticExport& e) {
  auto scene = MakeExportScene(e.decoded.entries, e.names, e.geometry);
  EXPECT_TRUE(scene.ok()) << (scene.ok() ? "" : scene.error().message);
  return scene.ok() ? std::move(scene.value()) : ExportScene{};
}

}  // namespace zot::writers::support
