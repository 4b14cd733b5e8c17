/*
 * Turns one mesh of a loaded glTF model into flat vertex arrays, 32-bit indices and material runs,
 * checking the file's numbers before they are used to reach into a buffer. ReadGltfMesh walks the
 * primitives and loads each into local vectors, either from a Draco stream or through accessors.
 * Accessors pass CheckDeclared and then CheckAccessor, and the element readers rely on the
 * resulting AccessorView without bounds checks of their own. A primitive is appended to the mesh
 * after its checks, with its indices shifted past the vertices already there. Faults leave through
 * Fail with a JSON pointer, so a faulty primitive adds nothing, though earlier ones may already be
 * in the mesh.
 */
#include "GltfMeshes.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GltfDraco.h"
#include "GltfFault.h"
#include "GltfSchema.h"

namespace zot::tool {
namespace {

using gltf::Fail;

// Bytes of one component, 0 for a type not listed. The types CheckDeclared lets through all have a
// size here, which keeps CheckAccessor's element size, and so its divisor, above zero.
std::size_t ComponentSize(int componentType) {
  switch (componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return 1;
    case TINYGLTF_COMPONENT_TYPE_SHORT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
      return 2;
    case TINYGLTF_COMPONENT_TYPE_INT:
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
    case TINYGLTF_COMPONENT_TYPE_FLOAT:
      return 4;
    default:
      return 0;
  }
}

// The elements of a checked accessor: `count` elements `stride` bytes apart.
struct AccessorView {
  // First byte of element 0, inside a buffer the model owns; the view is good only while that
  // buffer is neither changed nor freed.
  const unsigned char* data = nullptr;
  // In bytes and at least the element size, so interleaved attributes are stepped over correctly.
  std::size_t stride = 0;
  std::size_t count = 0;
  // The TINYGLTF_COMPONENT_TYPE constant by which ComponentAt and IndexAt choose how to decode the
  // bytes.
  int componentType = 0;
  // Matters to ComponentAt for integer components; IndexAt does not look at it.
  bool normalized = false;
};

// What an accessor is read for. It decides the shape (three components for Position and Normal,
// two for TexCoord, one for Indices) and the component types accepted, so a new value needs a case
// in CheckDeclared and in CheckAccessor's element size.
enum class Usage { Position, Normal, TexCoord, Indices };

// The texture coordinate sets read: TEXCOORD_0 to TEXCOORD_7; glTF viewers read two.
constexpr std::size_t kMaxTexCoordSets = 8;

// Serves the fault messages; TexCoord gives the name without its set number.
const char* UsageName(Usage usage) {
  switch (usage) {
    case Usage::Position:
      return "POSITION";
    case Usage::Normal:
      return "NORMAL";
    case Usage::TexCoord:
      return "TEXCOORD";
    default:
      return "indices";
  }
}

// Checks accessor `index` for `usage`: in range, of the type and component type the
// usage needs.
const tinygltf::Accessor& CheckDeclared(const tinygltf::Model& model, int index, Usage usage,
                                        const std::string& from) {
  // Looks at the declaration alone, not at where the data lies, because a Draco-compressed
  // primitive takes its data from its own stream while its accessors still state type and count.
  const std::string what = std::string("the ") + UsageName(usage) + " accessor of " + from;
  // The sign is tested before the cast, since a negative index cast to size_t would become a huge
  // number. The fault is placed at the primitive, as there is no accessor to point at.
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    Fail(from, what + " is accessor " + std::to_string(index) + ", but the file has " +
                   std::to_string(model.accessors.size()));
  }
  const std::string pointer = "/accessors/" + std::to_string(index);
  const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
  // Everything but indices is a vector; `pair` singles out the two-component case and has to be
  // tested first below, since a texture coordinate is also a `vector`.
  const bool vector = usage != Usage::Indices;
  const bool pair = usage == Usage::TexCoord;
  if (accessor.type != (pair     ? TINYGLTF_TYPE_VEC2
                        : vector ? TINYGLTF_TYPE_VEC3
                                 : TINYGLTF_TYPE_SCALAR)) {
    Fail(pointer, "expected " + what + " to be of type " +
                      (pair     ? "VEC2"
                       : vector ? "VEC3"
                                : "SCALAR"));
  }
  const int type = accessor.componentType;
  // Besides floats, the quantized vectors that KHR_mesh_quantization allows: integer
  // positions, normalized or not, and normalized signed normals.
  const bool quantized =
      usage == Usage::Position || usage == Usage::TexCoord
          ? type == TINYGLTF_COMPONENT_TYPE_BYTE || type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                type == TINYGLTF_COMPONENT_TYPE_SHORT ||
                type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT
          : usage == Usage::Normal && accessor.normalized &&
                (type == TINYGLTF_COMPONENT_TYPE_BYTE || type == TINYGLTF_COMPONENT_TYPE_SHORT);
  // Indices have to be unsigned integers, so IndexAt can treat whatever is neither a byte nor a
  // short as 32-bit. For vectors, the sole type left beside the quantized ones is float, which
  // ComponentAt takes as its default.
  const bool typeOk = vector ? type == TINYGLTF_COMPONENT_TYPE_FLOAT || quantized
                             : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                   type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                                   type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  if (!typeOk) {
    const char* expected = usage != Usage::Normal && usage != Usage::Indices
                               ? "FLOAT (5126), or BYTE, UNSIGNED_BYTE, SHORT or UNSIGNED_SHORT"
                           : usage == Usage::Normal
                               ? "FLOAT (5126), or BYTE or SHORT normalized"
                               : "UNSIGNED_BYTE, UNSIGNED_SHORT or UNSIGNED_INT";
    Fail(pointer, "expected " + what + " to have the component type " + expected + ", found " +
                      std::to_string(type) + (accessor.normalized ? " normalized" : ""));
  }
  // A reference into model.accessors, not a copy, so the model has to outlive its use.
  return accessor;
}

}  // namespace

// Stands between two anonymous namespaces because the header declares it and it needs external
// linkage; CheckAccessor and the Draco path both get their bytes here.
std::pair<const unsigned char*, std::size_t> GltfViewBytes(const tinygltf::Model& model, int index,
                                                           const std::string& pointer) {
  if (index < 0 || static_cast<std::size_t>(index) >= model.bufferViews.size()) {
    Fail(pointer, "buffer view " + std::to_string(index) + " is out of range: the file has " +
                      std::to_string(model.bufferViews.size()));
  }
  const std::string viewPointer = "/bufferViews/" + std::to_string(index);
  const tinygltf::BufferView& view = model.bufferViews[static_cast<std::size_t>(index)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    Fail(viewPointer + "/buffer", "buffer " + std::to_string(view.buffer) +
                                      " is out of range: the file has " +
                                      std::to_string(model.buffers.size()));
  }
  const std::vector<unsigned char>& buffer =
      model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // The offset is tested first so that the subtraction cannot wrap, and offset + length is never
  // formed, as that sum could overflow. With a buffer of 100 bytes, an offset of 90 and a length
  // of 20, 20 > 10 fails.
  if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
    Fail(viewPointer, "the buffer view's " + std::to_string(view.byteLength) +
                          " bytes from offset " + std::to_string(view.byteOffset) +
                          " run past its buffer's " + std::to_string(buffer.size()) + " bytes");
  }
  return {buffer.data() + view.byteOffset, view.byteLength};
}

namespace {

// Checks accessor `index` for `usage` (type, component type, that every element lies
// inside its buffer view and the view inside its buffer) and gives its elements.
AccessorView CheckAccessor(const tinygltf::Model& model, int index, Usage usage,
                           const std::string& from) {
  const tinygltf::Accessor& accessor = CheckDeclared(model, index, usage, from);
  const std::string pointer = "/accessors/" + std::to_string(index);
  const std::string what = std::string("the ") + UsageName(usage) + " accessor of " + from;
  // Tested ahead of the view lookup to give the more telling message. A sparse accessor that also
  // has a buffer view must stop here too, or its base values would be read without the
  // replacements.
  if (accessor.sparse.isSparse || accessor.bufferView < 0) {
    Fail(pointer, what + " has no buffer view of its own (sparse data is not read, nor data " +
                      "compressed other than by a Draco extension of its primitive)");
  }
  const auto [data, length] = GltfViewBytes(model, accessor.bufferView, pointer + "/bufferView");
  const int type = accessor.componentType;
  const std::string viewPointer = "/bufferViews/" + std::to_string(accessor.bufferView);
  const tinygltf::BufferView& view =
      model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
  // Tightly packed size of one element: a float position takes 4 * 3 = 12 bytes, an UNSIGNED_SHORT
  // texture coordinate 2 * 2 = 4, an UNSIGNED_BYTE index 1.
  const std::size_t elementSize = ComponentSize(type) * (usage == Usage::TexCoord  ? 2
                                                         : usage != Usage::Indices ? 3
                                                                                   : 1);
  // A byteStride of 0 stands for tightly packed elements.
  const std::size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
  if (stride < elementSize) {
    Fail(viewPointer + "/byteStride", "a stride of " + std::to_string(stride) +
                                          " bytes is shorter than the " +
                                          std::to_string(elementSize) + "-byte element");
  }
  // The last element needs its own size but no padding after it. Three 12-byte elements 16 bytes
  // apart fit in 44 bytes: (44 - 0 - 12) / 16 = 2, and 3 - 1 is not more than 2. The earlier
  // conditions keep the subtractions from wrapping, dividing instead of multiplying keeps a huge
  // count from overflowing, and the test for zero protects count - 1.
  if (accessor.count > 0 &&
      (accessor.byteOffset > length || elementSize > length - accessor.byteOffset ||
       accessor.count - 1 > (length - accessor.byteOffset - elementSize) / stride)) {
    Fail(pointer, "its " + std::to_string(accessor.count) + " elements from offset " +
                      std::to_string(accessor.byteOffset) + " run past buffer view " +
                      std::to_string(accessor.bufferView) + "'s " + std::to_string(length) +
                      " bytes");
  }
  return AccessorView{data + accessor.byteOffset, stride, accessor.count, type,
                      accessor.normalized};
}

// Component `k` of element `at` as a float: a normalized integer mapped to [-1, 1]
// or [0, 1] as glTF maps it, another integer as it is.
float ComponentAt(const AccessorView& view, const unsigned char* at, std::size_t k) {
  // The argument serves to pick the type and thereby the width; its value is overwritten. Copying
  // with memcpy avoids a misaligned read, since the bytes may start at any address.
  const auto read = [&](auto value) {
    std::memcpy(&value, at + k * sizeof value, sizeof value);
    return value;
  };
  switch (view.componentType) {
    case TINYGLTF_COMPONENT_TYPE_BYTE: {
      const float v = read(std::int8_t{});
      // The signed range reaches one step further below zero than above: -128 / 127 is about
      // -1.008, so it is clamped to -1, and -127 gives -1 as well.
      return view.normalized ? std::max(v / 127.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE: {
      const float v = read(std::uint8_t{});
      return view.normalized ? v / 255.0f : v;
    }
    case TINYGLTF_COMPONENT_TYPE_SHORT: {
      const float v = read(std::int16_t{});
      // The same clamp for shorts, where -32768 / 32767 would fall just below -1.
      return view.normalized ? std::max(v / 32767.0f, -1.0f) : v;
    }
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      const float v = read(std::uint16_t{});
      return view.normalized ? v / 65535.0f : v;
    }
    default:
      // Float is what remains of the vector types CheckDeclared accepts; such values can be NaN or
      // infinite, which ReadVectors refuses.
      return read(float{});
  }
}

// The view's elements of `size` components each, appended to `out`.
void ReadVectors(const AccessorView& view, const std::string& pointer, std::vector<float>& out,
                 std::size_t size = 3) {
  // `out` is appended to, not cleared, and grows by count * size floats. On a fault it keeps the
  // elements read so far, so callers pass vectors they drop when the exception passes through.
  for (std::size_t i = 0; i < view.count; ++i) {
    const unsigned char* at = view.data + i * view.stride;
    for (std::size_t k = 0; k < size; ++k) {
      const float v = ComponentAt(view, at, k);
      if (!std::isfinite(v)) {
        Fail(pointer, "element " + std::to_string(i) + " holds a value that is not finite");
      }
      out.push_back(v);
    }
  }
}

// Index `i` widened to 32 bits. REQUIRES: i < view.count. Whether the value names an existing
// vertex is for the caller to check.
std::uint32_t IndexAt(const AccessorView& view, std::size_t i) {
  const unsigned char* at = view.data + i * view.stride;
  switch (view.componentType) {
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
      return *at;
    case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
      std::uint16_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
    default: {
      std::uint32_t v;
      std::memcpy(&v, at, sizeof v);
      return v;
    }
  }
}

// Appends the triangles of a primitive's vertex order `order` (indices into its own
// vertices, offset by `base`) in `mode`; points and lines give none.
void AppendTriangles(const std::vector<std::uint32_t>& order, int mode, std::uint32_t base,
                     std::vector<std::uint32_t>& out) {
  if (mode == TINYGLTF_MODE_TRIANGLES) {
    // Writing i + 2 < size rather than i < size - 2 matters for an empty order, where the
    // subtraction would wrap. Leftover vertices that make no full triangle are dropped here, but
    // ReadGltfMesh refuses such an order beforehand.
    for (std::size_t i = 0; i + 2 < order.size(); i += 3) {
      out.insert(out.end(), {base + order[i], base + order[i + 1], base + order[i + 2]});
    }
  } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
    for (std::size_t i = 0; i + 2 < order.size(); ++i) {
      // Each further vertex of a strip flips the winding, so odd triangles swap their first two
      // corners to face the same way. The order 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3).
      const bool even = i % 2 == 0;
      out.insert(out.end(), {base + order[even ? i : i + 1], base + order[even ? i + 1 : i],
                             base + order[i + 2]});
    }
  } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
    // All triangles share the first vertex: five vertices give (0, 1, 2), (0, 2, 3) and (0, 3, 4).
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      out.insert(out.end(), {base + order[0], base + order[i], base + order[i + 1]});
    }
  }
}

// Appends the segments of a primitive's vertex order in a line mode (lines, a loop,
// a strip), two indices each, or its points.
void AppendStrokes(const std::vector<std::uint32_t>& order, int mode, std::uint32_t base,
                   std::vector<std::uint32_t>& out) {
  if (mode == TINYGLTF_MODE_POINTS) {
    for (std::uint32_t vertex : order) out.push_back(base + vertex);
  } else if (mode == TINYGLTF_MODE_LINE) {
    // Separate pairs; with an odd number of vertices the last one is left out, so five give two
    // segments.
    for (std::size_t i = 0; i + 1 < order.size(); i += 2) {
      out.insert(out.end(), {base + order[i], base + order[i + 1]});
    }
  } else if (order.size() >= 2) {  // a strip, or a loop that closes it
    // Neighbours share a vertex, so n vertices give n - 1 segments. A loop adds the one from the
    // last back to the first: three vertices give (0, 1), (1, 2), (2, 0).
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
      out.insert(out.end(), {base + order[i], base + order[i + 1]});
    }
    if (mode == TINYGLTF_MODE_LINE_LOOP)
      out.insert(out.end(), {base + order.back(), base + order[0]});
  }
}

// Records that the indices `drawn` from `first` on are drawn with `material` (-1:
// none), unless there are none.
void AddMaterialRun(int material, std::size_t first, const std::vector<std::uint32_t>& drawn,
                    std::vector<MaterialRun>& runs) {
  // `first` has to be the size of `drawn` before the primitive was appended; an unchanged size
  // means that it drew nothing, and no empty run is stored.
  if (drawn.size() == first) return;
  MaterialRun run;
  run.first = first;
  // Counted in indices, not in triangles or segments: two triangles make a count of 6.
  run.count = drawn.size() - first;
  // Without a material the field keeps the value MaterialRun starts with; casting -1 would turn it
  // into a huge index.
  if (material >= 0) run.material = static_cast<std::size_t>(material);
  runs.push_back(run);
}

// The set n of an attribute named TEXCOORD_n with n below kMaxTexCoordSets; absent
// for another name.
std::optional<std::size_t> TexCoordSet(const std::string& attribute) {
  static constexpr char kPrefix[] = "TEXCOORD_";
  constexpr std::size_t kLength = sizeof kPrefix - 1;
  // The name must be the prefix and exactly one more character, so TEXCOORD_10 is refused by its
  // length and not mistaken for set 1. Raising kMaxTexCoordSets above 10 would need more than one
  // digit parsed here.
  if (attribute.size() != kLength + 1 || attribute.compare(0, kLength, kPrefix) != 0) {
    return std::nullopt;
  }
  const char digit = attribute[kLength];
  // With eight sets the digits '0' to '7' pass; TEXCOORD_8 is treated like any other unread
  // attribute and is no fault.
  if (digit < '0' || digit >= '0' + static_cast<int>(kMaxTexCoordSets)) return std::nullopt;
  return static_cast<std::size_t>(digit - '0');
}

// Reads a primitive's texture coordinate sets into `uv` (set n in element n; empty
// where the primitive has none), as many pairs as it has positions.
void ReadTexCoords(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                   std::size_t vertices, const std::string& from,
                   std::vector<std::vector<float>>& uv) {
  for (const auto& [attribute, index] : primitive.attributes) {
    const std::optional<std::size_t> set = TexCoordSet(attribute);
    if (!set) continue;
    const AccessorView view = CheckAccessor(model, index, Usage::TexCoord, from);
    // Vertex v finds its pair at 2 * v, which holds only if the counts agree.
    if (view.count != vertices) {
      Fail(from + "/attributes/" + attribute,
           "expected as many texture coordinates as positions (" + std::to_string(vertices) +
               "), found " + std::to_string(view.count));
    }
    // Grows but never shrinks, so sets already read stay. A primitive with TEXCOORD_1 alone ends
    // with two elements, the first of them empty.
    if (uv.size() <= *set) uv.resize(*set + 1);
    ReadVectors(view, "/accessors/" + std::to_string(index), uv[*set], 2);
  }
}

// Reads a primitive's positions, normals (when `normal` names an accessor) and vertex
// order from its accessors.
void ReadPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive, int position,
                   std::map<std::string, int>::const_iterator normal, const std::string& from,
                   std::vector<float>& xyz, std::vector<float>& normals,
                   std::vector<std::uint32_t>& order) {
  // Positions come first because their count is the measure for both the normals and the index
  // values. `normal` must be an iterator into this primitive's own attributes, as it is compared
  // with their end.
  const AccessorView positions = CheckAccessor(model, position, Usage::Position, from);
  ReadVectors(positions, "/accessors/" + std::to_string(position), xyz);
  if (normal != primitive.attributes.end()) {
    const AccessorView view = CheckAccessor(model, normal->second, Usage::Normal, from);
    if (view.count != positions.count) {
      Fail(from + "/attributes/NORMAL", "expected as many normals as positions (" +
                                            std::to_string(positions.count) + "), found " +
                                            std::to_string(view.count));
    }
    ReadVectors(view, "/accessors/" + std::to_string(normal->second), normals);
  }
  if (primitive.indices >= 0) {
    const AccessorView view = CheckAccessor(model, primitive.indices, Usage::Indices, from);
    order.reserve(view.count);
    for (std::size_t i = 0; i < view.count; ++i) {
      const std::uint32_t vertex = IndexAt(view, i);
      // Tested against the primitive's own vertices, before the base is added; afterwards a bad
      // index could land unnoticed on a vertex of another primitive.
      if (vertex >= positions.count) {
        Fail("/accessors/" + std::to_string(primitive.indices),
             "index " + std::to_string(i) + " is " + std::to_string(vertex) + ", out of range: " +
                 from + " has " + std::to_string(positions.count) + " vertices");
      }
      order.push_back(vertex);
    }
  } else {
    // Without indices the vertices are drawn in stored order, so 0, 1, 2 and so on is written out
    // and later steps need no second case.
    for (std::size_t i = 0; i < positions.count; ++i)
      order.push_back(static_cast<std::uint32_t>(i));
  }
}

// The number the extension value holds at `key`; absent when it holds none there.
std::optional<std::uint32_t> IndexIn(const tinygltf::Value& object, const char* key) {
  // A value that is no object counts as holding nothing, which lets ReadDracoPrimitive pass a null
  // value when the extension has no attributes.
  if (!object.IsObject() || !object.Has(key)) return std::nullopt;
  const tinygltf::Value& value = object.Get(key);
  if (!value.IsNumber() && !value.IsInt()) return std::nullopt;
  const double number = value.GetNumberAsDouble();
  // Phrased as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. The check must precede the cast, which is undefined for a number outside the target's
  // range.
  if (!(number >= 0 && number <= std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
  return static_cast<std::uint32_t>(number);
}

// Decodes a Draco-compressed primitive's positions, normals (when `normal` names an
// accessor), the texture coordinate sets its stream holds (into `uv` as
// ReadTexCoords fills it) and vertex order. REQUIRES: `position` names the
// primitive's POSITION accessor.
void ReadDracoPrimitive(const tinygltf::Model& model, const tinygltf::Primitive& primitive,
                        const tinygltf::Value& draco, int position, std::optional<int> normal,
                        const std::string& from, std::vector<float>& xyz,
                        std::vector<float>& normals, std::vector<std::vector<float>>& uv,
                        std::vector<std::uint32_t>& order) {
  const std::string at = from + "/extensions/" + kDracoExtension;
  const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
  if (mode != TINYGLTF_MODE_TRIANGLES) {
    Fail(from + "/mode", "a Draco-compressed primitive holds triangles (mode 4), found mode " +
                             std::to_string(mode));
  }
  const std::optional<std::uint32_t> view = IndexIn(draco, "bufferView");
  if (!view) Fail(at, "expected the index of the buffer view that holds the Draco stream");
  // A null value that `ids` can refer to; it has to live as long as `ids` does. The extension is
  // known to be an object by now, since a bufferView was found in it.
  const tinygltf::Value none;
  const tinygltf::Value& ids = draco.Has("attributes") ? draco.Get("attributes") : none;
  DracoRequest request;
  const std::optional<std::uint32_t> positionId = IndexIn(ids, "POSITION");
  if (!positionId) Fail(at + "/attributes", "expected the Draco attribute of POSITION");
  request.positionId = *positionId;
  // The declared POSITION count becomes the vertex count the other attributes are held to and is
  // passed on to the decoder.
  request.points = CheckDeclared(model, position, Usage::Position, from).count;
  if (normal) {
    if (const tinygltf::Accessor& n = CheckDeclared(model, *normal, Usage::Normal, from);
        n.count != request.points) {
      Fail(from + "/attributes/NORMAL", "expected as many normals as positions (" +
                                            std::to_string(request.points) + "), found " +
                                            std::to_string(n.count));
    }
    // Required once the primitive declares NORMAL, whereas a texture coordinate set without an id
    // in the stream is passed over below.
    request.normalId = IndexIn(ids, "NORMAL");
    if (!request.normalId) Fail(at + "/attributes", "expected the Draco attribute of NORMAL");
  }
  for (const auto& [attribute, index] : primitive.attributes) {
    const std::optional<std::size_t> set = TexCoordSet(attribute);
    const std::optional<std::uint32_t> id = IndexIn(ids, attribute.c_str());
    if (!set || !id) continue;
    if (CheckDeclared(model, index, Usage::TexCoord, from).count != request.points) {
      Fail(from + "/attributes/" + attribute,
           "expected as many texture coordinates as positions (" + std::to_string(request.points) +
               ")");
    }
    // Pairs the set number with its Draco id. The position in this list matters: the decoder's
    // texcoords are matched to it by the same k further down.
    request.texCoordIds.emplace_back(*set, *id);
  }
  if (const std::optional<std::uint32_t> indices = IndexIn(draco, "indices")) {
    // An index above the int range turns negative in the cast on the usual platforms and is then
    // refused by CheckDeclared as out of range.
    request.indices = CheckDeclared(model, static_cast<int>(*indices), Usage::Indices, from).count;
  }
  const auto [data, size] = GltfViewBytes(model, static_cast<int>(*view), at + "/bufferView");
  DracoTriangles triangles = DecodeDracoTriangles(data, size, request, at);
  xyz = std::move(triangles.positions);
  normals = std::move(triangles.normals);
  order = std::move(triangles.corners);
  // Moves result k to the set it was requested for. If sets 0 and 2 were requested, k = 1 fills
  // uv[2] and uv[1] stays empty.
  for (std::size_t k = 0; k < request.texCoordIds.size(); ++k) {
    const std::size_t set = request.texCoordIds[k].first;
    if (uv.size() <= set) uv.resize(set + 1);
    uv[set] = std::move(triangles.texcoords[k]);
  }
}

}  // namespace

void ReadGltfMesh(const tinygltf::Model& model, std::size_t index, bool keep, TriangleMesh& mesh) {
  const std::string meshPointer = "/meshes/" + std::to_string(index);
  bool allNormals = true;
  const std::vector<tinygltf::Primitive>& primitives = model.meshes[index].primitives;
  for (std::size_t p = 0; p < primitives.size(); ++p) {
    const tinygltf::Primitive& primitive = primitives[p];
    const std::string from = meshPointer + "/primitives/" + std::to_string(p);
    // A negative mode means none was given, and triangles are the glTF default.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    auto position = primitive.attributes.find("POSITION");
    // Without positions there is nothing to place, so the primitive is skipped before its other
    // accessors or its material are looked at.
    if (position == primitive.attributes.end()) continue;
    auto normal = primitive.attributes.find("NORMAL");
    auto draco = primitive.extensions.find(kDracoExtension);
    std::vector<float> xyz;
    std::vector<float> normals;
    std::vector<std::uint32_t> order;
    std::vector<std::vector<float>> uv;
    if (draco != primitive.extensions.end()) {
      ReadDracoPrimitive(
          model, primitive, draco->second, position->second,
          normal != primitive.attributes.end() ? std::optional<int>(normal->second) : std::nullopt,
          from, xyz, normals, uv, order);
    } else {
      ReadPrimitive(model, primitive, position->second, normal, from, xyz, normals, order);
      ReadTexCoords(model, primitive, xyz.size() / 3, from, uv);
    }
    const std::size_t vertices = xyz.size() / 3;
    // A negative material means none and passes; AddMaterialRun treats it the same way.
    if (primitive.material >= 0 &&
        static_cast<std::size_t>(primitive.material) >= model.materials.size()) {
      Fail(from + "/material", "material " + std::to_string(primitive.material) +
                                   " is out of range: the file has " +
                                   std::to_string(model.materials.size()));
    }
    // Applies to Draco and plain primitives alike. Strips and fans may have any number of vertices
    // and yield no triangle below three.
    if (mode == TINYGLTF_MODE_TRIANGLES && order.size() % 3 != 0) {
      Fail(from, "expected a multiple of 3 vertices for triangles, found " +
                     std::to_string(order.size()));
    }
    // Without `keep` the primitive has been read and checked in full by this point, and nothing is
    // stored; the size limit below concerns a mesh being built and is not tested.
    if (!keep) continue;
    if (mesh.positions.size() / 3 + vertices > std::numeric_limits<std::uint32_t>::max()) {
      Fail(meshPointer, "the mesh has more vertices than 32-bit indices reach");
    }
    // Taken before the positions are appended, so it is the number of vertices already stored. If
    // the first primitive has 4 vertices, the second gets base 4 and its index 2 becomes 6. The
    // limit above keeps such sums within 32 bits.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    mesh.positions.insert(mesh.positions.end(), xyz.begin(), xyz.end());
    // The modes below TRIANGLES are points, lines, loops and strips of lines. If such a primitive
    // has normals of its own, the other branch keeps them.
    if (normals.empty() && mode < TINYGLTF_MODE_TRIANGLES) {
      // Lines and points take no light: a unit normal each keeps the triangles'
      // normals whole.
      for (std::size_t v = 0; v < vertices; ++v) {
        mesh.normals.insert(mesh.normals.end(), {0.0f, 0.0f, 1.0f});
      }
    } else {
      // One triangle primitive without normals is enough to drop the whole mesh's normals at the
      // end, since the array would be shorter than the positions.
      allNormals = allNormals && !normals.empty();
      mesh.normals.insert(mesh.normals.end(), normals.begin(), normals.end());
    }
    if (mesh.texcoords.size() < uv.size()) mesh.texcoords.resize(uv.size());
    for (std::size_t set = 0; set < uv.size(); ++set) {
      // An empty set is left as it is; the padding here or at the end gives its vertices zeros.
      if (uv[set].empty()) continue;
      mesh.texcoords[set].resize(std::size_t{base} * 2);  // zeros for the vertices before
      mesh.texcoords[set].insert(mesh.texcoords[set].end(), uv[set].begin(), uv[set].end());
    }
    if (mode >= TINYGLTF_MODE_TRIANGLES) {
      // Must be read before appending, as AddMaterialRun derives the run's length from the growth
      // since then.
      const std::size_t first = mesh.indices.size();
      AppendTriangles(order, mode, base, mesh.indices);
      AddMaterialRun(primitive.material, first, mesh.indices, mesh.runs);
    } else {
      // Points hold one index each and lines two, so they are kept in separate lists, each with
      // its own runs.
      std::vector<std::uint32_t>& drawn = mode == TINYGLTF_MODE_POINTS ? mesh.points : mesh.lines;
      std::vector<MaterialRun>& runs =
          mode == TINYGLTF_MODE_POINTS ? mesh.pointRuns : mesh.lineRuns;
      const std::size_t first = drawn.size();
      AppendStrokes(order, mode, base, drawn);
      AddMaterialRun(primitive.material, first, drawn, runs);
    }
  }
  // Normals for only some of the vertices would pair up wrongly; without triangles
  // they light nothing.
  if (!allNormals || mesh.indices.empty()) mesh.normals.clear();
  // Pads the sets that later primitives lacked, so each set has one pair per vertex: 10 vertices
  // give 20 floats. A set number skipped by the whole mesh becomes all zeros, which keeps element
  // n standing for TEXCOORD_n.
  for (std::vector<float>& set : mesh.texcoords) set.resize(mesh.positions.size() / 3 * 2);
}

}  // namespace zot::tool
