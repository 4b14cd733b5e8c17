// Compressed glTF scenes (meshopt and Draco): read back by the glTF importer as the
// same triangles, lines and points within the codec's grid, the same looks and the
// same tree, and passed by the Khronos validator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string_view>

#include <meshoptimizer.h>
#include <nlohmann/json.hpp>

#include "GltfAssembly.h"
#include "GltfSceneWriter.h"
#include "WriterTestSupport.h"

namespace zot::writers {
namespace {

using namespace support;

struct Codec {
  GltfCompression compression;
  GltfContainer container;
  const char* name;
};

constexpr Codec kCodecs[] = {
    {GltfCompression::kMeshopt, GltfContainer::kText, "meshopt gltf"},
    {GltfCompression::kMeshopt, GltfContainer::kBinary, "meshopt glb"},
    {GltfCompression::kDraco, GltfContainer::kText, "draco gltf"},
    {GltfCompression::kDraco, GltfContainer::kBinary, "draco glb"},
};

// A wavy sheet of 12 x 9 vertices away from the origin, with unit normals: enough
// vertices for the codecs to predict, coordinates that are no short binary fractions.
tool::TriangleMesh Sheet() {
  tool::TriangleMesh mesh;
  constexpr int kColumns = 12, kRows = 9;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kColumns; ++c) {
      const float x = 100.3f + 0.71f * c, y = -40.1f + 0.93f * r;
      const float z = 3.0f * std::sin(0.5f * c) * std::cos(0.4f * r);
      mesh.positions.insert(mesh.positions.end(), {x, y, z});
      const float nx = -1.5f * std::cos(0.5f * c) * std::cos(0.4f * r) / 0.71f;
      const float ny = 1.2f * std::sin(0.5f * c) * std::sin(0.4f * r) / 0.93f;
      const float length = std::sqrt(nx * nx + ny * ny + 1);
      mesh.normals.insert(mesh.normals.end(), {nx / length, ny / length, 1 / length});
    }
  }
  for (int r = 0; r + 1 < kRows; ++r) {
    for (int c = 0; c + 1 < kColumns; ++c) {
      const auto v = static_cast<std::uint32_t>(r * kColumns + c);
      mesh.indices.insert(mesh.indices.end(),
                          {v, v + 1, v + kColumns, v + 1, v + kColumns + 1, v + kColumns});
    }
  }
  return mesh;
}

// The three-part export with the sheet in the label's place, the plate in two looks
// (a run of its own material and the part's), and a source material on the bolt.
SyntheticExport ThreeMeshes() {
  SyntheticExport e = ThreePartExport();
  e.decoded.entries[4] = Entry({6, 7}, "PART", "sheet", MakePlacement(kUnturned, {0, 0, 9}));
  e.names[6] = "Sheet";
  e.geometry.meshes["sheet"] = Sheet();
  tool::SurfaceMaterial steel;
  steel.name = "steel";
  steel.baseColour = {0.5, 0.5, 0.6, 1};
  e.geometry.materials = {steel};
  e.geometry.partMaterials["bolt"] = 0;
  e.geometry.meshes["plate"].runs = {{0, 6, 0}, {6, 30, std::nullopt}};
  return e;
}

std::string Written(const ExportScene& scene, const Codec& codec) {
  auto written = WriteGltfScene(scene, codec.container, codec.compression);
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().message);
  return written.ok() ? written.value() : std::string();
}

tool::LoadedAssembly Load(const std::string& bytes, const Codec& codec) {
  const char* name = codec.container == GltfContainer::kBinary ? "scene.glb" : "scene.gltf";
  auto loaded = tool::ParseGltfAssembly(bytes, name, tool::LoadOptions{true});
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().ToString());
  return loaded.ok() ? std::move(loaded.value()) : tool::LoadedAssembly{};
}

// The largest distance from a vertex of `a` used by a triangle to the nearest such
// vertex of `b`.
double Farthest(const tool::TriangleMesh& a, const tool::TriangleMesh& b) {
  double farthest = 0;
  for (std::uint32_t i : a.indices) {
    double nearest = INFINITY;
    for (std::uint32_t j : b.indices) {
      double d = 0;
      for (int k = 0; k < 3; ++k) {
        d = std::max(d, std::fabs(double{a.positions[3 * i + k]} - b.positions[3 * j + k]));
      }
      nearest = std::min(nearest, d);
    }
    farthest = std::max(farthest, nearest);
  }
  return farthest;
}

double Area(const tool::TriangleMesh& mesh) {
  double area = 0;
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const float* p[3];
    for (int k = 0; k < 3; ++k) p[k] = &mesh.positions[3 * std::size_t{mesh.indices[t + k]}];
    const double u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
    const double v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
    const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                         u[0] * v[1] - u[1] * v[0]};
    area += 0.5 * std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  }
  return area;
}

// The largest extent of the mesh's box.
double Extent(const tool::TriangleMesh& mesh) {
  double extent = 0;
  for (int k = 0; k < 3; ++k) {
    float low = INFINITY, high = -INFINITY;
    for (std::size_t i = k; i < mesh.positions.size(); i += 3) {
      low = std::min(low, mesh.positions[i]);
      high = std::max(high, mesh.positions[i]);
    }
    extent = std::max(extent, double{high} - low);
  }
  return extent;
}

TEST(GltfCompression, MeshesReadBackOnTheCodecsGridWithTheirLooks) {
  const SyntheticExport e = ThreeMeshes();
  const ExportScene scene = SceneOf(e);
  for (const Codec& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    const tool::LoadedAssembly loaded = Load(Written(scene, codec), codec);
    ASSERT_EQ(loaded.geometry.meshes.size(), 3u);
    for (const auto& [id, source] : e.geometry.meshes) {
      SCOPED_TRACE(id);
      const tool::TriangleMesh& mesh = loaded.geometry.meshes.at(id);
      EXPECT_EQ(mesh.indices.size(), source.indices.size());
      // Both codecs keep positions on a grid of at most the extent in 2^14 - 1 steps.
      const double step = Extent(source) / ((1 << 14) - 1);
      EXPECT_LE(Farthest(source, mesh), step);
      EXPECT_LE(Farthest(mesh, source), step);
      EXPECT_NEAR(Area(mesh), Area(source), 1e-3 * Area(source));
      EXPECT_EQ(mesh.normals.empty(), source.normals.empty());
      for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
        const double length = std::hypot(mesh.normals[i], mesh.normals[i + 1], mesh.normals[i + 2]);
        EXPECT_NEAR(length, 1.0, 0.02) << "normal " << i / 3;
      }
    }
    // The plate's two looks come back as runs of their triangles, the steel first.
    const tool::TriangleMesh& plate = loaded.geometry.meshes.at("plate");
    ASSERT_EQ(plate.runs.size(), 2u);
    EXPECT_EQ(plate.runs[0].count, 6u);
    EXPECT_EQ(plate.runs[1].count, 30u);
    ASSERT_TRUE(plate.runs[0].material);
    EXPECT_EQ(loaded.geometry.materials.at(*plate.runs[0].material).name, "steel");
  }
}

// Lines and points, on the plate's vertices and on a part of nothing else, come back
// as they were written, each run with its material, plain and compressed.
TEST(GltfCompression, LinesAndPointsReadBackWithTheirMaterials) {
  SyntheticExport e = ThreeMeshes();
  tool::TriangleMesh& plate = e.geometry.meshes["plate"];
  plate.lines = {0, 1, 1, 3, 3, 2, 2, 0, 4, 5};
  plate.lineRuns = {{0, 8, 0}, {8, 2, std::nullopt}};
  plate.points = {7, 6};
  tool::TriangleMesh& sheet = e.geometry.meshes["sheet"];
  sheet.lines.assign(sheet.indices.begin(), sheet.indices.begin() + 12);
  sheet.points = {5, 9, 5};
  // A part of one point away from the origin: its own grid keeps it where it is.
  tool::TriangleMesh& bolt = e.geometry.meshes["bolt"];
  bolt = tool::TriangleMesh{};
  bolt.positions = {0.125f, 3.75f, -2.5f};
  bolt.points = {0};
  sheet.indices.clear();
  sheet.runs.clear();
  const ExportScene scene = SceneOf(e);
  struct Case {
    GltfCompression compression;
    GltfContainer container;
    const char* name;
  } cases[] = {{GltfCompression::kNone, GltfContainer::kBinary, "plain glb"}};
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const Codec& codec : kCodecs)
    all.push_back({codec.compression, codec.container, codec.name});
  for (const Case& c : all) {
    SCOPED_TRACE(c.name);
    const Codec codec{c.compression, c.container, c.name};
    const tool::LoadedAssembly loaded = Load(Written(scene, codec), codec);
    for (const char* id : {"plate", "sheet", "bolt"}) {
      SCOPED_TRACE(id);
      const tool::TriangleMesh& source = e.geometry.meshes.at(id);
      const tool::TriangleMesh& mesh = loaded.geometry.meshes.at(id);
      EXPECT_EQ(mesh.indices.size(), source.indices.size());
      ASSERT_EQ(mesh.lines.size(), source.lines.size());
      ASSERT_EQ(mesh.points.size(), source.points.size());
      // Each segment and point at its source's place (the codecs renumber vertices).
      const double step = std::max(Extent(source), 4.0) / ((1 << 14) - 1);
      const auto near = [&](std::uint32_t a, std::uint32_t b) {
        for (int k = 0; k < 3; ++k) {
          if (std::fabs(double{mesh.positions[3 * a + k]} - source.positions[3 * b + k]) > step) {
            return false;
          }
        }
        return true;
      };
      for (std::size_t i = 0; i < mesh.lines.size(); ++i) {
        EXPECT_TRUE(near(mesh.lines[i], source.lines[i])) << "line index " << i;
      }
      for (std::size_t i = 0; i < mesh.points.size(); ++i) {
        EXPECT_TRUE(near(mesh.points[i], source.points[i])) << "point " << i;
      }
    }
    const tool::TriangleMesh& lines = loaded.geometry.meshes.at("plate");
    ASSERT_EQ(lines.lineRuns.size(), 2u);
    EXPECT_EQ(lines.lineRuns[0].count, 8u);
    ASSERT_TRUE(lines.lineRuns[0].material);
    EXPECT_EQ(loaded.geometry.materials.at(*lines.lineRuns[0].material).name, "steel");
  }
}

// The textured export with the sheet in the bolt's material, its two sets of texture
// coordinates irregular, one of them beyond [0, 1] (a tiled texture).
SyntheticExport TexturedMeshes() {
  SyntheticExport e = ThreeMeshes();
  AddTextures(e);
  e.geometry.partMaterials["sheet"] = 0;
  tool::TriangleMesh& sheet = e.geometry.meshes["sheet"];
  sheet.texcoords.assign(2, {});
  for (std::size_t v = 0; v < sheet.positions.size() / 3; ++v) {
    const float x = sheet.positions[3 * v], y = sheet.positions[3 * v + 1];
    sheet.texcoords[0].insert(sheet.texcoords[0].end(),
                              {0.37f + 0.061f * (x - 100), 0.93f - 0.047f * (y + 40)});
    sheet.texcoords[1].insert(sheet.texcoords[1].end(), {-3.1f + 0.83f * (x - 100), 1.7f * y});
  }
  return e;
}

// Each vertex's texture coordinates, of every set, read back within a step of their
// codec's grid (12 bits across the set's extent) of its source vertex's.
TEST(GltfCompression, TextureCoordinatesReadBackOnTheCodecsGrid) {
  const SyntheticExport e = TexturedMeshes();
  const ExportScene scene = SceneOf(e);
  const tool::TriangleMesh& source = e.geometry.meshes.at("sheet");
  for (const Codec& codec : kCodecs) {
    SCOPED_TRACE(codec.name);
    const tool::LoadedAssembly loaded = Load(Written(scene, codec), codec);
    const tool::TriangleMesh& mesh = loaded.geometry.meshes.at("sheet");
    ASSERT_EQ(mesh.texcoords.size(), 2u);
    const double grid = Extent(source) / ((1 << 14) - 1);
    for (std::size_t set = 0; set < 2; ++set) {
      SCOPED_TRACE("set " + std::to_string(set));
      ASSERT_EQ(mesh.texcoords[set].size(), mesh.positions.size() / 3 * 2);
      const std::vector<float>& from = source.texcoords[set];
      double extent = 0;
      for (std::size_t k = 0; k < 2; ++k) {
        float low = INFINITY, high = -INFINITY;
        for (std::size_t i = k; i < from.size(); i += 2) {
          low = std::min(low, from[i]);
          high = std::max(high, from[i]);
        }
        extent = std::max(extent, double{high} - low);
      }
      const double step = extent / ((1 << 12) - 1);
      for (std::uint32_t v : mesh.indices) {
        // The source vertex at the read one's place (the sheet's are far apart).
        std::size_t nearest = 0;
        double best = INFINITY;
        for (std::size_t w = 0; w < source.positions.size() / 3; ++w) {
          double d = 0;
          for (int k = 0; k < 3; ++k) {
            d = std::max(
                d, std::fabs(double{mesh.positions[3 * v + k]} - source.positions[3 * w + k]));
          }
          if (d < best) best = d, nearest = w;
        }
        ASSERT_LE(best, grid);
        for (int k = 0; k < 2; ++k) {
          EXPECT_NEAR(mesh.texcoords[set][2 * v + k], from[2 * nearest + k], step)
              << "vertex " << v;
        }
      }
    }
  }
}

TEST(GltfCompression, CompressionChangesNeitherTheTreeNorTheMaterials) {
  // The nodes, materials, textures, samplers, images (but for their views) and the
  // extensions used but the codecs' as the JSON holds them (plain tinygltf reads no
  // compressed file).
  const auto outline = [](const std::string& bytes) {
    std::string_view text = bytes;
    if (text.compare(0, 4, "glTF") == 0) {
      std::uint32_t length = 0;
      std::memcpy(&length, bytes.data() + 12, sizeof length);
      text = text.substr(20, length);
    }
    // Named once: a second key of the name would hide the first from most readers.
    EXPECT_EQ(text.find("\"extensionsUsed\""), text.rfind("\"extensionsUsed\""));
    nlohmann::json json = nlohmann::json::parse(text);
    nlohmann::json images = json.value("images", nlohmann::json::array());
    for (nlohmann::json& image : images) image.erase("bufferView");
    nlohmann::json used = nlohmann::json::array();
    for (const nlohmann::json& name : json.value("extensionsUsed", nlohmann::json::array())) {
      if (name != "EXT_meshopt_compression" && name != "KHR_mesh_quantization" &&
          name != "KHR_draco_mesh_compression") {
        used.push_back(name);
      }
    }
    return std::vector<nlohmann::json>{json.at("nodes"),
                                       json.at("materials"),
                                       json.value("textures", nlohmann::json()),
                                       json.value("samplers", nlohmann::json()),
                                       images,
                                       used};
  };
  for (const bool textured : {false, true}) {
    SCOPED_TRACE(textured ? "textured" : "untextured");
    const SyntheticExport e =
        textured ? TexturedMeshes() : ThreeMeshes();  // the scene refers to its meshes
    const ExportScene scene = SceneOf(e);
    for (const Codec& codec : kCodecs) {
      SCOPED_TRACE(codec.name);
      auto plain = WriteGltfScene(scene, codec.container);
      ASSERT_TRUE(plain.ok());
      EXPECT_EQ(outline(Written(scene, codec)), outline(plain.value()));
    }
  }
}

// Streams added to a packer, each a kind and its 32-bit words; what it must store.
TEST(GltfCompression, MeshoptPackerStoresEqualStreamsOnceAndSharesViews) {
  using Words = std::vector<std::uint32_t>;
  const Words triangles = {0, 1, 2, 2, 1, 3};
  Words later = triangles;  // the same triangles on the next four vertex numbers
  for (std::uint32_t& index : later) index += 4;
  Words wide;  // triangles on vertices 0 to 299
  for (std::uint32_t v = 0; v + 2 < 300; ++v) wide.insert(wide.end(), {v, v + 1, v + 2});
  const Words xyz = {1, 2, 3, 4, 5, 6};
  struct Added {
    MeshoptKind kind;
    Words words;
  };
  struct Case {
    const char* what;
    std::size_t viewBytes;
    std::vector<Added> added;
    std::vector<std::size_t> streams;  // the number each added stream gets
    std::vector<std::size_t> views;    // the view of each stored stream
    std::vector<std::size_t> offsets;  // its first byte in the view
  } cases[] = {
      {"equal triangles once",
       MeshoptPacker::kMeshoptViewBytes,
       {{MeshoptKind::kTriangles, triangles}, {MeshoptKind::kTriangles, triangles}},
       {0, 0},
       {0},
       {0}},
      {"equal bytes of other kinds apart",
       MeshoptPacker::kMeshoptViewBytes,
       {{MeshoptKind::kTriangles, triangles},
        {MeshoptKind::kIndices, triangles},
        {MeshoptKind::kNormals, triangles}},
       {0, 1, 2},
       {1, 2, 0},
       {0, 0, 0}},
      {"a kind's streams in one view",
       MeshoptPacker::kMeshoptViewBytes,
       {{MeshoptKind::kPositions, xyz},
        {MeshoptKind::kTriangles, triangles},
        {MeshoptKind::kPositions, {7, 8, 9}},
        {MeshoptKind::kTriangles, later},
        {MeshoptKind::kPositions, xyz}},
       {0, 1, 2, 3, 0},
       {0, 1, 0, 1},
       {0, 0, 24, 24}},
      {"a full view closed",
       24,
       {{MeshoptKind::kPositions, xyz},
        {MeshoptKind::kPositions, {7, 8, 9}},
        {MeshoptKind::kPositions, {7, 8, 10}}},
       {0, 1, 2},
       {0, 1, 1},
       {0, 0, 12}},
      {"triangles reusing many vertex numbers in a view of their own",
       MeshoptPacker::kMeshoptViewBytes,
       {{MeshoptKind::kTriangles, wide},
        {MeshoptKind::kTriangles, triangles},
        {MeshoptKind::kTriangles, later},
        {MeshoptKind::kTriangles, Words(wide.begin() + 3, wide.end())}},
       {0, 1, 2, 3},
       {0, 0, 0, 1},
       {0, 4 * wide.size(), 4 * wide.size() + 24, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MeshoptPacker packer(c.viewBytes);
    std::vector<std::size_t> streams;
    for (const Added& added : c.added) {
      const std::size_t stride = MeshoptStride(added.kind);
      streams.push_back(
          packer.Add(added.kind, added.words.data(), 4 * added.words.size() / stride));
    }
    packer.Finish();
    EXPECT_EQ(streams, c.streams);
    std::vector<std::size_t> views, offsets;
    for (const MeshoptPacker::Placed& placed : packer.streams()) {
      views.push_back(placed.view);
      offsets.push_back(placed.offset);
    }
    EXPECT_EQ(views, c.views);
    EXPECT_EQ(offsets, c.offsets);
    // Each view decodes to its streams' bytes, in the order they were stored.
    for (std::size_t v = 0; v < packer.views().size(); ++v) {
      SCOPED_TRACE("view " + std::to_string(v));
      const MeshoptPacker::View& view = packer.views()[v];
      std::vector<unsigned char> expected;
      for (std::size_t s = 0; s < packer.streams().size(); ++s) {
        if (packer.streams()[s].view != v) continue;
        const auto first = std::find(streams.begin(), streams.end(), s) - streams.begin();
        const Words& words = c.added[static_cast<std::size_t>(first)].words;
        const auto* bytes = reinterpret_cast<const unsigned char*>(words.data());
        expected.insert(expected.end(), bytes, bytes + 4 * words.size());
      }
      ASSERT_EQ(view.encoded.count * view.encoded.stride, expected.size());
      std::vector<unsigned char> decoded(expected.size());
      const int status =
          view.kind == MeshoptKind::kTriangles
              ? meshopt_decodeIndexBuffer(decoded.data(), view.encoded.count, 4,
                                          view.encoded.bytes.data(), view.encoded.bytes.size())
          : view.kind == MeshoptKind::kIndices
              ? meshopt_decodeIndexSequence(decoded.data(), view.encoded.count, 4,
                                            view.encoded.bytes.data(), view.encoded.bytes.size())
              : meshopt_decodeVertexBuffer(decoded.data(), view.encoded.count, view.encoded.stride,
                                           view.encoded.bytes.data(), view.encoded.bytes.size());
      EXPECT_EQ(status, 0);
      if (view.kind == MeshoptKind::kTriangles) {
        // The codec may rotate a triangle's corners: compare each from its lowest.
        for (std::vector<unsigned char>* bytes : {&decoded, &expected}) {
          auto* words = reinterpret_cast<std::uint32_t*>(bytes->data());
          for (std::size_t t = 0; t + 2 < bytes->size() / 4; t += 3) {
            std::rotate(words + t, std::min_element(words + t, words + t + 3), words + t + 3);
          }
        }
      }
      EXPECT_EQ(decoded, expected);
    }
  }
}

// Two parts of one topology and one set of normals, equal or in other places: what
// their primitives share (meshopt: equal streams; Draco: equal streams, which moved
// positions are not), and meshopt's one view a kind of stream.
TEST(GltfCompression, EqualStreamsOfPartsAreStoredOnce) {
  struct Case {
    GltfCompression compression;
    float shift;                       // of the plate's copy of the sheet
    bool positions, normals, indices;  // shared
  } cases[] = {
      {GltfCompression::kMeshopt, 2.5f, false, true, true},
      {GltfCompression::kMeshopt, 0.0f, true, true, true},
      {GltfCompression::kDraco, 2.5f, false, false, false},
      {GltfCompression::kDraco, 0.0f, true, true, true},
  };
  for (const Case& c : cases) {
    const bool meshopt = c.compression == GltfCompression::kMeshopt;
    SCOPED_TRACE(std::string(meshopt ? "meshopt" : "draco") + ", shifted by " +
                 std::to_string(c.shift));
    SyntheticExport e = ThreeMeshes();
    tool::TriangleMesh moved = Sheet();
    for (std::size_t i = 2; i < moved.positions.size(); i += 3) moved.positions[i] += c.shift;
    e.geometry.meshes["plate"] = moved;
    const ExportScene scene = SceneOf(e);
    const Codec codec{c.compression, GltfContainer::kText, "gltf"};
    const std::string written = Written(scene, codec);
    const nlohmann::json json = nlohmann::json::parse(written);
    std::vector<nlohmann::json> sheets;  // the primitives of the two sheets' triangles
    for (const nlohmann::json& mesh : json.at("meshes")) {
      const nlohmann::json& primitive = mesh.at("primitives").at(0);
      const std::size_t indices = primitive.at("indices").get<std::size_t>();
      if (json.at("accessors").at(indices).at("count") == Sheet().indices.size()) {
        sheets.push_back(primitive);
      }
    }
    ASSERT_EQ(sheets.size(), 2u);
    const auto shared = [&](const nlohmann::json::json_pointer& at) {
      return sheets[0].at(at) == sheets[1].at(at);
    };
    EXPECT_EQ(shared("/indices"_json_pointer), c.indices);
    EXPECT_EQ(shared("/attributes/NORMAL"_json_pointer), c.normals);
    EXPECT_EQ(shared("/attributes/POSITION"_json_pointer), c.positions);
    if (!meshopt) {
      EXPECT_EQ(shared("/extensions/KHR_draco_mesh_compression/bufferView"_json_pointer),
                c.positions);
    } else {
      std::set<std::pair<std::string, std::string>> kinds;
      for (const nlohmann::json& view : json.at("bufferViews")) {
        const nlohmann::json& stream = view.at("extensions").at("EXT_meshopt_compression");
        kinds.emplace(stream.at("mode"), stream.value("filter", "NONE"));
      }
      EXPECT_EQ(kinds.size(), json.at("bufferViews").size());
    }
    const tool::LoadedAssembly loaded = Load(written, codec);
    const double step = Extent(moved) / ((1 << 14) - 1);
    EXPECT_LE(Farthest(moved, loaded.geometry.meshes.at("plate")), step);
    EXPECT_LE(Farthest(Sheet(), loaded.geometry.meshes.at("sheet")), step);
  }
}

TEST(GltfCompression, CompressedScenesPassTheKhronosValidator) {
  if (auto missing = GltfValidatorMissing()) GTEST_SKIP() << *missing;
  struct Case {
    const char* what;
    void (*change)(SyntheticExport&);
  } cases[] = {
      {"three meshes, looks and runs", [](SyntheticExport&) {}},
      {"no geometry", [](SyntheticExport& e) { e.geometry = {}; }},
      {"textures", [](SyntheticExport& e) { e = TexturedMeshes(); }},
      {"two parts of one sheet, one shifted",
       [](SyntheticExport& e) {
         e.geometry.meshes["plate"] = Sheet();
         e.geometry.meshes["bolt"] = Sheet();
         for (std::size_t i = 0; i < Sheet().positions.size(); i += 3) {
           e.geometry.meshes["bolt"].positions[i] -= 7.0f;
         }
       }},
      {"no normals anywhere",
       [](SyntheticExport& e) {
         for (auto& [id, mesh] : e.geometry.meshes) mesh.normals.clear();
       }},
      {"a part of degenerate triangles only",
       [](SyntheticExport& e) {
         tool::TriangleMesh& bolt = e.geometry.meshes["bolt"];
         bolt.indices = {0, 0, 0, 1, 1, 2};
       }},
      {"lines and points",
       [](SyntheticExport& e) {
         e.geometry.meshes["plate"].lines = {0, 1, 1, 3};
         e.geometry.meshes["plate"].points = {7};
         e.geometry.meshes["bolt"].lines = {0, 1};
         e.geometry.meshes["bolt"].lineRuns = {{0, 2, 0}};
         tool::TriangleMesh& sheet = e.geometry.meshes["sheet"];
         sheet.points = sheet.indices;
         sheet.indices.clear();
       }},
  };
  const fs::path dir = fs::temp_directory_path() / ("zot-gltf-pack-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  for (const Case& c : cases) {
    for (const Codec& codec : kCodecs) {
      SCOPED_TRACE(std::string(c.what) + ", " + codec.name);
      SyntheticExport e = ThreeMeshes();
      c.change(e);
      const fs::path file =
          dir / (codec.container == GltfContainer::kBinary ? "scene.glb" : "scene.gltf");
      WriteFile(file, Written(SceneOf(e), codec));
      ProcessOutcome verdict = ValidateGltf(file);
      EXPECT_EQ(verdict.status, 0) << verdict.out;
    }
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zot::writers
