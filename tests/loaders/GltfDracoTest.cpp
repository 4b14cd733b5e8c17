// The glTF importer on Draco-compressed primitives: a stream encoded here, read and
// refused when hostile; the @pmndrs/assets models (fetched, see TestData.h) against
// decoded copies made here with Draco's own decoder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DataUri.h"
#include "GltfAssembly.h"
#include "ImportedExport.h"
#include "TestData.h"

namespace zot::tool {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Checks that Draco-compressed glTF primitives import as the triangles they decode to.
// EncodeSquare makes a small stream and decodes it back to learn its counts, SquareFile wraps it
// in a glTF document, and the first two tests parse that document, intact in one and altered in
// the other. The last test works on whole model files: DecodedCopy rewrites a glb with plain
// accessors in place of the compressed primitives, and both files then go through the same export
// and load so that their results can be compared.
constexpr const char* kDraco = "KHR_draco_mesh_compression";

// A unit square of two triangles with normals, encoded by Draco's encoder with
// `method` (edgebreaker, its default, or sequential), values kept exactly.
struct Square {
  std::string stream;
  std::uint32_t position = 0;  // the attributes' unique ids
  std::uint32_t normal = 0;
  std::size_t points = 0;  // as the stream decodes
  std::size_t faces = 0;
};

// Finalize merges the equal corners of the two triangles. The result is decoded once more because
// the accessors have to declare the counts the decoder gives. Failures are recorded with EXPECT,
// as ASSERT needs a function returning void; the counts stay 0 when the stream does not decode.
Square EncodeSquare(draco::MeshEncoderMethod method = draco::MESH_EDGEBREAKER_ENCODING) {
  draco::TriangleSoupMeshBuilder builder;
  builder.Start(2);
  const int position =
      builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
  const int normal = builder.AddAttribute(draco::GeometryAttribute::NORMAL, 3, draco::DT_FLOAT32);
  const float corner[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  const float up[3] = {0, 0, 1};
  builder.SetAttributeValuesForFace(position, draco::FaceIndex(0), corner[0], corner[1], corner[2]);
  builder.SetAttributeValuesForFace(position, draco::FaceIndex(1), corner[0], corner[2], corner[3]);
  for (int f = 0; f < 2; ++f)
    builder.SetAttributeValuesForFace(normal, draco::FaceIndex(f), up, up, up);
  std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
  Square square;
  // The extension names attributes by unique id, which need not be the index AddAttribute
  // returned, so the ids are read from the finished mesh.
  square.position = mesh->attribute(position)->unique_id();
  square.normal = mesh->attribute(normal)->unique_id();
  draco::Encoder encoder;
  encoder.SetEncodingMethod(method);
  draco::EncoderBuffer out;
  EXPECT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &out).ok());
  square.stream.assign(out.data(), out.size());
  draco::DecoderBuffer in;
  in.Init(square.stream.data(), square.stream.size());
  auto decoded = draco::Decoder().DecodeMeshFromBuffer(&in);
  EXPECT_TRUE(decoded.ok());
  if (decoded.ok()) {
    square.points = decoded.value()->num_points();
    square.faces = decoded.value()->num_faces();
  }
  return square;
}

// One node placing one mesh whose primitive is `square`'s stream.
json SquareFile(const Square& square) {
  // The numbers in the primitive's own "attributes" are accessor indexes, those inside the
  // extension the stream's ids. The accessors name no buffer view, since their values come out of
  // the stream, but their counts must match it: 3 * 2 = 6 indices and 4 points for the square.
  return {{"asset", {{"version", "2.0"}}},
          {"scene", 0},
          {"scenes", {{{"nodes", {0}}}}},
          {"nodes", {{{"mesh", 0}}}},
          {"meshes",
           {{{"primitives",
              {{{"attributes", {{"POSITION", 1}, {"NORMAL", 2}}},
                {"indices", 0},
                {"extensions",
                 {{kDraco,
                   {{"bufferView", 0},
                    {"attributes",
                     {{"POSITION", square.position}, {"NORMAL", square.normal}}}}}}}}}}}}},
          {"accessors",
           {{{"componentType", 5125}, {"count", 3 * square.faces}, {"type", "SCALAR"}},
            {{"componentType", 5126}, {"count", square.points}, {"type", "VEC3"}},
            {{"componentType", 5126}, {"count", square.points}, {"type", "VEC3"}}}},
          {"bufferViews", {{{"buffer", 0}, {"byteLength", square.stream.size()}}}},
          {"buffers",
           {{{"byteLength", square.stream.size()}, {"uri", testsupport::DataUri(square.stream)}}}},
          {"extensionsUsed", {kDraco}},
          {"extensionsRequired", {kDraco}}};
}

// `file` with its buffer holding `stream` instead.
json WithStream(json file, const std::string& stream) {
  // Both lengths follow the new stream; a view left at the old length would run past a shorter
  // buffer and be refused for that instead.
  file["buffers"][0] = {{"byteLength", stream.size()}, {"uri", testsupport::DataUri(stream)}};
  file["bufferViews"][0]["byteLength"] = stream.size();
  return file;
}

// The corners are compared as a set, through the indices, because an encoder may reorder points
// and faces.
TEST(GltfDraco, ACompressedPrimitiveLoadsAsItsDecodedTriangles) {
  for (const draco::MeshEncoderMethod method :
       {draco::MESH_EDGEBREAKER_ENCODING, draco::MESH_SEQUENTIAL_ENCODING}) {
    SCOPED_TRACE(method == draco::MESH_SEQUENTIAL_ENCODING ? "sequential" : "edgebreaker");
    const Square square = EncodeSquare(method);
    ASSERT_EQ(square.faces, 2u);
    LoadOptions options;
    options.withGeometry = true;
    LoadResult loaded = ParseGltfAssembly(SquareFile(square).dump(), "square.gltf", options);
    ASSERT_TRUE(loaded.ok()) << loaded.error().ToString();
    ASSERT_EQ(loaded.value().geometry.meshes.size(), 1u);
    const TriangleMesh& mesh = loaded.value().geometry.meshes.begin()->second;
    ASSERT_EQ(mesh.positions.size(), 3 * square.points);
    ASSERT_EQ(mesh.indices.size(), 6u);
    ASSERT_EQ(mesh.normals.size(), mesh.positions.size());
    // The two triangles cover the square: their corners are its four corners, each
    // with its normal +z.
    std::set<std::vector<float>> corners;
    // Six indices collapse to four entries in the set, which sorts its vectors lexicographically:
    // (0, 1, 0) comes before (1, 0, 0), the order ElementsAre expects.
    for (std::uint32_t i : mesh.indices) {
      corners.insert({mesh.positions[3 * i], mesh.positions[3 * i + 1], mesh.positions[3 * i + 2]});
      EXPECT_EQ(mesh.normals[3 * i + 2], 1);
    }
    EXPECT_THAT(corners, ElementsAre(std::vector<float>{0, 0, 0}, std::vector<float>{0, 1, 0},
                                     std::vector<float>{1, 0, 0}, std::vector<float>{1, 1, 0}));
  }
}

// Hostile streams and declarations, each refused with the place and what is wrong,
// before anything is decoded where the declarations already tell.
TEST(GltfDraco, HostileStreamsAreRefused) {
  const Square square = EncodeSquare();
  const json good = SquareFile(square);
  // With fewer bytes, substr(14) below would throw.
  ASSERT_GE(square.stream.size(), 14u);
  // The vertex count 4 and the face count 2 take one byte each, at 12 and 13. A varint holds seven
  // bits a byte, so 2^32 - 1 needs five: 28 bits in the four 0xff bytes and the last four in 0x0f.
  // They replace byte 13 alone.
  ASSERT_EQ(square.stream[8], 1) << "an edgebreaker stream: its counts follow byte 12";
  // The stream's own face count (a varint after the vertex count) made 2^32 - 1.
  const std::string lyingHeader =
      square.stream.substr(0, 13) + "\xff\xff\xff\xff\x0f" + square.stream.substr(14);
  const std::string at = "/meshes/0/primitives/0/extensions/KHR_draco_mesh_compression";
  // Starts from a fresh copy of `good` each time, so edits do not add up from case to case. A
  // pointer to an absent member creates it, as with the primitive's "mode".
  const auto patched = [&](const std::vector<std::pair<std::string, json>>& values) {
    json file = good;
    for (const auto& [pointer, value] : values) file[json::json_pointer(pointer)] = value;
    return file;
  };
  // Divisible by 3 (3 * 715827882), so as an indices count it still makes whole triangles and has
  // to be refused for disagreeing with the stream's 2 faces.
  constexpr int kHuge = std::numeric_limits<int>::max() - 1;
  json unsupported = good;
  unsupported["extensionsRequired"] = {"KHR_meshopt_compression"};
  // Each case gives the place and part of the message, so a file refused for another reason fails
  // the test. Cases about the points change the POSITION and NORMAL counts together, because
  // unequal ones are refused at the NORMAL attribute rather than at the extension.
  const struct {
    const char* name;
    json file;
    std::string pointer;
    const char* message;
  } kCases[] = {
      {"truncated stream", WithStream(good, square.stream.substr(0, square.stream.size() / 2)), at,
       "cannot be decoded"},
      {"cut inside its header", WithStream(good, square.stream.substr(0, 12)), at,
       "ends inside its header"},
      {"not a Draco stream", WithStream(good, "a stream of no Draco at all"), at,
       "not a Draco stream"},
      {"the stream's face count lies", WithStream(good, lyingHeader), at,
       "4 points and 4294967295 faces, more than 256 times its size"},
      {"the indices count lies", patched({{"/accessors/0/count", 9}}), at,
       "but the indices accessor 9"},
      {"the positions count lies",
       patched(
           {{"/accessors/1/count", square.points + 1}, {"/accessors/2/count", square.points + 1}}),
       at, "decodes to"},
      {"fewer points than the stream's vertices",
       patched({{"/accessors/1/count", 1}, {"/accessors/2/count", 1}}), at,
       "vertices, more than the POSITION accessor's 1 points"},
      {"huge declared indices", patched({{"/accessors/0/count", kHuge}}), at,
       "declares 2 faces, but the indices accessor 2147483646 indices"},
      {"huge declared points",
       patched({{"/accessors/1/count", kHuge}, {"/accessors/2/count", kHuge}}), at,
       "times its size"},
      {"normals and positions disagree", patched({{"/accessors/2/count", 1}}),
       "/meshes/0/primitives/0/attributes/NORMAL", "expected as many normals"},
      {"view out of range", patched({{at + "/bufferView", 5}}), at + "/bufferView",
       "buffer view 5 is out of range"},
      {"view past its buffer", patched({{"/bufferViews/0/byteLength", square.stream.size() + 8}}),
       "/bufferViews/0", "run past its buffer"},
      {"no such attribute", patched({{at + "/attributes/POSITION", 7}}), at, "no attribute 7"},
      {"no attribute for NORMAL", patched({{at + "/attributes", {{"POSITION", square.position}}}}),
       at + "/attributes", "the Draco attribute of NORMAL"},
      {"lines", patched({{"/meshes/0/primitives/0/mode", 1}}), "/meshes/0/primitives/0/mode",
       "holds triangles"},
      {"extension not an object", patched({{at, 3}}), at, "expected an object"},
      {"another compression, unread", unsupported, "/extensionsRequired/0",
       "\"KHR_meshopt_compression\", which the importer does not read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    LoadResult result = ParseGltfAssembly(c.file.dump(), "bad.gltf", {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().pointer, c.pointer);
    EXPECT_THAT(result.error().message, HasSubstr(c.message));
  }
}

// --- The @pmndrs/assets models.

std::uint32_t Read32(const std::string& bytes, std::size_t at) {
  // Glb integers are little-endian, so the loop runs from the highest byte down: 14 00 00 00 gives
  // 0x14 = 20. The cast to unsigned char keeps a byte such as 0xff from being sign-extended into
  // the higher bits.
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

void Put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Glb chunks end on a 4-byte boundary: 13 bytes grow to 16, while 16 stay as they are.
void Pad(std::string& bytes, char with) {
  while (bytes.size() % 4 != 0) bytes += with;
}

// The glb `glb` with every Draco-compressed primitive decoded by Draco into plain
// accessors (floats, 32-bit indices) appended to its binary chunk.
std::string DecodedCopy(const std::string& glb) {
  // After the 12-byte glb header each chunk has its length, its type and its data. The JSON length
  // is thus at 12 and its text at 20; the binary chunk is taken to come next, its data 8 bytes
  // past the end of that text.
  const std::uint32_t jsonLength = Read32(glb, 12);
  json file = json::parse(glb.substr(20, jsonLength));
  const std::size_t binAt = 20 + jsonLength;
  std::string bin = glb.substr(binAt + 8, Read32(glb, binAt));
  const std::string original = bin;
  // Padding comes first so that byteOffset is a multiple of 4, as floats and 32-bit indices need.
  // The view is recorded while bin.size() is still the offset of the new bytes; the result is that
  // view's index.
  const auto addView = [&](const std::string& bytes) {
    Pad(bin, '\0');
    file["bufferViews"].push_back(
        {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
    bin += bytes;
    return file["bufferViews"].size() - 1;
  };
  for (json& mesh : file["meshes"]) {
    for (json& primitive : mesh["primitives"]) {
      if (!primitive.contains("extensions") || !primitive["extensions"].contains(kDraco)) continue;
      // This variable does not hide the namespace in the draco:: names below, as variables are
      // ignored when looking up a name before `::`.
      const json& draco = primitive["extensions"][kDraco];
      const json& view = file["bufferViews"][draco["bufferView"].get<std::size_t>()];
      // Copied out before addView runs: its push_back may move the array's elements and leave
      // `view` dangling.
      const std::string stream = original.substr(view.value("byteOffset", std::size_t{0}),
                                                 view["byteLength"].get<std::size_t>());
      draco::DecoderBuffer in;
      in.Init(stream.data(), stream.size());
      auto decoded = draco::Decoder().DecodeMeshFromBuffer(&in);
      EXPECT_TRUE(decoded.ok());
      if (!decoded.ok()) return {};
      const draco::Mesh& m = *decoded.value();
      for (const auto& [name, id] : draco["attributes"].items()) {
        const draco::PointAttribute* attribute = m.GetAttributeByUniqueId(id.get<std::uint32_t>());
        std::string values;
        for (draco::PointIndex p(0); p < m.num_points(); ++p) {
          float v[4] = {};
          // Points may share a value, so mapped_index turns the point into the index of its value.
          // Three components add 12 bytes a point, packed without a stride.
          attribute->ConvertValue<float>(attribute->mapped_index(p), attribute->num_components(),
                                         v);
          values.append(reinterpret_cast<const char*>(v),
                        sizeof(float) * static_cast<std::size_t>(attribute->num_components()));
        }
        json& accessor = file["accessors"][primitive["attributes"][name].get<std::size_t>()];
        accessor["bufferView"] = addView(values);
        accessor["componentType"] = 5126;
      }
      // Faces refer to points by number, and the values above were written in point order, so
      // these indices fit them.
      std::string indices;
      for (draco::FaceIndex f(0); f < m.num_faces(); ++f) {
        for (const draco::PointIndex& p : m.face(f)) {
          const std::uint32_t v = p.value();
          indices.append(reinterpret_cast<const char*>(&v), sizeof v);
        }
      }
      json& accessor = file["accessors"][primitive["indices"].get<std::size_t>()];
      accessor["bufferView"] = addView(indices);
      accessor["componentType"] = 5125;
      // Erased last, since `draco` refers to the object removed here.
      primitive["extensions"].erase(kDraco);
    }
  }
  // With its primitives decoded, the copy must stop requiring the extension. Starting from
  // json::array() leaves an emptied list as [], where a default json would be null.
  for (const char* list : {"extensionsUsed", "extensionsRequired"}) {
    json kept = json::array();
    for (const json& name : file.value(list, json::array())) {
      if (name != kDraco) kept.push_back(name);
    }
    file[list] = kept;
  }
  // The buffer's length goes into the JSON before it is dumped, and both chunks are padded before
  // the header is written, so the sizes used below are final.
  Pad(bin, '\0');
  file["buffers"][0]["byteLength"] = bin.size();
  std::string text = file.dump();
  Pad(text, ' ');
  std::string out = "glTF";
  Put32(out, 2);
  // Counts the header and an 8-byte head for each chunk: 100 bytes of JSON and 40 of binary data
  // give 12 + 8 + 100 + 8 + 40 = 168.
  Put32(out, static_cast<std::uint32_t>(12 + 8 + text.size() + 8 + bin.size()));
  Put32(out, static_cast<std::uint32_t>(text.size()));
  out += "JSON" + text;
  Put32(out, static_cast<std::uint32_t>(bin.size()));
  // The explicit length keeps the zero that is the fourth byte of the chunk type; the plain
  // literal would end before it.
  out += std::string("BIN\0", 4) + bin;
  return out;
}

// The copies hold Draco's own output in its own point order, so the importer has to agree value
// for value and in the same order, not just in shape.
TEST(GltfDraco, PmndrsModelsGiveTheEntriesAndMeshesOfTheirDecodedCopies) {
  for (const char* model : testdata::kDracoModels) {
    SCOPED_TRACE(model);
    const auto path = testdata::Path(model);
    ZOT_SKIP_WITHOUT(path);
    std::ifstream in(path, std::ios::binary);
    const std::string glb((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / "draco-decoded-copies";
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / path.filename();
    // The temporary stream closes at the end of this statement, so the copy is complete before it
    // is read below.
    std::ofstream(copy, std::ios::binary) << DecodedCopy(glb);

    const testsupport::ImportedExport compressed = testsupport::ExportFile(path.string());
    const testsupport::ImportedExport decoded = testsupport::ExportFile(copy.string());
    // Equal sizes keep the index in range for both lists, and the check for entries keeps the loop
    // from passing without comparing anything.
    ASSERT_EQ(compressed.decoded.entries.size(), decoded.decoded.entries.size());
    ASSERT_FALSE(compressed.decoded.entries.empty());
    for (std::size_t i = 0; i < decoded.decoded.entries.size(); ++i) {
      const reader::ExportEntry& a = compressed.decoded.entries[i];
      const reader::ExportEntry& b = decoded.decoded.entries[i];
      EXPECT_EQ(a.identifier, b.identifier);
      EXPECT_EQ(a.tag, b.tag);
      // Node numbers run on from export to export within the process.
      EXPECT_EQ(a.node_numbers.size(), b.node_numbers.size());
      EXPECT_EQ(a.placement, b.placement);
    }

    LoadOptions options;
    options.withGeometry = true;
    LoadResult a = LoadAssembly(path.string(), InputFormat::Gltf, options);
    LoadResult b = LoadAssembly(copy.string(), InputFormat::Gltf, options);
    ASSERT_TRUE(a.ok()) << a.error().ToString();
    ASSERT_TRUE(b.ok()) << b.error().ToString();
    const auto& meshes = a.value().geometry.meshes;
    ASSERT_EQ(meshes.size(), b.value().geometry.meshes.size());
    for (const auto& [id, mesh] : meshes) {
      SCOPED_TRACE(id);
      // at() throws for an id the copy lacks, which fails the test; as the sizes are equal, both
      // maps then hold the same ids.
      const TriangleMesh& other = b.value().geometry.meshes.at(id);
      EXPECT_FALSE(mesh.indices.empty());
      EXPECT_EQ(mesh.positions, other.positions);
      EXPECT_EQ(mesh.normals, other.normals);
      EXPECT_EQ(mesh.texcoords, other.texcoords) << "pmndrs.glb's are textured";
      EXPECT_EQ(mesh.indices, other.indices);
      ASSERT_EQ(mesh.runs.size(), other.runs.size());
      for (std::size_t r = 0; r < mesh.runs.size(); ++r) {
        EXPECT_EQ(mesh.runs[r].count, other.runs[r].count);
        EXPECT_EQ(mesh.runs[r].material, other.runs[r].material);
      }
    }
    EXPECT_EQ(a.value().geometry.materials, b.value().geometry.materials);
  }
}

}  // namespace
}  // namespace zot::tool
