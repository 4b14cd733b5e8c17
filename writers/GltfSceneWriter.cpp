#include "GltfSceneWriter.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Coding.h"
#include "GltfCompression.h"
#include "PlacementMath.h"
#include "TextEscape.h"

namespace zot::writers {
namespace {

// glTF's codes: buffer view targets, component types, the primitive mode.
constexpr int kArrayBuffer = 34962;         // vertex attributes
constexpr int kElementArrayBuffer = 34963;  // indices
constexpr int kByte = 5120;
constexpr int kFloat = 5126;
constexpr int kUnsignedInt = 5125;
constexpr int kPoints = 0;
constexpr int kLines = 1;
constexpr int kTriangles = 4;
constexpr int kRepeat = 10497;  // a sampler's default wrapping

// The binary container: a header (magic, version, length), then chunks, each with
// its length and type before its data.
constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinChunk = 0x004E4942;   // "BIN\0"
constexpr std::uint64_t kGlbHeaderSize = 12;
constexpr std::uint64_t kChunkHeaderSize = 8;
// How far from a right angle two columns of a placement may be, as the cosine of
// the angle between them: what rounding leaves in a rotation read from a file.
constexpr double kOrthogonalityTolerance = 1e-6;

// The tool and its version, for asset.generator.
constexpr const char* kGenerator = "zotprs " ZOT_VERSION " (ZOTPrsExport)";

// What takes the source's frame to glTF's metres and +Y up: the scale of the length
// unit, and for a source with Z up the quarter turn about x that takes z to y (and y
// to -z). The identity when the unit is unknown.
Placement GltfConversion(const ExportScene& scene) {
  if (!(scene.metresPerUnit > 0)) return kIdentityPlacement;
  const double s = scene.metresPerUnit;
  if (scene.up == tool::UpAxis::kZ) return {s, 0, 0, 0, 0, -s, 0, s, 0, 0, 0, 0};
  return {s, 0, 0, 0, s, 0, 0, 0, s, 0, 0, 0};
}

// "" when the placement can be a node matrix, else why not.
std::string MatrixFault(const Placement& placement) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  for (double coef : placement) {
    if (std::fabs(coef) > kFloatMax) return "a coefficient is beyond single precision";
  }
  double length[3];
  for (int j = 0; j < 3; ++j) {
    const double* column = &placement[3 * j];
    length[j] = std::sqrt(column[0] * column[0] + column[1] * column[1] + column[2] * column[2]);
    if (!(length[j] > std::numeric_limits<float>::min())) {
      return "column " + std::to_string(j + 1) + " of the linear part has no length";
    }
  }
  for (int j = 0; j < 3; ++j) {
    for (int k = j + 1; k < 3; ++k) {
      const double* a = &placement[3 * j];
      const double* b = &placement[3 * k];
      const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
      if (std::fabs(dot) > kOrthogonalityTolerance * length[j] * length[k]) {
        return "columns " + std::to_string(j + 1) + " and " + std::to_string(k + 1) +
               " of the linear part are not at right angles (a shear is no rotation and scale)";
      }
    }
  }
  return "";
}

// Gives each node of the scene, in pre-order, the local matrix that puts it where it
// belongs: the root the conversion (times its entry's placement when it owns one);
// an entry's node the source's placement where that puts it where its entry is, else
// its entry's placement relative to its parent's frame; any other node the source's
// placement where a node can hold it, else the identity.
class NodePlacer {
 public:
  explicit NodePlacer(const ExportScene& scene)
      : scene_(scene), conversion_(GltfConversion(scene)), parent_(scene.nodes.size(), 0) {}

  // Sets `local` for node `i`; returns "" when a node can hold it, else why not,
  // naming the entry. REQUIRES: the nodes before `i` are placed, in pre-order.
  std::string Place(std::size_t i, Placement& local) {
    const SceneNode& node = scene_.nodes[i];
    for (std::size_t child : node.children) parent_[child] = i;
    // In pre-order the parent is on the path from the root to the node before.
    if (i != 0) {
      while (path_.back().first != parent_[i]) path_.pop_back();
    }
    const Placement above = i != 0 ? path_.back().second : kIdentityPlacement;
    Placement& frame = path_.emplace_back(i, kIdentityPlacement).second;
    if (!node.entry) {
      local = kIdentityPlacement;
      if (i != 0 && node.sourcePlacement && MatrixFault(*node.sourcePlacement).empty()) {
        local = *node.sourcePlacement;
      }
      frame = i == 0 ? kIdentityPlacement : Compose(above, local);
      if (i == 0) local = conversion_;
      return "";
    }
    const SceneEntry& entry = scene_.entries[*node.entry];
    frame = entry.placement;
    std::string fault;
    std::string relative;
    if (i == 0) {
      local = Compose(conversion_, entry.placement);
    } else if (node.sourcePlacement && MatrixFault(*node.sourcePlacement).empty() &&
               Agree(Compose(above, *node.sourcePlacement), entry.placement)) {
      local = *node.sourcePlacement;  // the source's own matrix, not one computed again
    } else if (std::optional<Placement> up = Inverse(above)) {
      local = Compose(*up, entry.placement);
      relative = " relative to node " + scene_.nodes[parent_[i]].name + " above it";
    } else {
      fault = "the frame of node " + scene_.nodes[parent_[i]].name +
              " above it is flat (its placement has no inverse)";
    }
    if (fault.empty()) {
      fault = MatrixFault(local);
      if (!fault.empty()) {
        fault = "its placement" + relative + " is no rotation, scale and translation: " + fault;
      }
    }
    if (fault.empty()) return "";
    return "entry " + std::to_string(*node.entry + 1) + " (" + EntryName(scene_, entry) +
           ") cannot be a glTF node: " + fault;
  }

 private:
  const ExportScene& scene_;
  const Placement conversion_;
  std::vector<std::size_t> parent_;  // by node; the root's is unused
  // The nodes from the root to the last one placed, each with its frame in the
  // exported product's frame (before the conversion): a path, not a frame per node.
  std::vector<std::pair<std::size_t, Placement>> path_;
};

// JSON text written as it is made, in the layout of a JSON library's dump: keys as
// the caller gives them (the caller writes them in byte order), numbers in their
// shortest round-trip form ("1.0", "1e-05"), and either compact or indented by two
// spaces with one member or element a line. Text goes to `out` in blocks; with no
// stream the writer only counts, so that a container can state the length first.
class JsonWriter {
 public:
  JsonWriter(std::ostream* out, bool indented)
      : out_(out),
        indented_(indented),
        text_(out != nullptr ? new char[kCapacity] : nullptr),
        at_(text_.get()) {}

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }

  // REQUIRES: inside an object; `key` needs no escape (the writer's own keys are
  // printable ASCII without quotes or backslashes). The member's value follows.
  void Key(std::string_view key) {
    Separate();
    Put('"');
    Put(key);
    Put("\": ", indented_ ? 3 : 2);
    afterKey_ = true;
  }

  void String(std::string_view value) {
    Separate();
    Quote(value);
    Put('"');
  }

  void Int(long long value) {
    Separate();
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    Put(digits, static_cast<std::size_t>(end - digits));
  }

  void Double(double value) {
    Separate();
    if (!std::isfinite(value)) {
      Put("null");
      return;
    }
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    Written& cached = doubles_[((bits ^ (bits >> 31)) * 0x9E3779B97F4A7C15u) >> 56];
    if (cached.bits == bits) {
      Put(cached.text, cached.size);
      return;
    }
    char digits[64];
    const char* end = nullptr;
    if (value == std::trunc(value) && std::fabs(value) < kWholeLimit) {
      // A whole number is its digits and ".0" ("-0.0" for negative zero), as the
      // shortest round-trip form spells it, without searching for the digits.
      char* at = digits;
      if (std::signbit(value)) *at++ = '-';
      at = std::to_chars(at, digits + sizeof digits, static_cast<long long>(std::fabs(value))).ptr;
      *at++ = '.';
      *at++ = '0';
      end = at;
    } else {
      end = nlohmann::detail::to_chars(digits, digits + sizeof digits, value);
    }
    const auto size = static_cast<std::size_t>(end - digits);
    Put(digits, size);
    if (size <= sizeof cached.text) {
      cached.bits = bits;
      cached.size = static_cast<unsigned char>(size);
      std::memcpy(cached.text, digits, size);
    }
  }

  void Bool(bool value) {
    Separate();
    Put(value ? "true" : "false");
  }

  // A string of `prefix` and the base64 digits of the bytes that `produce` hands, in
  // blocks, to the callable it is given: one taking (const unsigned char*, std::size_t).
  template <typename Producer>
  void Base64String(std::string_view prefix, Producer&& produce) {
    Separate();
    Put('"');
    Put(prefix);
    unsigned char carry[3];
    std::size_t carried = 0;
    produce([&](const unsigned char* bytes, std::size_t size) {
      for (std::size_t i = 0; i < size; ++i) {
        carry[carried++] = bytes[i];
        if (carried == 3) {
          Base64Group(carry, 3);
          carried = 0;
        }
      }
      Spill();
    });
    if (carried != 0) Base64Group(carry, carried);
    Put('"');
  }

  // A line break where the layout ends a file with one.
  void EndLine() { Put('\n'); }

  // Hands what is left to the stream. The length of the whole text written.
  std::uint64_t Finish() {
    Flush();
    return written_;
  }

 private:
  static constexpr std::size_t kBlock = 1 << 16;  // handed on once this much is held
  static constexpr std::size_t kCapacity = kBlock + 4096;
  // Below this a whole double has at most 15 digits, which the shortest form spells
  // without an exponent.
  static constexpr double kWholeLimit = 1e15;

  void Open(char bracket) {
    Separate();
    Put(bracket);
    first_.push_back(true);
  }

  void Close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty && indented_) Indent();
    Put(bracket);
    Spill();
  }

  // What comes between the previous member or element and the next one.
  void Separate() {
    if (afterKey_) {
      afterKey_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) Put(',');
    first_.back() = false;
    if (indented_) Indent();
  }

  void Indent() {
    Put('\n');
    Put(2 * first_.size(), ' ');
  }

  // An opening quote and `value` with JSON's escapes; the text is printable UTF-8,
  // which a JSON string takes as it is but for quotes, backslashes and controls. Runs
  // of characters taken as they are go in at once.
  void Quote(std::string_view value) {
    Put('"');
    std::size_t plain = 0;  // where the run not yet appended starts
    for (std::size_t i = 0; i < value.size(); ++i) {
      const char c = value[i];
      if (c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20) continue;
      Put(value.data() + plain, i - plain);
      plain = i + 1;
      switch (c) {
        case '"':
          Put("\\\"", 2);
          break;
        case '\\':
          Put("\\\\", 2);
          break;
        case '\b':
          Put("\\b", 2);
          break;
        case '\f':
          Put("\\f", 2);
          break;
        case '\n':
          Put("\\n", 2);
          break;
        case '\r':
          Put("\\r", 2);
          break;
        case '\t':
          Put("\\t", 2);
          break;
        default: {
          static constexpr char kHex[] = "0123456789abcdef";
          Put("\\u00", 4);
          Put(kHex[(c >> 4) & 0xf]);
          Put(kHex[c & 0xf]);
        }
      }
    }
    Put(value.data() + plain, value.size() - plain);
    Spill();
  }

  void Base64Group(const unsigned char* bytes, std::size_t size) {
    static constexpr char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::uint32_t group = (std::uint32_t{bytes[0]} << 16) |
                                (size > 1 ? std::uint32_t{bytes[1]} << 8 : 0) |
                                (size > 2 ? std::uint32_t{bytes[2]} : 0);
    Put(kDigits[(group >> 18) & 63]);
    Put(kDigits[(group >> 12) & 63]);
    Put(size > 1 ? kDigits[(group >> 6) & 63] : '=');
    Put(size > 2 ? kDigits[group & 63] : '=');
  }

  // Text for the stream; counted only when there is none.
  void Put(std::string_view text) { Put(text.data(), text.size()); }
  void Put(const char* text, std::size_t size) {
    if (out_ == nullptr) {
      written_ += size;
      return;
    }
    if (size > Room()) {
      Flush();
      if (size > kCapacity) {
        out_->write(text, static_cast<std::streamsize>(size));
        written_ += size;
        return;
      }
    }
    std::memcpy(at_, text, size);
    at_ += size;
  }
  void Put(char c) {
    if (out_ == nullptr) {
      ++written_;
      return;
    }
    if (Room() == 0) Flush();
    *at_++ = c;
  }
  void Put(std::size_t count, char c) {
    if (out_ == nullptr) {
      written_ += count;
      return;
    }
    while (count > 0) {
      if (Room() == 0) Flush();
      const std::size_t some = std::min(count, Room());
      std::memset(at_, c, some);
      at_ += some;
      count -= some;
    }
  }

  std::size_t Room() const { return kCapacity - static_cast<std::size_t>(at_ - text_.get()); }

  void Spill() {
    if (static_cast<std::size_t>(at_ - text_.get()) >= kBlock) Flush();
  }

  void Flush() {
    const auto size = static_cast<std::size_t>(at_ - text_.get());
    if (out_ != nullptr) out_->write(text_.get(), static_cast<std::streamsize>(size));
    written_ += size;
    at_ = text_.get();
  }

  std::ostream* out_;  // null: count only
  const bool indented_;
  std::unique_ptr<char[]> text_;  // not yet handed on, up to at_; none to count only
  char* at_;
  std::uint64_t written_ = 0;  // handed on
  std::vector<char> first_;    // by open container: nothing in it yet
  bool afterKey_ = false;
  // The text of doubles written before, by a hash of their bits: a scene repeats few
  // coefficients, and their shortest form costs more than a look-up.
  struct Written {
    std::uint64_t bits = ~std::uint64_t{0};  // a NaN, which is never written as a number
    unsigned char size = 0;
    char text[31] = {};
  };
  std::vector<Written> doubles_ = std::vector<Written>(256);
};

// Outside bytes into extras: as text under `key` when printable (JSON text must be
// valid UTF-8), else as hex digits under `key` + "Hex", so that nothing is lost.
// `key` + "Hex" sorts where `key` does among the other keys of the extras.
void PutBytes(JsonWriter& json, std::string_view key, const std::string& bytes) {
  if (IsPrintableText(bytes)) {
    json.Key(key);
    json.String(bytes);
  } else {
    json.Key(std::string(key) + "Hex");
    json.String(HexDigits(bytes));
  }
}

// Normals scaled to unit length, all of them or none: whether every normal of the
// mesh has a direction. Without, a viewer derives them, which beats shading by a
// wrong one.
bool HasUnitNormals(const tool::TriangleMesh& mesh) {
  if (mesh.normals.empty()) return false;
  for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
    const double x = mesh.normals[i], y = mesh.normals[i + 1], z = mesh.normals[i + 2];
    if (!(std::sqrt(x * x + y * y + z * z) > 1e-12)) return false;
  }
  return true;
}

// A material's texture slots, in the order the written material refers to them:
// base colour, metallic-roughness, normal, occlusion, emissive; null where empty.
std::array<const tool::TextureSlot*, 5> MaterialSlots(const tool::SurfaceMaterial& material) {
  const auto at = [](const std::optional<tool::TextureSlot>& slot) {
    return slot ? &*slot : nullptr;
  };
  return {at(material.baseColourTexture), at(material.metallicRoughnessTexture),
          at(material.normalTexture), at(material.occlusionTexture), at(material.emissiveTexture)};
}

// The texture coordinate set a slot samples.
std::size_t SlotSet(const tool::TextureSlot& slot) {
  return slot.transformTexCoord ? *slot.transformTexCoord : slot.texCoord;
}

// Whether the scene can carry the slot's texture: in range, with an image the
// source holds.
bool Carried(const ExportScene& scene, const tool::TextureSlot& slot) {
  if (slot.texture >= scene.textures.size()) return false;
  const std::optional<std::size_t> image = scene.textures[slot.texture].image;
  return image && scene.images != nullptr && *image < scene.images->size() &&
         !(*scene.images)[*image].bytes.empty();
}

// The texture coordinate sets the scene's carried textures sample, ascending: every
// part's vertices carry these (a part whose mesh lacks one has zeros there), and no
// others, so that a source without textures is written as it would be without
// texture coordinates.
std::vector<std::size_t> TexCoordSets(const ExportScene& scene) {
  std::vector<std::size_t> sets;
  for (const tool::SurfaceMaterial& material : scene.materials) {
    for (const tool::TextureSlot* slot : MaterialSlots(material)) {
      if (slot != nullptr && Carried(scene, *slot)) sets.push_back(SlotSet(*slot));
    }
  }
  std::sort(sets.begin(), sets.end());
  sets.erase(std::unique(sets.begin(), sets.end()), sets.end());
  return sets;
}

// What the file holds besides its nodes, laid out in the order the nodes first need
// it: a part's vertices when its first look is made, each look's indices, each
// material once. Every accessor has a buffer view of its own, of the same index,
// but in a compressed file (Compress: meshopt packs them, Draco has a view a stream).
class ScenePlan {
 public:
  // kIndices: of triangles; kLines, kPoints: of the mesh's lines and points.
  enum class Data { kPositions, kNormals, kTexCoords, kIndices, kLines, kPoints };

  static bool IsIndices(Data data) {
    return data == Data::kIndices || data == Data::kLines || data == Data::kPoints;
  }

  // One accessor and its view: 32-bit elements [first, first + count) of the part's
  // positions, normals (scaled to unit length), texture coordinates of set `set`
  // (zeros where the part's mesh has no such set) or indices.
  struct Accessor {
    Data data = Data::kPositions;
    std::size_t part = 0;
    std::size_t set = 0;
    std::size_t first = 0;
    std::size_t count = 0;                // elements: floats or indices
    std::uint64_t byteOffset = 0;         // of the view in the buffer
    std::array<double, 3> low{}, high{};  // the bounds of positions
    int view = -1;                        // -1: none (a Draco stream holds the data)
    std::uint64_t viewOffset = 0;         // meshopt: of the first element in its view
  };

  // A view's bytes as the file stores them, compressed: a meshopt view of one kind
  // of stream, shared by accessors; in a Draco file a Draco stream, or the plain
  // bytes of an accessor Draco does not hold (lines, points, degenerate triangles).
  struct StoredView {
    std::vector<unsigned char> bytes;
    std::uint64_t byteOffset = 0;  // in the one buffer the file holds
    std::size_t count = 0;         // meshopt: elements, and their decoded size
    std::size_t stride = 0;
    MeshoptKind kind = MeshoptKind::kPositions;  // meshopt
    std::uint64_t fallbackOffset = 0;            // meshopt: of the decoded view
    int positionAttribute = -1;                  // Draco: the attributes' identifiers in the stream
    int normalAttribute = -1;
    std::vector<int> texcoordAttributes;  // Draco: by written set
  };

  struct Primitive {
    int positions = -1;
    int normals = -1;  // -1: none
    int indices = -1;
    int material = -1;
    std::vector<std::pair<std::size_t, int>> texcoords;  // set, accessor
    int draco = -1;  // the Draco stream (a view) that holds the primitive; -1: none
    int mode = kTriangles;
  };

  struct Mesh {
    std::size_t part = 0;
    std::vector<Primitive> primitives;
  };

  // A source's material, or the palette colour of a part.
  struct Material {
    bool palette = false;
    std::size_t index = 0;  // into ExportScene::materials, or ExportScene::parts
    // The written texture of each of the source material's slots (MaterialSlots
    // order); -1: the slot is empty or not carried.
    std::array<int, 5> textures{-1, -1, -1, -1, -1};
  };

  // An image carried in the buffer: its own view after the accessors' views.
  struct Image {
    std::size_t source = 0;  // index into *ExportScene::images
    std::uint64_t byteOffset = 0;
  };

  // A written texture: the source's texture and its written sampler (-1: none).
  struct Texture {
    std::size_t image = 0;  // index into images()
    int sampler = -1;
  };

  ScenePlan(const ExportScene& scene, GltfCompression compression)
      : scene_(scene),
        compression_(compression),
        vertices_(scene.parts.size()),
        sourceMaterials_(scene.materials.size(), -1),
        paletteMaterials_(scene.parts.size(), -1),
        textureOf_(scene.textures.size(), -1),
        imageOf_(scene.images != nullptr ? scene.images->size() : 0, -1),
        samplerOf_(scene.samplers.size(), -1) {
    sets_ = TexCoordSets(scene);
  }

  // The mesh index for entry `entry`, whose part has a mesh: the part's mesh in the
  // entry's look, made once per part and look. The vertices are shared by every look.
  int MeshFor(const SceneEntry& entry) {
    const auto key = std::make_pair(entry.part, entry.material);
    auto known = meshes_.find(key);
    if (known != meshes_.end()) return known->second;
    const tool::TriangleMesh& mesh = *scene_.parts[entry.part].drawn();
    Mesh planned;
    planned.part = entry.part;
    const auto add = [&](std::size_t first, std::size_t count, int material) {
      if (compression_ == GltfCompression::kDraco) {
        Primitive primitive = DracoPrimitive(entry.part, first, count);
        primitive.material = material;
        planned.primitives.push_back(primitive);
        return;
      }
      const Vertices& vertices = VerticesOf(entry.part);
      Primitive primitive;
      primitive.positions = vertices.positions;
      primitive.normals = vertices.normals;
      primitive.indices = Add(Data::kIndices, entry.part, first, count);
      primitive.material = material;
      primitive.texcoords = vertices.texcoords;
      planned.primitives.push_back(primitive);
    };
    if (mesh.indices.empty()) {
      // strokes only
    } else if (entry.material || mesh.runs.empty()) {
      add(0, mesh.indices.size(), MaterialFor(entry.part, entry.material));
    } else {
      for (const tool::MaterialRun& run : mesh.runs) {
        if (run.count != 0) add(run.first, run.count, MaterialFor(entry.part, run.material));
      }
    }
    AddStrokes(entry, Data::kLines, mesh.lines, mesh.lineRuns, planned);
    AddStrokes(entry, Data::kPoints, mesh.points, mesh.pointRuns, planned);
    meshList_.push_back(std::move(planned));
    const int index = static_cast<int>(meshList_.size()) - 1;
    meshes_.emplace(key, index);
    return index;
  }

  // Encodes the views of a compressed file, once every mesh is planned, and lays
  // them out in the buffer.
  void Compress() {
    if (compression_ == GltfCompression::kNone) return;
    if (compression_ == GltfCompression::kMeshopt) CompressMeshopt();
    bufferLength_ = 0;
    for (StoredView& view : stored_) {
      view.byteOffset = bufferLength_;
      bufferLength_ += (view.bytes.size() + 3) / 4 * 4;  // each view starts 4-aligned
    }
    PlaceImages();
  }

  GltfCompression compression() const { return compression_; }
  const std::vector<Accessor>& accessors() const { return accessors_; }
  const std::vector<StoredView>& storedViews() const { return stored_; }
  // The length of the views uncompressed: the fallback buffer's of a meshopt file.
  std::uint64_t fallbackLength() const { return fallbackLength_; }
  const std::vector<Mesh>& meshes() const { return meshList_; }
  const std::vector<Material>& materials() const { return materials_; }
  const std::vector<Texture>& textures() const { return textures_; }
  const std::vector<Image>& images() const { return images_; }
  // The view of the first image: the images' views follow the meshes'.
  std::size_t firstImageView() const {
    return compression_ == GltfCompression::kNone ? accessors_.size() : stored_.size();
  }
  // Written samplers, as indices into ExportScene::samplers.
  const std::vector<std::size_t>& samplers() const { return samplers_; }
  std::uint64_t bufferLength() const { return bufferLength_; }

  // Places the images after the accessors' data, each on a 4-byte boundary, and pads
  // the buffer to a whole number of 32-bit words. REQUIRES: every mesh is planned.
  void PlaceImages() {
    for (Image& image : images_) {
      bufferLength_ = (bufferLength_ + 3) / 4 * 4;
      image.byteOffset = bufferLength_;
      bufferLength_ += (*scene_.images)[image.source].bytes.size();
    }
    bufferLength_ = (bufferLength_ + 3) / 4 * 4;
  }

  // Hands the buffer's bytes to `emit`, a callable taking (const unsigned char*,
  // std::size_t), view by view in blocks: every element little-endian.
  template <typename Emit>
  void ProduceBuffer(Emit&& emit) const {
    if (compression_ != GltfCompression::kNone) {
      ProduceStored(emit);
      return;
    }
    for (const Accessor& accessor : accessors_) ProduceAccessor(accessor, emit);
    ProduceImages(emit);
  }

 private:
  // Hands the bytes of one plain view to `emit`, in blocks.
  template <typename Emit>
  void ProduceAccessor(const Accessor& accessor, Emit&& emit) const {
    // Whole normals: a multiple of three elements.
    constexpr std::size_t kBlockElements = 3 << 12;
    std::vector<unsigned char> block(kBlockElements * sizeof(std::uint32_t));
    {
      const tool::TriangleMesh& mesh = *scene_.parts[accessor.part].drawn();
      for (std::size_t done = 0; done < accessor.count;) {
        const std::size_t n = std::min(kBlockElements, accessor.count - done);
        const std::size_t from = accessor.first + done;
        unsigned char* at = block.data();
        switch (accessor.data) {
          case Data::kPositions:
            for (std::size_t i = 0; i < n; ++i, at += 4) Put(at, mesh.positions[from + i]);
            break;
          case Data::kNormals:
            for (std::size_t i = 0; i < n; i += 3, at += 12) {
              const double x = mesh.normals[from + i], y = mesh.normals[from + i + 1],
                           z = mesh.normals[from + i + 2];
              const double length = std::sqrt(x * x + y * y + z * z);
              Put(at, static_cast<float>(x / length));
              Put(at + 4, static_cast<float>(y / length));
              Put(at + 8, static_cast<float>(z / length));
            }
            break;
          case Data::kTexCoords:
            for (std::size_t i = 0; i < n; ++i, at += 4) {
              Put(at, accessor.set < mesh.texcoords.size() ? mesh.texcoords[accessor.set][from + i]
                                                           : 0.0f);
            }
            break;
          case Data::kIndices:
          case Data::kLines:
          case Data::kPoints: {
            const std::vector<std::uint32_t>& indices = IndicesOf(mesh, accessor.data);
            for (std::size_t i = 0; i < n; ++i, at += 4) {
              format::EncodeFixed32(at, indices[from + i]);
            }
            break;
          }
        }
        emit(block.data(), n * sizeof(std::uint32_t));
        done += n;
      }
    }
  }

  static const std::vector<std::uint32_t>& IndicesOf(const tool::TriangleMesh& mesh, Data data) {
    return data == Data::kLines ? mesh.lines : data == Data::kPoints ? mesh.points : mesh.indices;
  }

  // The primitives of the mesh's lines or points (`data`), after its triangles: one
  // in the entry's look, else one a run, on the part's plain vertices.
  void AddStrokes(const SceneEntry& entry, Data data, const std::vector<std::uint32_t>& indices,
                  const std::vector<tool::MaterialRun>& runs, Mesh& planned) {
    if (indices.empty()) return;
    const auto add = [&](std::size_t first, std::size_t count, int material) {
      const Vertices& vertices = VerticesOf(entry.part);
      Primitive primitive;
      primitive.positions = vertices.positions;
      primitive.normals = vertices.normals;
      primitive.indices = Add(data, entry.part, first, count);
      primitive.material = material;
      primitive.texcoords = vertices.texcoords;
      primitive.mode = data == Data::kLines ? kLines : kPoints;
      planned.primitives.push_back(primitive);
    };
    if (entry.material || runs.empty()) {
      add(0, indices.size(), MaterialFor(entry.part, entry.material));
    } else {
      for (const tool::MaterialRun& run : runs) {
        if (run.count != 0) add(run.first, run.count, MaterialFor(entry.part, run.material));
      }
    }
  }

  struct Vertices {
    int positions = -1;  // accessor indices; -1: not made yet, or no normals
    int normals = -1;
    std::vector<std::pair<std::size_t, int>> texcoords;  // set, accessor
  };

  // The images' bytes, each after the zeros that put it on its boundary, then the
  // zeros that end the buffer on one.
  template <typename Emit>
  void ProduceImages(Emit&& emit) const {
    static constexpr unsigned char kZeros[4] = {0, 0, 0, 0};
    std::uint64_t at = images_.empty() ? bufferLength_ : images_.front().byteOffset;
    for (const Image& image : images_) {
      const std::vector<unsigned char>& bytes = (*scene_.images)[image.source].bytes;
      emit(kZeros, static_cast<std::size_t>(image.byteOffset - at));
      emit(bytes.data(), bytes.size());
      at = image.byteOffset + bytes.size();
    }
    if (!images_.empty()) emit(kZeros, static_cast<std::size_t>(bufferLength_ - at));
  }

  // The mesh's normals scaled to unit length, as the buffer holds them.
  static std::vector<float> UnitNormals(const tool::TriangleMesh& mesh) {
    std::vector<float> unit(mesh.normals.size());
    for (std::size_t i = 0; i + 2 < mesh.normals.size(); i += 3) {
      const double x = mesh.normals[i], y = mesh.normals[i + 1], z = mesh.normals[i + 2];
      const double length = std::sqrt(x * x + y * y + z * z);
      unit[i] = static_cast<float>(x / length);
      unit[i + 1] = static_cast<float>(y / length);
      unit[i + 2] = static_cast<float>(z / length);
    }
    return unit;
  }

  // Each part's accessors filtered from its mesh reordered for the codecs and packed
  // into shared views: an accessor whose stream equals an earlier one's is dropped
  // and its primitives take that one (the accessors are renumbered by stream). The
  // fallback buffer is laid out with the decoded views.
  void CompressMeshopt() {
    MeshoptPacker packer;
    std::vector<std::size_t> streamOf(accessors_.size());
    std::vector<std::vector<std::size_t>> byPart(scene_.parts.size());
    for (std::size_t i = 0; i < accessors_.size(); ++i) byPart[accessors_[i].part].push_back(i);
    for (std::size_t part = 0; part < byPart.size(); ++part) {
      if (byPart[part].empty()) continue;
      const tool::TriangleMesh& mesh = *scene_.parts[part].drawn();
      const bool normals = vertices_[part].normals >= 0;
      const ReorderedMesh reordered = ReorderForMeshopt(
          mesh, normals ? UnitNormals(mesh) : std::vector<float>{}, TexCoordsOf(mesh));
      for (std::size_t i : byPart[part]) {
        Accessor& accessor = accessors_[i];
        switch (accessor.data) {
          case Data::kPositions: {
            const std::vector<std::uint32_t> words = FilterMeshoptExponential(
                reordered.positions, 3, kMeshoptPositionBits, accessor.low, accessor.high);
            accessor.count = reordered.positions.size();
            streamOf[i] = packer.Add(MeshoptKind::kPositions, words.data(), accessor.count / 3);
            break;
          }
          case Data::kNormals: {
            const std::vector<unsigned char> bytes = FilterMeshoptNormals(reordered.normals);
            accessor.count = reordered.normals.size();
            streamOf[i] = packer.Add(MeshoptKind::kNormals, bytes.data(), accessor.count / 3);
            break;
          }
          case Data::kIndices:
          case Data::kLines:
          case Data::kPoints: {
            const std::vector<std::uint32_t>& indices =
                accessor.data == Data::kLines    ? reordered.lines
                : accessor.data == Data::kPoints ? reordered.points
                                                 : reordered.indices;
            streamOf[i] = packer.Add(
                accessor.data == Data::kIndices ? MeshoptKind::kTriangles : MeshoptKind::kIndices,
                indices.data() + accessor.first, accessor.count);
            accessor.first = 0;
            break;
          }
          case Data::kTexCoords: {
            const std::vector<float>& pairs = reordered.texcoords[static_cast<std::size_t>(
                std::find(sets_.begin(), sets_.end(), accessor.set) - sets_.begin())];
            std::array<double, 3> low{}, high{};  // written for positions only
            const std::vector<std::uint32_t> words =
                FilterMeshoptExponential(pairs, 2, kMeshoptTexCoordBits, low, high);
            accessor.count = pairs.size();
            streamOf[i] = packer.Add(MeshoptKind::kTexCoords, words.data(), accessor.count / 2);
            break;
          }
        }
      }
    }
    packer.Finish();
    std::vector<Accessor> kept(packer.streams().size());
    for (std::size_t i = 0; i < accessors_.size(); ++i) {
      Accessor& accessor = kept[streamOf[i]];
      if (accessor.view >= 0) continue;  // an equal stream's, already kept
      accessor = accessors_[i];
      accessor.view = static_cast<int>(packer.streams()[streamOf[i]].view);
      accessor.viewOffset = packer.streams()[streamOf[i]].offset;
    }
    accessors_ = std::move(kept);
    const auto renumber = [&streamOf](int& accessor) {
      if (accessor >= 0) accessor = static_cast<int>(streamOf[static_cast<std::size_t>(accessor)]);
    };
    for (Mesh& mesh : meshList_) {
      for (Primitive& primitive : mesh.primitives) {
        renumber(primitive.positions);
        renumber(primitive.normals);
        renumber(primitive.indices);
        for (auto& [set, accessor] : primitive.texcoords) renumber(accessor);
      }
    }
    fallbackLength_ = 0;
    for (MeshoptPacker::View& view : packer.views()) {
      StoredView& stored = stored_.emplace_back();
      stored.bytes = std::move(view.encoded.bytes);
      stored.count = view.encoded.count;
      stored.stride = view.encoded.stride;
      stored.kind = view.kind;
      stored.fallbackOffset = fallbackLength_;
      fallbackLength_ += std::uint64_t{stored.count} * stored.stride;
    }
  }

  // The primitive of the triangles indices[first, first + count) of a part as one
  // Draco stream, encoded once and shared by every look of the part.
  Primitive DracoPrimitive(std::size_t part, std::size_t first, std::size_t count) {
    const std::array<std::size_t, 3> key{part, first, count};
    auto known = dracoPrimitives_.find(key);
    if (known != dracoPrimitives_.end()) return known->second;
    const tool::TriangleMesh& mesh = *scene_.parts[part].drawn();
    if (unitNormalsPart_ != part) {
      unitNormals_ = HasUnitNormals(mesh) ? UnitNormals(mesh) : std::vector<float>{};
      texcoords_ = TexCoordsOf(mesh);
      unitNormalsPart_ = part;
    }
    std::optional<DracoStream> encoded = EncodeDraco(mesh, unitNormals_, texcoords_, first, count);
    Primitive primitive;
    if (!encoded) {
      // Stored plain, as lines and points are.
      const Vertices& vertices = VerticesOf(part);
      primitive.positions = vertices.positions;
      primitive.normals = vertices.normals;
      primitive.texcoords = vertices.texcoords;
      primitive.indices = Add(Data::kIndices, part, first, count);
      dracoPrimitives_.emplace(key, primitive);
      return primitive;
    }
    DracoStream& stream = *encoded;
    // A stream equal to an earlier one (an equal part's) is stored once.
    std::vector<Primitive>& same = dracoStreams_[StreamHash(stream.bytes)];
    for (const Primitive& earlier : same) {
      if (stored_[static_cast<std::size_t>(earlier.draco)].bytes == stream.bytes) {
        dracoPrimitives_.emplace(key, earlier);
        return earlier;
      }
    }
    primitive.draco = static_cast<int>(stored_.size());
    const auto add = [&](Data data, std::size_t elements) {
      Accessor accessor;
      accessor.data = data;
      accessor.part = part;
      accessor.count = elements;
      accessor.low = stream.low;
      accessor.high = stream.high;
      accessors_.push_back(accessor);
      return static_cast<int>(accessors_.size()) - 1;
    };
    primitive.positions = add(Data::kPositions, 3 * stream.points);
    if (stream.normalAttribute >= 0) primitive.normals = add(Data::kNormals, 3 * stream.points);
    for (std::size_t set : sets_) {
      primitive.texcoords.emplace_back(set, add(Data::kTexCoords, 2 * stream.points));
      accessors_.back().set = set;
    }
    primitive.indices = add(Data::kIndices, stream.indices);
    StoredView& stored = stored_.emplace_back();
    stored.bytes = std::move(stream.bytes);
    stored.positionAttribute = stream.positionAttribute;
    stored.normalAttribute = stream.normalAttribute;
    stored.texcoordAttributes = std::move(stream.texcoordAttributes);
    dracoPrimitives_.emplace(key, primitive);
    same.push_back(primitive);
    return primitive;
  }

  template <typename Emit>
  void ProduceStored(Emit&& emit) const {
    static constexpr unsigned char kZeros[4] = {};
    for (const StoredView& view : stored_) {
      emit(view.bytes.data(), view.bytes.size());
      emit(kZeros, (4 - view.bytes.size() % 4) % 4);
    }
    ProduceImages(emit);
  }

  // The part's texture coordinates of each written set (zeros where the mesh has no
  // such set), as the plain views hold them.
  std::vector<std::vector<float>> TexCoordsOf(const tool::TriangleMesh& mesh) const {
    std::vector<std::vector<float>> texcoords;
    for (std::size_t set : sets_) {
      texcoords.push_back(set < mesh.texcoords.size()
                              ? mesh.texcoords[set]
                              : std::vector<float>(mesh.positions.size() / 3 * 2, 0.0f));
    }
    return texcoords;
  }

  static void Put(unsigned char* at, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    format::EncodeFixed32(at, bits);
  }

  const Vertices& VerticesOf(std::size_t part) {
    Vertices& vertices = vertices_[part];
    if (vertices.positions < 0) {
      const tool::TriangleMesh& mesh = *scene_.parts[part].drawn();
      vertices.positions = Add(Data::kPositions, part, 0, mesh.positions.size());
      Accessor& positions = accessors_.back();
      positions.low.fill(std::numeric_limits<double>::infinity());
      positions.high.fill(-std::numeric_limits<double>::infinity());
      for (std::size_t i = 0; i < mesh.positions.size(); ++i) {
        positions.low[i % 3] = std::min(positions.low[i % 3], double{mesh.positions[i]});
        positions.high[i % 3] = std::max(positions.high[i % 3], double{mesh.positions[i]});
      }
      if (HasUnitNormals(mesh)) {
        vertices.normals = Add(Data::kNormals, part, 0, mesh.normals.size());
      }
      for (std::size_t set : sets_) {
        vertices.texcoords.emplace_back(
            set, Add(Data::kTexCoords, part, 0, mesh.positions.size() / 3 * 2));
        accessors_.back().set = set;
      }
    }
    return vertices;
  }

  int Add(Data data, std::size_t part, std::size_t first, std::size_t count) {
    Accessor accessor;
    accessor.data = data;
    accessor.part = part;
    accessor.first = first;
    accessor.count = count;
    accessor.byteOffset = bufferLength_;
    accessor.view = static_cast<int>(accessors_.size());
    bufferLength_ += std::uint64_t{count} * sizeof(std::uint32_t);
    if (compression_ == GltfCompression::kDraco) {
      // Draco holds triangles only: the vertices and indices of lines and points are
      // stored plain, in views of their own.
      accessor.view = static_cast<int>(stored_.size());
      StoredView& stored = stored_.emplace_back();
      ProduceAccessor(accessor, [&stored](const unsigned char* bytes, std::size_t size) {
        stored.bytes.insert(stored.bytes.end(), bytes, bytes + size);
      });
    }
    accessors_.push_back(accessor);
    return static_cast<int>(accessors_.size()) - 1;
  }

  // The glTF material of a source material, else of the part's own, else the part's
  // palette colour.
  int MaterialFor(std::size_t part, std::optional<std::size_t> material) {
    if (!material) material = scene_.parts[part].material;
    int& made = material ? sourceMaterials_[*material] : paletteMaterials_[part];
    if (made < 0) {
      Material planned;
      planned.palette = !material;
      planned.index = material ? *material : part;
      if (material) {
        const auto slots = MaterialSlots(scene_.materials[*material]);
        for (std::size_t k = 0; k < slots.size(); ++k) {
          if (slots[k] != nullptr) planned.textures[k] = TextureFor(*slots[k]);
        }
      }
      materials_.push_back(planned);
      made = static_cast<int>(materials_.size()) - 1;
    }
    return made;
  }

  // The written texture for a slot, made on first use with its image and sampler;
  // -1 when the scene cannot carry it: a texture or image out of range, an image the
  // source does not hold.
  int TextureFor(const tool::TextureSlot& slot) {
    if (!Carried(scene_, slot)) return -1;
    int& made = textureOf_[slot.texture];
    if (made >= 0) return made;
    const tool::SurfaceTexture& source = scene_.textures[slot.texture];
    int& image = imageOf_[*source.image];
    if (image < 0) {
      images_.push_back(Image{*source.image, 0});
      image = static_cast<int>(images_.size()) - 1;
    }
    Texture texture{static_cast<std::size_t>(image), -1};
    if (source.sampler && *source.sampler < scene_.samplers.size()) {
      int& sampler = samplerOf_[*source.sampler];
      if (sampler < 0) {
        samplers_.push_back(*source.sampler);
        sampler = static_cast<int>(samplers_.size()) - 1;
      }
      texture.sampler = sampler;
    }
    textures_.push_back(texture);
    made = static_cast<int>(textures_.size()) - 1;
    return made;
  }

  const ExportScene& scene_;
  const GltfCompression compression_;
  std::vector<Accessor> accessors_;
  std::vector<StoredView> stored_;                                   // by view, when compressed
  std::uint64_t fallbackLength_ = 0;                                 // meshopt
  std::map<std::array<std::size_t, 3>, Primitive> dracoPrimitives_;  // part, first, count
  std::unordered_map<std::uint64_t, std::vector<Primitive>> dracoStreams_;  // by hash of bytes
  std::vector<float> unitNormals_;             // of part unitNormalsPart_, for its Draco streams
  std::vector<std::vector<float>> texcoords_;  // of part unitNormalsPart_, by written set
  std::size_t unitNormalsPart_ = std::numeric_limits<std::size_t>::max();
  std::vector<Mesh> meshList_;
  std::vector<Material> materials_;
  std::uint64_t bufferLength_ = 0;
  std::vector<Vertices> vertices_;     // by part
  std::vector<int> sourceMaterials_;   // by source material; -1: not made yet
  std::vector<int> paletteMaterials_;  // by part; -1: not made yet
  std::map<std::pair<std::size_t, std::optional<std::size_t>>, int> meshes_;
  std::vector<std::size_t> sets_;  // the texture coordinate sets written, ascending
  std::vector<Texture> textures_;
  std::vector<Image> images_;
  std::vector<std::size_t> samplers_;
  std::vector<int> textureOf_;  // by source texture; -1: not made yet
  std::vector<int> imageOf_;    // by source image
  std::vector<int> samplerOf_;  // by source sampler
};

// What a glTF reader takes for a factor it is not given: written only where a
// factor differs from it by more than rounding.
bool IsDefault(double value, double fallback) { return std::fabs(value - fallback) < 1e-12; }

// A texture reference: the written texture `index`, its set, its scale or strength
// under `scaleKey` (null: none) and its transform.
void WriteTextureInfo(JsonWriter& json, const tool::TextureSlot& slot, int index,
                      const char* scaleKey) {
  json.BeginObject();
  if (slot.transformed) {
    json.Key("extensions");
    json.BeginObject();
    json.Key("KHR_texture_transform");
    json.BeginObject();
    const auto pair = [&json](const char* key, const std::array<double, 2>& value,
                              double fallback) {
      if (IsDefault(value[0], fallback) && IsDefault(value[1], fallback)) return;
      json.Key(key);
      json.BeginArray();
      json.Double(value[0]);
      json.Double(value[1]);
      json.EndArray();
    };
    pair("offset", slot.offset, 0.0);
    if (!IsDefault(slot.rotation, 0.0)) {
      json.Key("rotation");
      json.Double(slot.rotation);
    }
    pair("scale", slot.transformScale, 1.0);
    if (slot.transformTexCoord) {
      json.Key("texCoord");
      json.Int(static_cast<long long>(*slot.transformTexCoord));
    }
    json.EndObject();
    json.EndObject();
  }
  json.Key("index");
  json.Int(index);
  if (scaleKey != nullptr && !IsDefault(slot.scale, 1.0)) {
    json.Key(scaleKey);
    json.Double(slot.scale);
  }
  if (slot.texCoord != 0) {
    json.Key("texCoord");
    json.Int(static_cast<long long>(slot.texCoord));
  }
  json.EndObject();
}

// Whether a written material needs KHR_materials_emissive_strength.
bool HasEmissiveStrength(const tool::SurfaceMaterial& material) {
  return !IsDefault(material.emissiveStrength, 1.0) && std::isfinite(material.emissiveStrength) &&
         material.emissiveStrength >= 0;
}

void WriteMaterial(JsonWriter& json, const ExportScene& scene, const ScenePlan::Material& planned) {
  std::array<double, 4> colour;
  double metallic;
  double roughness;
  double cutoff = 0.5;
  const char* alphaMode = nullptr;  // null: opaque, glTF's default
  bool doubleSided = true;
  std::string name;
  if (planned.palette) {
    const std::array<double, 3> rgb = PartColour(planned.index);
    colour = {rgb[0], rgb[1], rgb[2], 1.0};
    metallic = 0.0;
    roughness = 0.6;
    name = PartName(scene.parts[planned.index]);
  } else {
    const tool::SurfaceMaterial& source = scene.materials[planned.index];
    const auto unit = [](double value) {
      return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
    };
    colour = {unit(source.baseColour[0]), unit(source.baseColour[1]), unit(source.baseColour[2]),
              unit(source.baseColour[3])};
    metallic = unit(source.metallic);
    roughness = unit(source.roughness);
    switch (source.alphaMode) {
      case tool::SurfaceMaterial::AlphaMode::kOpaque:
        break;
      case tool::SurfaceMaterial::AlphaMode::kMask:
        alphaMode = "MASK";
        cutoff = std::isfinite(source.alphaCutoff) ? std::max(source.alphaCutoff, 0.0) : 0.5;
        break;
      case tool::SurfaceMaterial::AlphaMode::kBlend:
        alphaMode = "BLEND";
        break;
    }
    doubleSided = source.doubleSided;
    // The source's name as it is; one that is no text escaped as node names are.
    name = IsPrintableText(source.name) ? source.name : EscapeText(source.name);
  }
  json.BeginObject();
  if (!IsDefault(cutoff, 0.5)) {
    json.Key("alphaCutoff");
    json.Double(cutoff);
  }
  if (alphaMode != nullptr) {
    json.Key("alphaMode");
    json.String(alphaMode);
  }
  if (doubleSided) {
    json.Key("doubleSided");
    json.Bool(true);
  }
  // The textures of the slots carried, in MaterialSlots order.
  const tool::SurfaceMaterial* source = planned.palette ? nullptr : &scene.materials[planned.index];
  const std::array<const tool::TextureSlot*, 5> slots =
      source != nullptr ? MaterialSlots(*source) : std::array<const tool::TextureSlot*, 5>{};
  const auto texture = [&](std::size_t k, const char* key, const char* scaleKey) {
    if (slots[k] == nullptr || planned.textures[k] < 0) return;
    json.Key(key);
    WriteTextureInfo(json, *slots[k], planned.textures[k], scaleKey);
  };
  if (source != nullptr) {
    const auto unit = [](double value) {
      return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0;
    };
    const std::array<double, 3> emissive = {unit(source->emissive[0]), unit(source->emissive[1]),
                                            unit(source->emissive[2])};
    if (std::any_of(emissive.begin(), emissive.end(),
                    [](double value) { return !IsDefault(value, 0.0); })) {
      json.Key("emissiveFactor");
      json.BeginArray();
      for (double value : emissive) json.Double(value);
      json.EndArray();
    }
    texture(4, "emissiveTexture", nullptr);
    if (HasEmissiveStrength(*source)) {
      json.Key("extensions");
      json.BeginObject();
      json.Key("KHR_materials_emissive_strength");
      json.BeginObject();
      json.Key("emissiveStrength");
      json.Double(source->emissiveStrength);
      json.EndObject();
      json.EndObject();
    }
  }
  if (planned.palette) {
    json.Key("extras");
    json.BeginObject();
    json.Key("palette");
    json.Bool(true);
    json.EndObject();
  }
  if (!name.empty()) {
    json.Key("name");
    json.String(name);
  }
  texture(2, "normalTexture", "scale");
  texture(3, "occlusionTexture", "strength");
  const bool plainColour =
      std::all_of(colour.begin(), colour.end(), [](double value) { return IsDefault(value, 1.0); });
  const bool pbrTextures = (slots[0] != nullptr && planned.textures[0] >= 0) ||
                           (slots[1] != nullptr && planned.textures[1] >= 0);
  if (!plainColour || !IsDefault(metallic, 1.0) || !IsDefault(roughness, 1.0) || pbrTextures) {
    json.Key("pbrMetallicRoughness");
    json.BeginObject();
    if (!plainColour) {
      json.Key("baseColorFactor");
      json.BeginArray();
      for (double value : colour) json.Double(value);
      json.EndArray();
    }
    texture(0, "baseColorTexture", nullptr);
    if (!IsDefault(metallic, 1.0)) {
      json.Key("metallicFactor");
      json.Double(metallic);
    }
    texture(1, "metallicRoughnessTexture", nullptr);
    if (!IsDefault(roughness, 1.0)) {
      json.Key("roughnessFactor");
      json.Double(roughness);
    }
    json.EndObject();
  }
  json.EndObject();
}

// The extensions the written materials use.
std::vector<const char*> MaterialExtensions(const ExportScene& scene, const ScenePlan& plan) {
  bool strength = false;
  bool transform = false;
  for (const ScenePlan::Material& material : plan.materials()) {
    if (material.palette) continue;
    const tool::SurfaceMaterial& source = scene.materials[material.index];
    strength = strength || HasEmissiveStrength(source);
    const auto slots = MaterialSlots(source);
    for (std::size_t k = 0; k < slots.size(); ++k) {
      transform =
          transform || (slots[k] != nullptr && material.textures[k] >= 0 && slots[k]->transformed);
    }
  }
  std::vector<const char*> names;
  if (strength) names.push_back("KHR_materials_emissive_strength");
  if (transform) names.push_back("KHR_texture_transform");
  return names;
}

// `key` and its array of names; nothing when there are none.
void WriteNames(JsonWriter& json, const char* key, const std::vector<const char*>& names) {
  if (names.empty()) return;
  json.Key(key);
  json.BeginArray();
  for (const char* name : names) json.String(name);
  json.EndArray();
}

// The extensions the written materials use (a compressed file names them with its
// codec's), then the images, each in its view.
void WriteImages(JsonWriter& json, const ExportScene& scene, const ScenePlan& plan) {
  if (plan.compression() == GltfCompression::kNone) {
    WriteNames(json, "extensionsUsed", MaterialExtensions(scene, plan));
  }
  if (plan.images().empty()) return;
  json.Key("images");
  json.BeginArray();
  for (std::size_t i = 0; i < plan.images().size(); ++i) {
    const tool::TextureImage& image = (*scene.images)[plan.images()[i].source];
    json.BeginObject();
    json.Key("bufferView");
    json.Int(static_cast<long long>(plan.firstImageView() + i));
    json.Key("mimeType");
    json.String(image.mimeType);
    if (!image.name.empty()) {
      json.Key("name");
      json.String(IsPrintableText(image.name) ? image.name : EscapeText(image.name));
    }
    json.EndObject();
  }
  json.EndArray();
}

void WriteSamplers(JsonWriter& json, const ExportScene& scene, const ScenePlan& plan) {
  if (plan.samplers().empty()) return;
  json.Key("samplers");
  json.BeginArray();
  for (std::size_t index : plan.samplers()) {
    const tool::TextureSampler& sampler = scene.samplers[index];
    json.BeginObject();
    const std::pair<const char*, int> codes[] = {{"magFilter", sampler.magFilter},
                                                 {"minFilter", sampler.minFilter},
                                                 {"wrapS", sampler.wrapS},
                                                 {"wrapT", sampler.wrapT}};
    for (const auto& [key, code] : codes) {
      if (code < 0 || (key[0] == 'w' && code == kRepeat)) continue;
      json.Key(key);
      json.Int(code);
    }
    json.EndObject();
  }
  json.EndArray();
}

void WriteTextures(JsonWriter& json, const ScenePlan& plan) {
  if (plan.textures().empty()) return;
  json.Key("textures");
  json.BeginArray();
  for (const ScenePlan::Texture& texture : plan.textures()) {
    json.BeginObject();
    if (texture.sampler >= 0) {
      json.Key("sampler");
      json.Int(texture.sampler);
    }
    json.Key("source");
    json.Int(static_cast<long long>(texture.image));
    json.EndObject();
  }
  json.EndArray();
}

void WriteAccessors(JsonWriter& json, const ScenePlan& plan) {
  json.Key("accessors");
  json.BeginArray();
  for (std::size_t i = 0; i < plan.accessors().size(); ++i) {
    const ScenePlan::Accessor& accessor = plan.accessors()[i];
    const bool indices = ScenePlan::IsIndices(accessor.data);
    // meshopt's normals are octahedral bytes, read as normalized (KHR_mesh_quantization).
    const bool byteNormals = accessor.data == ScenePlan::Data::kNormals &&
                             plan.compression() == GltfCompression::kMeshopt;
    json.BeginObject();
    if (accessor.view >= 0) {
      json.Key("bufferView");
      json.Int(accessor.view);
    }
    if (accessor.viewOffset > 0) {
      json.Key("byteOffset");
      json.Int(static_cast<long long>(accessor.viewOffset));
    }
    json.Key("componentType");
    json.Int(indices ? kUnsignedInt : byteNormals ? kByte : kFloat);
    const bool pairs = accessor.data == ScenePlan::Data::kTexCoords;
    json.Key("count");
    json.Int(static_cast<long long>(indices ? accessor.count
                                    : pairs ? accessor.count / 2
                                            : accessor.count / 3));
    if (accessor.data == ScenePlan::Data::kPositions) {
      json.Key("max");
      json.BeginArray();
      for (double value : accessor.high) json.Double(value);
      json.EndArray();
      json.Key("min");
      json.BeginArray();
      for (double value : accessor.low) json.Double(value);
      json.EndArray();
    }
    if (byteNormals) {
      json.Key("normalized");
      json.Bool(true);
    }
    json.Key("type");
    json.String(indices ? "SCALAR" : pairs ? "VEC2" : "VEC3");
    json.EndObject();
  }
  json.EndArray();
}

// The views of a meshopt file: each the decoded view in the fallback buffer (1),
// its extension the compressed bytes in buffer 0.
void WriteMeshoptViews(JsonWriter& json, const ScenePlan& plan) {
  for (const ScenePlan::StoredView& stored : plan.storedViews()) {
    const bool indices =
        stored.kind == MeshoptKind::kTriangles || stored.kind == MeshoptKind::kIndices;
    json.BeginObject();
    json.Key("buffer");
    json.Int(1);
    json.Key("byteLength");
    json.Int(static_cast<long long>(stored.count * stored.stride));
    if (stored.fallbackOffset > 0) {
      json.Key("byteOffset");
      json.Int(static_cast<long long>(stored.fallbackOffset));
    }
    if (!indices) {
      json.Key("byteStride");
      json.Int(static_cast<long long>(stored.stride));
    }
    json.Key("extensions");
    json.BeginObject();
    json.Key("EXT_meshopt_compression");
    json.BeginObject();
    json.Key("buffer");
    json.Int(0);
    json.Key("byteLength");
    json.Int(static_cast<long long>(stored.bytes.size()));
    json.Key("byteOffset");
    json.Int(static_cast<long long>(stored.byteOffset));
    json.Key("byteStride");
    json.Int(static_cast<long long>(stored.stride));
    json.Key("count");
    json.Int(static_cast<long long>(stored.count));
    if (!indices) {
      json.Key("filter");
      json.String(stored.kind == MeshoptKind::kNormals ? "OCTAHEDRAL" : "EXPONENTIAL");
    }
    json.Key("mode");
    json.String(stored.kind == MeshoptKind::kTriangles ? "TRIANGLES"
                : indices                              ? "INDICES"
                                                       : "ATTRIBUTES");
    json.EndObject();
    json.EndObject();
    json.Key("target");
    json.Int(indices ? kElementArrayBuffer : kArrayBuffer);
    json.EndObject();
  }
}

// The views of a Draco file: one a stream.
void WriteDracoViews(JsonWriter& json, const ScenePlan& plan) {
  for (const ScenePlan::StoredView& stored : plan.storedViews()) {
    json.BeginObject();
    json.Key("buffer");
    json.Int(0);
    json.Key("byteLength");
    json.Int(static_cast<long long>(stored.bytes.size()));
    if (stored.byteOffset > 0) {
      json.Key("byteOffset");
      json.Int(static_cast<long long>(stored.byteOffset));
    }
    json.EndObject();
  }
}

// The extensions a compressed file uses: its codec's, required (without them a
// reader finds no vertices), and its materials'.
void WriteCompressionExtensions(JsonWriter& json, const ExportScene& scene, const ScenePlan& plan) {
  if (plan.compression() == GltfCompression::kNone) return;
  std::vector<const char*> names;
  if (plan.compression() == GltfCompression::kDraco) names.push_back("KHR_draco_mesh_compression");
  if (plan.compression() == GltfCompression::kMeshopt) {
    names.push_back("EXT_meshopt_compression");
    const bool normals = std::any_of(
        plan.accessors().begin(), plan.accessors().end(),
        [](const ScenePlan::Accessor& a) { return a.data == ScenePlan::Data::kNormals; });
    if (normals) names.push_back("KHR_mesh_quantization");
  }
  if (plan.accessors().empty()) names.clear();
  std::vector<const char*> used = names;
  for (const char* name : MaterialExtensions(scene, plan)) used.push_back(name);
  std::sort(used.begin(), used.end(),
            [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
  WriteNames(json, "extensionsRequired", names);
  WriteNames(json, "extensionsUsed", used);
}

void WriteBufferViews(JsonWriter& json, const ExportScene& scene, const ScenePlan& plan) {
  json.Key("bufferViews");
  json.BeginArray();
  if (plan.compression() == GltfCompression::kMeshopt) WriteMeshoptViews(json, plan);
  if (plan.compression() == GltfCompression::kDraco) WriteDracoViews(json, plan);
  // The plain views, one an accessor (a compressed file's are written above).
  const std::size_t plain =
      plan.compression() == GltfCompression::kNone ? plan.accessors().size() : 0;
  for (std::size_t i = 0; i < plain; ++i) {
    const ScenePlan::Accessor& accessor = plan.accessors()[i];
    json.BeginObject();
    json.Key("buffer");
    json.Int(0);
    json.Key("byteLength");
    json.Int(static_cast<long long>(accessor.count * sizeof(std::uint32_t)));
    if (accessor.byteOffset > 0) {
      json.Key("byteOffset");
      json.Int(static_cast<long long>(accessor.byteOffset));
    }
    json.Key("target");
    json.Int(ScenePlan::IsIndices(accessor.data) ? kElementArrayBuffer : kArrayBuffer);
    json.EndObject();
  }
  for (const ScenePlan::Image& image : plan.images()) {
    json.BeginObject();
    json.Key("buffer");
    json.Int(0);
    json.Key("byteLength");
    json.Int(static_cast<long long>((*scene.images)[image.source].bytes.size()));
    json.Key("byteOffset");
    json.Int(static_cast<long long>(image.byteOffset));
    json.EndObject();
  }
  json.EndArray();
}

void WriteDracoExtension(JsonWriter& json, const ScenePlan& plan,
                         const ScenePlan::Primitive& primitive) {
  const ScenePlan::StoredView& stored =
      plan.storedViews()[static_cast<std::size_t>(primitive.draco)];
  json.Key("extensions");
  json.BeginObject();
  json.Key("KHR_draco_mesh_compression");
  json.BeginObject();
  json.Key("attributes");
  json.BeginObject();
  if (stored.normalAttribute >= 0) {
    json.Key("NORMAL");
    json.Int(stored.normalAttribute);
  }
  json.Key("POSITION");
  json.Int(stored.positionAttribute);
  for (std::size_t k = 0; k < primitive.texcoords.size(); ++k) {
    json.Key("TEXCOORD_" + std::to_string(primitive.texcoords[k].first));
    json.Int(stored.texcoordAttributes[k]);
  }
  json.EndObject();
  json.Key("bufferView");
  json.Int(primitive.draco);
  json.EndObject();
  json.EndObject();
}

void WriteMeshes(JsonWriter& json, const ExportScene& scene, const ScenePlan& plan) {
  json.Key("meshes");
  json.BeginArray();
  for (const ScenePlan::Mesh& mesh : plan.meshes()) {
    json.BeginObject();
    if (std::string name = PartName(scene.parts[mesh.part]); !name.empty()) {
      json.Key("name");
      json.String(name);
    }
    json.Key("primitives");
    json.BeginArray();
    for (const ScenePlan::Primitive& primitive : mesh.primitives) {
      json.BeginObject();
      json.Key("attributes");
      json.BeginObject();
      if (primitive.normals >= 0) {
        json.Key("NORMAL");
        json.Int(primitive.normals);
      }
      json.Key("POSITION");
      json.Int(primitive.positions);
      for (const auto& [set, accessor] : primitive.texcoords) {
        json.Key("TEXCOORD_" + std::to_string(set));
        json.Int(accessor);
      }
      json.EndObject();
      if (primitive.draco >= 0) WriteDracoExtension(json, plan, primitive);
      json.Key("indices");
      json.Int(primitive.indices);
      json.Key("material");
      json.Int(primitive.material);
      json.Key("mode");
      json.Int(primitive.mode);
      json.EndObject();
    }
    json.EndArray();
    json.EndObject();
  }
  json.EndArray();
}

// The node's object: its children, extras, matrix, mesh and name.
void WriteNode(JsonWriter& json, const ExportScene& scene, const SceneNode& node,
               const Placement& local, int mesh) {
  json.BeginObject();
  if (!node.children.empty()) {
    json.Key("children");
    json.BeginArray();
    for (std::size_t child : node.children) json.Int(static_cast<long long>(child));
    json.EndArray();
  }
  json.Key("extras");
  json.BeginObject();
  const SceneEntry* entry = node.entry ? &scene.entries[*node.entry] : nullptr;
  const ScenePart* part = entry != nullptr ? &scene.parts[entry->part] : nullptr;
  if (part != nullptr) PutBytes(json, "documentIdentifier", part->identifier);
  json.Key("nodeNumber");
  json.Int(node.number);
  if (entry != nullptr) {
    json.Key("nodeNumbers");
    json.BeginArray();
    for (std::int32_t number : entry->node_numbers) json.Int(number);
    json.EndArray();
    PutBytes(json, "tag", part->tag);
  }
  json.EndObject();
  if (local != kIdentityPlacement) {
    json.Key("matrix");
    json.BeginArray();
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 3; ++i) json.Double(local[3 * j + i]);
      json.Double(j == 3 ? 1.0 : 0.0);
    }
    json.EndArray();
  }
  if (mesh >= 0) {
    json.Key("mesh");
    json.Int(mesh);
  }
  if (!node.name.empty()) {
    json.Key("name");
    json.String(node.name);
  }
  json.EndObject();
}

// The scene checked and laid out: every node's mesh, and what the meshes need. The
// nodes' matrices are not kept: placing the nodes again costs less than holding a
// matrix per node.
struct SceneLayout {
  SceneLayout(const ExportScene& scene, GltfCompression compression) : plan(scene, compression) {}

  std::vector<int> meshes;  // by node; -1: none
  ScenePlan plan;
};

std::optional<DrawingError> LayOut(const ExportScene& scene, SceneLayout& layout) {
  NodePlacer placer(scene);
  layout.meshes.assign(scene.nodes.size(), -1);
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    Placement local;
    if (std::string fault = placer.Place(i, local); !fault.empty()) return DrawingError{fault};
    const SceneNode& node = scene.nodes[i];
    if (!node.entry) continue;
    const SceneEntry& entry = scene.entries[*node.entry];
    if (scene.parts[entry.part].drawn() != nullptr) layout.meshes[i] = layout.plan.MeshFor(entry);
  }
  layout.plan.PlaceImages();
  return std::nullopt;
}

// The buffer a reader without meshopt's decoder would read: no bytes, only its length.
void WriteFallbackBuffer(JsonWriter& json, const ScenePlan& plan) {
  json.BeginObject();
  json.Key("byteLength");
  json.Int(static_cast<long long>(plan.fallbackLength()));
  json.Key("extensions");
  json.BeginObject();
  json.Key("EXT_meshopt_compression");
  json.BeginObject();
  json.Key("fallback");
  json.Bool(true);
  json.EndObject();
  json.EndObject();
  json.EndObject();
}

// The whole JSON text; `container` says whether the buffer is embedded in it. Without
// `withNodes`, the nodes array is left empty (NodesBound measures it).
void WriteJson(JsonWriter& json, const ExportScene& scene, const SceneLayout& layout,
               GltfContainer container, bool withNodes = true) {
  const ScenePlan& plan = layout.plan;
  json.BeginObject();
  if (!plan.accessors().empty()) WriteAccessors(json, plan);

  json.Key("asset");
  json.BeginObject();
  if (!scene.sourceFile.empty() || !scene.lengthUnit.empty() || scene.metresPerUnit > 0) {
    json.Key("extras");
    json.BeginObject();
    if (!scene.lengthUnit.empty()) PutBytes(json, "lengthUnit", scene.lengthUnit);
    if (scene.metresPerUnit > 0) {
      json.Key("metresPerUnit");
      json.Double(scene.metresPerUnit);
    }
    if (!scene.sourceFile.empty()) PutBytes(json, "source", scene.sourceFile);
    if (scene.metresPerUnit > 0) {
      json.Key("upAxis");
      json.String(scene.up == tool::UpAxis::kZ ? "z" : "y");
    }
    json.EndObject();
  }
  json.Key("generator");
  json.String(kGenerator);
  json.Key("version");
  json.String("2.0");
  json.EndObject();

  if (plan.bufferLength() > 0) {
    WriteBufferViews(json, scene, plan);
    json.Key("buffers");
    json.BeginArray();
    json.BeginObject();
    json.Key("byteLength");
    json.Int(static_cast<long long>(plan.bufferLength()));
    if (container == GltfContainer::kText) {
      json.Key("uri");
      json.Base64String("data:application/octet-stream;base64,",
                        [&plan](auto&& emit) { plan.ProduceBuffer(emit); });
    }
    json.EndObject();
    if (plan.compression() == GltfCompression::kMeshopt) WriteFallbackBuffer(json, plan);
    json.EndArray();
  }
  WriteCompressionExtensions(json, scene, plan);

  WriteImages(json, scene, plan);
  if (!plan.materials().empty()) {
    json.Key("materials");
    json.BeginArray();
    for (const ScenePlan::Material& material : plan.materials()) {
      WriteMaterial(json, scene, material);
    }
    json.EndArray();
  }
  if (!plan.meshes().empty()) WriteMeshes(json, scene, plan);

  json.Key("nodes");
  json.BeginArray();
  NodePlacer placer(scene);
  for (std::size_t i = 0; withNodes && i < scene.nodes.size(); ++i) {
    Placement local;
    placer.Place(i, local);  // LayOut found every node placeable
    WriteNode(json, scene, scene.nodes[i], local, layout.meshes[i]);
  }
  if (withNodes && scene.nodes.empty()) {  // a scene holds at least one node
    json.BeginObject();
    json.Key("name");
    json.String("export");
    json.EndObject();
  }
  json.EndArray();

  WriteSamplers(json, scene, plan);
  json.Key("scene");
  json.Int(0);
  json.Key("scenes");
  json.BeginArray();
  json.BeginObject();
  json.Key("nodes");
  json.BeginArray();
  json.Int(0);
  json.EndArray();
  json.EndObject();
  json.EndArray();
  WriteTextures(json, plan);
  json.EndObject();
}

// At least the length of the nodes' text WriteJson writes (with the commas between
// them), from their sizes alone: every character of a string escaped at its longest,
// every number at its longest, every optional member there.
std::uint64_t NodesBound(const ExportScene& scene) {
  constexpr std::uint64_t kString = 6;   // "\u00XX" for one byte; hex digits take 2
  constexpr std::uint64_t kInt = 21;     // a 64-bit integer and its comma
  constexpr std::uint64_t kDouble = 33;  // the shortest form and its comma
  // The keys, brackets and separators of a node with every member, its matrix and
  // its mesh, and the node of an empty scene.
  constexpr std::uint64_t kFixed = 192 + 16 * kDouble + 2 * kInt;
  std::uint64_t bound = kFixed;
  for (const SceneNode& node : scene.nodes) {
    bound += kFixed + kString * node.name.size() + kInt * node.children.size();
    if (!node.entry) continue;
    const SceneEntry& entry = scene.entries[*node.entry];
    const ScenePart& part = scene.parts[entry.part];
    bound +=
        kInt * entry.node_numbers.size() + kString * (part.identifier.size() + part.tag.size());
  }
  return bound;
}

void PutWord(std::ostream& out, std::uint32_t word) {
  unsigned char bytes[4];
  format::EncodeFixed32(bytes, word);
  out.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// The container's header and the JSON chunk's, for a JSON text of `jsonChunk` bytes
// (padding included) in a file of `total`.
void PutGlbHeaders(std::ostream& out, std::uint64_t total, std::uint64_t jsonChunk) {
  PutWord(out, kGlbMagic);
  PutWord(out, kGlbVersion);
  PutWord(out, static_cast<std::uint32_t>(total));
  PutWord(out, static_cast<std::uint32_t>(jsonChunk));
  PutWord(out, kJsonChunk);
}

}  // namespace

Expected<std::monostate, DrawingError> WriteGltfScene(std::ostream& out, const ExportScene& scene,
                                                      GltfContainer container,
                                                      GltfCompression compression,
                                                      GlbRewind rewind) {
  if (!scene.treeFault.empty()) return DrawingError{scene.treeFault};
  SceneLayout layout(scene, compression);
  if (auto fault = LayOut(scene, layout)) return *fault;
  layout.plan.Compress();

  if (container == GltfContainer::kText) {
    JsonWriter json(&out, /*indented=*/true);
    WriteJson(json, scene, layout, container);
    json.EndLine();
    json.Finish();
    return std::monostate{};
  }

  // The container states its length and the JSON chunk's before the JSON. A stream
  // that can go back gets them last, the text made once, once its bound shows that
  // the file fits; any other has the text made once to be measured, then again.
  const std::uint64_t binLength = layout.plan.bufferLength();  // whole 32-bit elements
  const auto totalOf = [binLength](std::uint64_t jsonLength) {
    return kGlbHeaderSize + kChunkHeaderSize + jsonLength + (4 - jsonLength % 4) % 4 +
           (binLength > 0 ? kChunkHeaderSize + binLength : 0);
  };
  constexpr std::uint64_t kMaxTotal = std::numeric_limits<std::uint32_t>::max();
  std::ostream::pos_type start(-1);
  if (rewind == GlbRewind::kAllowed) {
    JsonWriter counter(nullptr, /*indented=*/false);
    WriteJson(counter, scene, layout, container, /*withNodes=*/false);
    if (totalOf(counter.Finish() + NodesBound(scene)) <= kMaxTotal) start = out.tellp();
  }
  const bool patched = start != std::ostream::pos_type(-1);
  std::uint64_t jsonLength = 0;
  if (!patched) {
    JsonWriter counter(nullptr, /*indented=*/false);
    WriteJson(counter, scene, layout, container);
    jsonLength = counter.Finish();
    if (totalOf(jsonLength) > kMaxTotal) {
      return DrawingError{"the scene needs " + std::to_string(totalOf(jsonLength)) +
                          " bytes, more than a .glb file can hold (4 GiB); write .gltf instead"};
    }
  }
  const auto jsonChunkOf = [](std::uint64_t length) { return length + (4 - length % 4) % 4; };
  PutGlbHeaders(out, totalOf(jsonLength), jsonChunkOf(jsonLength));
  JsonWriter json(&out, /*indented=*/false);
  WriteJson(json, scene, layout, container);
  const std::uint64_t written = json.Finish();
  out.write("   ", static_cast<std::streamsize>(jsonChunkOf(written) - written));
  if (binLength > 0) {
    PutWord(out, static_cast<std::uint32_t>(binLength));
    PutWord(out, kBinChunk);
    layout.plan.ProduceBuffer([&out](const unsigned char* bytes, std::size_t size) {
      out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    });
  }
  if (patched && out) {
    const std::ostream::pos_type end = out.tellp();
    // A stream that cannot go back after all has failed to write the file.
    if (end == std::ostream::pos_type(-1) || !out.seekp(start)) {
      out.setstate(std::ios::badbit);
      return std::monostate{};
    }
    PutGlbHeaders(out, totalOf(written), jsonChunkOf(written));
    if (!out.seekp(end)) out.setstate(std::ios::badbit);
  }
  return std::monostate{};
}

Expected<std::string, DrawingError> WriteGltfScene(const ExportScene& scene,
                                                   GltfContainer container,
                                                   GltfCompression compression) {
  std::ostringstream out;
  auto written = WriteGltfScene(out, scene, container, compression, GlbRewind::kAllowed);
  if (!written) return written.error();
  // A string stream fails only when it cannot grow, and the scene is then cut short.
  if (!out) throw std::bad_alloc();
  return out.str();
}

}  // namespace zot::writers
