// The glTF importer on meshopt-compressed buffer views with quantized attributes, as
// gltf-transform's meshopt command writes them: a square encoded here with
// meshoptimizer's own encoders, read, and refused when hostile.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DataUri.h"
#include "GltfAssembly.h"

namespace zot::tool {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a glTF document whose buffer views are compressed with meshoptimizer and checks how the
// importer reads it, first intact and then altered. SquareFile joins three compressed streams in
// buffer 0 and uses buffer 1, which has no bytes of its own, to say where their decoded contents
// lie; Bytes and VertexStream prepare its vertex data. The loading test follows the values through
// decompression and normalization to the mesh, and the hostile test patches copies of the same
// document and compares the error's pointer and message.
constexpr const char* kMeshopt = "EXT_meshopt_compression";

// Copies the elements' memory as it lies, so the bytes suit glTF, which is little-endian, on a
// little-endian host.
template <typename T>
std::string Bytes(const std::vector<T>& values) {
  return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

std::string VertexStream(const std::string& vertices, std::size_t count, std::size_t stride) {
  // The output is sized to the encoder's worst case, then cut to the length it returns. The
  // encoding call is evaluated before resize changes the string, so it sees the full buffer.
  std::string out(meshopt_encodeVertexBufferBound(count, stride), '\0');
  out.resize(meshopt_encodeVertexBuffer(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                        vertices.data(), count, stride));
  return out;
}

// A square of side 1000 as 16-bit positions (padded to 8 bytes), its normals
// octahedral-filtered into 8-bit ones (4 bytes), two triangles of 16-bit indices;
// each view compressed into buffer 0 and decoded into the fallback buffer 1.
json SquareFile() {
  // Each group of four is x, y, z and a pad, so the four vertices take 4 * 8 = 32 bytes.
  const std::vector<std::int16_t> positions = {0,    0,    0, 0, 1000, 0,    0, 0,
                                               1000, 1000, 0, 0, 0,    1000, 0, 0};
  const std::vector<float> up = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::vector<std::int8_t> normals(16);
  // The numbers are the count, the stride in bytes and the bits a component. The filter reads four
  // floats a vertex, hence the zero after each normal.
  meshopt_encodeFilterOct(normals.data(), 4, 4, 8, up.data());
  const std::vector<unsigned int> triangles = {0, 1, 2, 0, 2, 3};
  const std::string a = VertexStream(Bytes(positions), 4, 8);
  const std::string b = VertexStream(Bytes(normals), 4, 4);
  std::string c(meshopt_encodeIndexBufferBound(6, 4), '\0');
  c.resize(meshopt_encodeIndexBuffer(reinterpret_cast<unsigned char*>(c.data()), c.size(),
                                     triangles.data(), 6));
  const std::string all = a + b + c;
  const auto view = [](std::size_t decodedAt, std::size_t decoded, std::size_t at,
                       std::size_t length, std::size_t stride, std::size_t count,
                       const char* mode) {
    // The outer members place the decoded bytes in buffer 1, the extension the compressed ones in
    // buffer 0. Count times stride must equal the decoded length, as 4 * 8 = 32 for the positions.
    return json{{"buffer", 1},
                {"byteOffset", decodedAt},
                {"byteLength", decoded},
                {"extensions",
                 {{kMeshopt,
                   {{"buffer", 0},
                    {"byteOffset", at},
                    {"byteLength", length},
                    {"byteStride", stride},
                    {"count", count},
                    {"mode", mode}}}}}};
  };
  // The decoded views lie end to end: 32 bytes of positions at 0, 16 of normals at 32 and 12 of
  // indices at 48, which makes the fallback buffer's 60.
  json file = {
      {"asset", {{"version", "2.0"}}},
      {"scene", 0},
      {"scenes", {{{"nodes", {0}}}}},
      {"nodes", {{{"mesh", 0}, {"scale", {0.001, 0.001, 0.001}}}}},
      {"meshes",
       {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}}}}}}},
      {"accessors",
       {{{"bufferView", 0}, {"componentType", 5122}, {"count", 4}, {"type", "VEC3"}},
        {{"bufferView", 1},
         {"componentType", 5120},
         {"normalized", true},
         {"count", 4},
         {"type", "VEC3"}},
        {{"bufferView", 2}, {"componentType", 5123}, {"count", 6}, {"type", "SCALAR"}}}},
      {"bufferViews",
       {view(0, 32, 0, a.size(), 8, 4, "ATTRIBUTES"),
        view(32, 16, a.size(), b.size(), 4, 4, "ATTRIBUTES"),
        view(48, 12, a.size() + b.size(), c.size(), 2, 6, "TRIANGLES")}},
      {"buffers",
       {{{"byteLength", all.size()}, {"uri", testsupport::DataUri(all)}},
        {{"byteLength", 60}, {"extensions", {{kMeshopt, {{"fallback", true}}}}}}}},
      {"extensionsUsed", {kMeshopt, "KHR_mesh_quantization"}},
      {"extensionsRequired", {kMeshopt, "KHR_mesh_quantization"}}};
  // The vertex views need a stride because their elements are padded: three 16-bit values fill 6
  // of 8 bytes, three 8-bit ones 3 of 4.
  file["bufferViews"][1]["byteStride"] = 4;
  file["bufferViews"][0]["byteStride"] = 8;
  // Without the filter's name the octahedral encoding would be taken for plain components.
  file["bufferViews"][1]["extensions"][kMeshopt]["filter"] = "OCTAHEDRAL";
  return file;
}

TEST(GltfMeshopt, CompressedQuantizedViewsLoadAsTheirDecodedTriangles) {
  LoadOptions options;
  options.withGeometry = true;
  LoadResult loaded = ParseGltfAssembly(SquareFile().dump(), "square.gltf", options);
  ASSERT_TRUE(loaded.ok()) << loaded.error().ToString();
  ASSERT_EQ(loaded.value().geometry.meshes.size(), 1u);
  const TriangleMesh& mesh = loaded.value().geometry.meshes.begin()->second;
  // The mesh keeps the quantized 1000 rather than 1; the scale stays in the node's placement,
  // checked below.
  EXPECT_THAT(mesh.positions, ElementsAre(0, 0, 0, 1000, 0, 0, 1000, 1000, 0, 0, 1000, 0));
  EXPECT_THAT(mesh.indices, ElementsAre(0, 1, 2, 0, 2, 3));
  ASSERT_EQ(mesh.normals.size(), 12u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(mesh.normals[3 * i], 0);
    EXPECT_EQ(mesh.normals[3 * i + 1], 0);
    EXPECT_EQ(mesh.normals[3 * i + 2], 1) << "127 normalized";
  }
  // The node's scale takes the 16-bit positions to metres.
  const InstanceDescription& node = loaded.value().description.root.children.at(0);
  ASSERT_TRUE(node.placement.has_value());
  EXPECT_DOUBLE_EQ((*node.placement)[0], 0.001);
}

// Hostile views, each refused with the place and what is wrong, before anything is
// decoded where the declarations already tell.
TEST(GltfMeshopt, HostileViewsAreRefused) {
  const json good = SquareFile();
  const std::string at = "/bufferViews/0/extensions/EXT_meshopt_compression";
  // This sets values and cannot remove a member, so the two files that lack one are made
  // separately.
  const auto patched = [&](const std::vector<std::pair<std::string, json>>& values) {
    json file = good;
    for (const auto& [pointer, value] : values) file[json::json_pointer(pointer)] = value;
    return file;
  };
  json unpointed = good;
  unpointed["bufferViews"][0]["extensions"][kMeshopt].erase("buffer");
  json uncounted = good;
  uncounted["bufferViews"][0]["extensions"][kMeshopt].erase("count");
  // The huge sizes agree with each other, 2^27 * 8 = 2^30 bytes, so it is the limit on expansion
  // that has to refuse them. The short stream leaves count and stride consistent, so decoding has
  // to find it. A stride of 512 is a multiple of 4 and fails for its size, where 6 fails for not
  // being a multiple.
  const struct {
    const char* name;
    json file;
    std::string pointer;
    const char* message;
  } kCases[] = {
      {"a stream cut short", patched({{at + "/byteLength", 5}}), at, "cannot be decoded"},
      {"a count that lies", patched({{at + "/count", 5}}), at,
       "5 elements of 8 bytes are not the view's 32 bytes"},
      {"huge declared sizes",
       patched({{at + "/count", 1 << 27}, {"/bufferViews/0/byteLength", 1 << 30}}), at,
       "would expand to 1073741824, more than 256 times its size"},
      {"compressed bytes past their buffer", patched({{at + "/byteOffset", 100000}}),
       "/bufferViews/0", "run past its buffer's"},
      {"a stride not of 4", patched({{at + "/byteStride", 6}}), at + "/byteStride",
       "a stride of 6 bytes is not one of 4 to 256"},
      {"a stride past 256", patched({{at + "/byteStride", 512}}), at + "/byteStride",
       "a stride of 512 bytes"},
      {"an index stride of 3",
       patched({{"/bufferViews/2/extensions/EXT_meshopt_compression/byteStride", 3}}),
       "/bufferViews/2/extensions/EXT_meshopt_compression/byteStride", "not one of 2 or 4"},
      {"triangles of 5 indices",
       patched({{"/bufferViews/2/extensions/EXT_meshopt_compression/count", 5}}),
       "/bufferViews/2/extensions/EXT_meshopt_compression/count", "a multiple of 3"},
      {"an unknown mode", patched({{at + "/mode", "POINTS"}}), at + "/mode",
       "expected ATTRIBUTES, TRIANGLES or INDICES, found \"POINTS\""},
      {"an unknown filter", patched({{at + "/filter", "CUBIC"}}), at + "/filter",
       "the filter \"CUBIC\" does not apply"},
      {"a filter its stride cannot carry",
       patched({{"/bufferViews/1/extensions/EXT_meshopt_compression/filter", "QUATERNION"}}),
       "/bufferViews/1/extensions/EXT_meshopt_compression/filter",
       "\"QUATERNION\" does not apply to ATTRIBUTES of a stride of 4"},
      {"no count", uncounted, at, "expected the \"count\""},
      {"no compressed buffer", unpointed, at, "expected the \"buffer\" and \"byteLength\""},
      {"a mode of the wrong type", patched({{at + "/mode", 1}}), at + "/mode", "a string"},
      {"a quantized normal not normalized", patched({{"/accessors/1/normalized", false}}),
       "/accessors/1", "BYTE or SHORT normalized, found 5120"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadOptions options;
    options.withGeometry = true;
    LoadResult result = ParseGltfAssembly(c.file.dump(), "bad.gltf", options);
    ASSERT_FALSE(result.ok());
    // The pointer must match whole, which tells a refusal at "byteStride" from one at the
    // extension around it; for the message a part is enough.
    EXPECT_EQ(result.error().pointer, c.pointer);
    EXPECT_THAT(result.error().message, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace zot::tool
