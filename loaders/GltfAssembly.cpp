/*
 * Turns glTF bytes into an assembly description and, when asked, its geometry. Import checks the
 * schema, lets tinygltf parse the bytes and fetch buffers through the file callbacks defined here,
 * refuses required extensions it does not know, and then runs a Describer. Its Root first has
 * CheckTree walk the scene breadth first, validating nodes and meshes and filling the placements
 * and the geometry; only then does Describe recurse over the nodes, relying on those checks. A
 * failed check in that stage is thrown as Invalid, which Import catches and returns as an
 * AssemblyError.
 */
#include "GltfAssembly.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <tiny_gltf.h>

#include "GltfMaterials.h"
#include "GltfSchema.h"
#include "SiblingNames.h"
#include "SourceFile.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using Coefficients = std::array<double, 12>;

// Raised inside this file only; Import turns it into an AssemblyError.
struct Invalid {
  // JSON pointer of the offending value, passed on unchanged as AssemblyError::pointer.
  std::string pointer;
  std::string message;
};

// Does not return, so the code after a failed check may index or subtract without an else branch.
[[noreturn]] void Fail(const std::string& pointer, const std::string& message) {
  throw Invalid{pointer, message};
}

// Extensions a file may require that change nothing the importer reads.
bool IsIgnorableExtension(const std::string& name) {
  // rfind with position 0 can match only at the start, which makes it a prefix test:
  // "KHR_materials_unlit" passes. A required extension for which this is false, such as
  // KHR_draco_mesh_compression, makes Import refuse the file.
  return name == "KHR_node_visibility" || name == "KHR_texture_transform" ||
         name == "KHR_lights_punctual" || name == "KHR_texture_basisu" ||
         name == "EXT_texture_webp" || name.rfind("KHR_materials_", 0) == 0;
}

// --- Files: tinygltf reads buffers and images through these. They never expand a
// path and read regular files only, so that a URI naming a device or a folder is a
// missing file rather than a read without end.

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file passes and a link to a device or a
  // folder does not.
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool FileExists(const std::string& path, void*) { return IsRegularFile(path); }
std::string ExpandNothing(const std::string& path, void*) { return path; }

bool ReadRegularFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                     void*) {
  if (!IsRegularFile(path)) {
    // Appended rather than assigned, so that messages already collected in `err` are kept; Import
    // trims the final newline before quoting them.
    if (err != nullptr) *err += "no such file: " + path + "\n";
    return false;
  }
  Expected<std::string, SourceFileError> bytes = ReadSourceFile(path);
  if (!bytes) {
    if (err != nullptr) *err += path + ": " + bytes.error().message + "\n";
    return false;
  }
  out->assign(bytes.value().begin(), bytes.value().end());
  return true;
}

// Stands in for ReadRegularFile when Import is given no base folder, as from ParseGltfAssembly;
// NoFile is then its partner and denies that any file exists. Buffers embedded in the bytes need
// neither.
bool RefuseFile(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err != nullptr) *err += "external file not read: " + path + "\n";
  return false;
}
bool NoFile(const std::string&, void*) { return false; }
bool NoWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

// Images are neither decoded nor checked: the importer reads no material.
bool IgnoreImage(tinygltf::Image*, const int, std::string*, std::string*, int, int,
                 const unsigned char*, int, void*) {
  // True tells tinygltf that the image was dealt with, so a picture in a format nobody here can
  // decode does not fail the load.
  return true;
}

// --- Accessors.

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
      // 0 marks an unknown type. CheckAccessor rejects such types before it asks for a size, so
      // the 0 does not enter its arithmetic.
      return 0;
  }
}

// The elements of a checked accessor: `count` elements `stride` bytes apart.
struct AccessorView {
  // Points into a buffer of the model without owning it, so a view may be used only while that
  // model lives unchanged.
  const unsigned char* data = nullptr;
  std::size_t stride = 0;
  std::size_t count = 0;
  int componentType = 0;
};

// What an accessor is read for. It decides what CheckAccessor accepts: VEC3 of FLOAT for the first
// two, SCALAR of an unsigned integer type for Indices.
enum class Usage { Position, Normal, Indices };

const char* UsageName(Usage usage) {
  switch (usage) {
    case Usage::Position:
      return "POSITION";
    case Usage::Normal:
      return "NORMAL";
    default:
      return "indices";
  }
}

// Checks accessor `index` for `usage` (type, component type, that every element lies
// inside its buffer view and the view inside its buffer) and gives its elements.
AccessorView CheckAccessor(const tinygltf::Model& model, int index, Usage usage,
                           const std::string& from) {
  const std::string what = std::string("the ") + UsageName(usage) + " accessor of " + from;
  // Reported at the primitive, since there is no such accessor to point to. The failures after
  // this one point to the accessor or its buffer view.
  if (index < 0 || static_cast<std::size_t>(index) >= model.accessors.size()) {
    Fail(from, what + " is accessor " + std::to_string(index) + ", but the file has " +
                   std::to_string(model.accessors.size()));
  }
  const std::string pointer = "/accessors/" + std::to_string(index);
  const tinygltf::Accessor& accessor = model.accessors[static_cast<std::size_t>(index)];
  const bool vector = usage != Usage::Indices;
  if (accessor.type != (vector ? TINYGLTF_TYPE_VEC3 : TINYGLTF_TYPE_SCALAR)) {
    Fail(pointer, "expected " + what + " to be of type " + (vector ? "VEC3" : "SCALAR"));
  }
  const int type = accessor.componentType;
  const bool typeOk = vector ? type == TINYGLTF_COMPONENT_TYPE_FLOAT
                             : type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
                                   type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT ||
                                   type == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
  if (!typeOk) {
    Fail(pointer, "expected " + what + " to have the component type " +
                      (vector ? std::string("FLOAT (5126)")
                              : std::string("UNSIGNED_BYTE, UNSIGNED_SHORT or UNSIGNED_INT")) +
                      ", found " + std::to_string(type));
  }
  // glTF allows an accessor without a buffer view, but the importer reads stored elements only, so
  // it is refused here; this also keeps the negative index out of the cast below.
  if (accessor.sparse.isSparse || accessor.bufferView < 0) {
    Fail(pointer, what + " has no buffer view of its own (sparse or compressed data is not read)");
  }
  if (static_cast<std::size_t>(accessor.bufferView) >= model.bufferViews.size()) {
    Fail(pointer + "/bufferView", "buffer view " + std::to_string(accessor.bufferView) +
                                      " is out of range: the file has " +
                                      std::to_string(model.bufferViews.size()));
  }
  const std::string viewPointer = "/bufferViews/" + std::to_string(accessor.bufferView);
  const tinygltf::BufferView& view =
      model.bufferViews[static_cast<std::size_t>(accessor.bufferView)];
  if (view.buffer < 0 || static_cast<std::size_t>(view.buffer) >= model.buffers.size()) {
    Fail(viewPointer + "/buffer", "buffer " + std::to_string(view.buffer) +
                                      " is out of range: the file has " +
                                      std::to_string(model.buffers.size()));
  }
  const std::vector<unsigned char>& buffer =
      model.buffers[static_cast<std::size_t>(view.buffer)].data;
  // Compared by subtraction, because byteOffset + byteLength could wrap round; the first test
  // keeps the difference from going below zero. In a buffer of 100 bytes, a view from offset 60
  // may have at most 40.
  if (view.byteOffset > buffer.size() || view.byteLength > buffer.size() - view.byteOffset) {
    Fail(viewPointer, "the buffer view's " + std::to_string(view.byteLength) +
                          " bytes from offset " + std::to_string(view.byteOffset) +
                          " run past its buffer's " + std::to_string(buffer.size()) + " bytes");
  }
  const std::size_t elementSize = ComponentSize(type) * (vector ? 3 : 1);
  // A stride of 0 means tightly packed elements: 12 bytes apart for a VEC3 of floats, 2 for an
  // unsigned short.
  const std::size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
  if (stride < elementSize) {
    Fail(viewPointer + "/byteStride", "a stride of " + std::to_string(stride) +
                                          " bytes is shorter than the " +
                                          std::to_string(elementSize) + "-byte element");
  }
  // The last element needs only its own size, not a whole stride. With a 40-byte view, offset 4,
  // 12-byte elements and stride 16, (40 - 4 - 12) / 16 = 1, so count - 1 may be at most 1 and two
  // elements fit. The tests run in this order so that no subtraction wraps; an accessor without
  // elements needs no room.
  if (accessor.count > 0 &&
      (accessor.byteOffset > view.byteLength ||
       elementSize > view.byteLength - accessor.byteOffset ||
       accessor.count - 1 > (view.byteLength - accessor.byteOffset - elementSize) / stride)) {
    Fail(pointer, "its " + std::to_string(accessor.count) + " elements from offset " +
                      std::to_string(accessor.byteOffset) + " run past buffer view " +
                      std::to_string(accessor.bufferView) + "'s " +
                      std::to_string(view.byteLength) + " bytes");
  }
  return AccessorView{buffer.data() + view.byteOffset + accessor.byteOffset, stride, accessor.count,
                      type};
}

void ReadVectors(const AccessorView& view, const std::string& pointer, std::vector<float>& out) {
  for (std::size_t i = 0; i < view.count; ++i) {
    float xyz[3];
    // Copied rather than read through a float pointer, since offset and stride may put the bytes
    // at an address not aligned for float.
    std::memcpy(xyz, view.data + i * view.stride, sizeof xyz);
    for (float v : xyz) {
      if (!std::isfinite(v)) {
        // The element number counts vectors, not floats, so it matches the accessor's own
        // numbering.
        Fail(pointer, "element " + std::to_string(i) + " holds a value that is not finite");
      }
      out.push_back(v);
    }
  }
}

// Widens index `i` to 32 bits. REQUIRES: i < view.count, and a view checked for Usage::Indices,
// which is why the default case can take the type to be UNSIGNED_INT.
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
    // Stepping by 3 while i + 2 is in range drops an incomplete last triple; ReadMesh has already
    // refused such an order for this mode.
    for (std::size_t i = 0; i + 2 < order.size(); i += 3) {
      out.insert(out.end(), {base + order[i], base + order[i + 1], base + order[i + 2]});
    }
  } else if (mode == TINYGLTF_MODE_TRIANGLE_STRIP) {
    for (std::size_t i = 0; i + 2 < order.size(); ++i) {
      // Odd triangles swap their first two vertices, so that the whole strip winds the same way:
      // the order 0, 1, 2, 3 gives (0, 1, 2) and (2, 1, 3), not (1, 2, 3).
      const bool even = i % 2 == 0;
      out.insert(out.end(), {base + order[even ? i : i + 1], base + order[even ? i + 1 : i],
                             base + order[i + 2]});
    }
  } else if (mode == TINYGLTF_MODE_TRIANGLE_FAN) {
    // The triangles share the first vertex: the order 0, 1, 2, 3 gives (0, 1, 2) and (0, 2, 3).
    for (std::size_t i = 1; i + 1 < order.size(); ++i) {
      out.insert(out.end(), {base + order[0], base + order[i], base + order[i + 1]});
    }
  }
}

// Records that the mesh's triangles from index `first` on are drawn with `material`
// (-1: none), unless there are none.
void AddMaterialRun(int material, std::size_t first, TriangleMesh& mesh) {
  // Called after AppendTriangles, with the index count from before it: if first is 6 and the mesh
  // now holds 15 indices, the run covers 9, or three triangles. A primitive that added nothing,
  // such as a strip of two vertices, leaves no empty run.
  if (mesh.indices.size() == first) return;
  MaterialRun run;
  run.first = first;
  run.count = mesh.indices.size() - first;
  if (material >= 0) run.material = static_cast<std::size_t>(material);
  mesh.runs.push_back(run);
}

// Checks every primitive of mesh `index` and gives its triangles (the mesh is filled
// only when `keep`).
void ReadMesh(const tinygltf::Model& model, std::size_t index, bool keep, TriangleMesh& mesh) {
  // The primitives are merged into one vertex list and one index list, with a material run for
  // each that adds triangles. Accessors are checked before anything of the primitive is appended;
  // a failure throws and may leave earlier primitives in `mesh`.
  const std::string meshPointer = "/meshes/" + std::to_string(index);
  bool allNormals = true;
  const std::vector<tinygltf::Primitive>& primitives = model.meshes[index].primitives;
  for (std::size_t p = 0; p < primitives.size(); ++p) {
    const tinygltf::Primitive& primitive = primitives[p];
    const std::string from = meshPointer + "/primitives/" + std::to_string(p);
    // Triangles are glTF's default mode; a negative value stands for a mode not given.
    const int mode = primitive.mode < 0 ? TINYGLTF_MODE_TRIANGLES : primitive.mode;
    auto position = primitive.attributes.find("POSITION");
    // glTF lets a primitive go without positions. There is nothing to draw then, so it is skipped,
    // its other accessors unchecked.
    if (position == primitive.attributes.end()) continue;
    const AccessorView positions = CheckAccessor(model, position->second, Usage::Position, from);
    std::vector<float> xyz;
    ReadVectors(positions, "/accessors/" + std::to_string(position->second), xyz);
    std::vector<float> normals;
    auto normal = primitive.attributes.find("NORMAL");
    if (normal != primitive.attributes.end()) {
      const AccessorView view = CheckAccessor(model, normal->second, Usage::Normal, from);
      // Normals belong to positions by their place in the list, so a different count would shift
      // them for the primitives merged after this one.
      if (view.count != positions.count) {
        Fail(from + "/attributes/NORMAL", "expected as many normals as positions (" +
                                              std::to_string(positions.count) + "), found " +
                                              std::to_string(view.count));
      }
      ReadVectors(view, "/accessors/" + std::to_string(normal->second), normals);
    }
    std::vector<std::uint32_t> order;
    if (primitive.indices >= 0) {
      const AccessorView view = CheckAccessor(model, primitive.indices, Usage::Indices, from);
      order.reserve(view.count);
      for (std::size_t i = 0; i < view.count; ++i) {
        const std::uint32_t vertex = IndexAt(view, i);
        // Compared with this primitive's own vertex count, before `base` is added; afterwards a
        // bad index could land unnoticed on a vertex of another primitive.
        if (vertex >= positions.count) {
          Fail("/accessors/" + std::to_string(primitive.indices),
               "index " + std::to_string(i) + " is " + std::to_string(vertex) + ", out of range: " +
                   from + " has " + std::to_string(positions.count) + " vertices");
        }
        order.push_back(vertex);
      }
    } else {
      // Without indices the vertices are drawn in the order they are stored, so the order is
      // simply 0, 1, 2 and so on.
      for (std::size_t i = 0; i < positions.count; ++i)
        order.push_back(static_cast<std::uint32_t>(i));
    }
    if (primitive.material >= 0 &&
        static_cast<std::size_t>(primitive.material) >= model.materials.size()) {
      Fail(from + "/material", "material " + std::to_string(primitive.material) +
                                   " is out of range: the file has " +
                                   std::to_string(model.materials.size()));
    }
    if (mode == TINYGLTF_MODE_TRIANGLES && order.size() % 3 != 0) {
      Fail(from, "expected a multiple of 3 vertices for triangles, found " +
                     std::to_string(order.size()));
    }
    // The checks above run whether or not the mesh is kept, so a broken mesh is refused without
    // geometry too. Modes below TRIANGLES are points and lines; their vertices are not added, as
    // no triangle would use them.
    if (!keep || mode < TINYGLTF_MODE_TRIANGLES) continue;
    if (mesh.positions.size() / 3 + positions.count > std::numeric_limits<std::uint32_t>::max()) {
      Fail(meshPointer, "the mesh has more vertices than 32-bit indices reach");
    }
    // The number of vertices merged so far, so it must be taken before the insert: with 24 floats
    // held it is 8, and this primitive's index 2 becomes 10.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size() / 3);
    mesh.positions.insert(mesh.positions.end(), xyz.begin(), xyz.end());
    // One kept primitive without normals switches this off for the whole mesh, whatever the later
    // ones have.
    allNormals = allNormals && !normals.empty();
    mesh.normals.insert(mesh.normals.end(), normals.begin(), normals.end());
    const std::size_t first = mesh.indices.size();
    AppendTriangles(order, mode, base, mesh.indices);
    AddMaterialRun(primitive.material, first, mesh);
  }
  // Normals for only some of the vertices would pair up wrongly.
  if (!allNormals) mesh.normals.clear();
}

// --- Nodes.

bool AllFinite(const std::vector<double>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The node's transformation in ZOTMathTransformation's coefficient order.
Coefficients Placement(const tinygltf::Node& node, const std::string& pointer) {
  // The three columns of the linear part come first, then the translation at 9 to 11. As set here
  // it is the identity, which a node without any transformation keeps.
  Coefficients coef{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  if (!node.matrix.empty()) {
    const std::vector<double>& m = node.matrix;  // column-major 4x4
    if (m.size() != 16 || !AllFinite(m)) Fail(pointer + "/matrix", "expected 16 finite numbers");
    // In column-major order the last row lies at 3, 7, 11 and 15. The coefficients have no place
    // for it, so a projective matrix cannot be expressed and is refused.
    if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) {
      Fail(pointer + "/matrix", "expected an affine matrix (last row 0, 0, 0, 1)");
    }
    for (int column = 0; column < 3; ++column) {
      // Leaves out the fourth row: the second column, m[4] to m[6], goes to coef[3] to coef[5].
      for (int row = 0; row < 3; ++row) coef[3 * column + row] = m[4 * column + row];
    }
    for (int row = 0; row < 3; ++row) coef[9 + row] = m[12 + row];
    // A matrix takes precedence: translation, rotation and scale are then neither read nor
    // checked.
    return coef;
  }
  const auto check = [&](const std::vector<double>& v, std::size_t size, const char* key) {
    // An empty vector means that the node does not give the key; it passes and the identity's
    // value stays in force.
    if (!v.empty() && (v.size() != size || !AllFinite(v))) {
      Fail(pointer + "/" + key, "expected " + std::to_string(size) + " finite numbers");
    }
  };
  check(node.translation, 3, "translation");
  check(node.rotation, 4, "rotation");
  check(node.scale, 3, "scale");
  // M = T * R * S: the rotation's columns scaled, then the translation.
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (!node.rotation.empty()) {
    const double x = node.rotation[0], y = node.rotation[1], z = node.rotation[2],
                 w = node.rotation[3];
    // The matrix of a unit quaternion, written by rows. A quarter turn about z (z = w = 0.7071)
    // gives about {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, which takes the x axis to y.
    const double q[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::memcpy(r, q, sizeof r);
  }
  for (int column = 0; column < 3; ++column) {
    const double s = node.scale.empty() ? 1.0 : node.scale[static_cast<std::size_t>(column)];
    // r is indexed by row first, coef by column first, so this also transposes the storage.
    // Scaling a column acts along the node's own axis, before the rotation: the quarter turn about
    // z with scale (2, 1, 1) gives 0, 2, 0 as the first column.
    for (int row = 0; row < 3; ++row) coef[3 * column + row] = r[row][column] * s;
  }
  for (int row = 0; row < 3 && !node.translation.empty(); ++row) {
    coef[9 + row] = node.translation[static_cast<std::size_t>(row)];
  }
  return coef;
}

// Only a boolean false under "visible" hides the node; a missing or differently typed value shows
// it. The node's own flag is all that is read, not its ancestors'.
bool Shown(const tinygltf::Node& node) {
  auto extension = node.extensions.find("KHR_node_visibility");
  if (extension == node.extensions.end() || !extension->second.IsObject() ||
      !extension->second.Has("visible")) {
    return true;
  }
  const tinygltf::Value& visible = extension->second.Get("visible");
  return !visible.IsBool() || visible.Get<bool>();
}

// The bytes that HexDigits wrote (two lower- or upper-case digits a byte); absent for
// anything else.
std::optional<std::string> BytesOfHex(const std::string& hex) {
  const auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // An odd length is refused first, which also keeps hex[i + 1] inside the string. An empty string
  // gives empty bytes, not an absent result.
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = digit(hex[i]);
    const int low = digit(hex[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // "4a" gives 4 * 16 + 10 = 74, the byte 'J'.
    bytes.push_back(static_cast<char>(high * 16 + low));
  }
  return bytes;
}

// The document that a scene written by zotprs names in a node's extras
// (writers/GltfSceneWriter.h): the entry's tag as the document's type and its
// document identifier, text or hex digits; absent when the node names none.
std::optional<DocumentDescription> ExportedDocument(const tinygltf::Node& node) {
  // Extras may hold whatever an application likes, so a missing key or an unexpected type is no
  // error: the node is then treated as an ordinary glTF node.
  if (!node.extras.IsObject() || !node.extras.Has("tag")) return std::nullopt;
  const tinygltf::Value& tag = node.extras.Get("tag");
  if (!tag.IsString()) return std::nullopt;
  DocumentDescription document;
  const std::string& letters = tag.Get<std::string>();
  if (letters == "PART") {
    document.type = "ZOTPart";
  } else if (letters == "FILE") {
    document.type = "model";
  } else if (letters == "DBMS") {
    document.type = "VXDB";
  } else {
    return std::nullopt;
  }
  // The text form wins when both keys are present, and a text key of the wrong type does not fall
  // back on the hex one.
  if (node.extras.Has("documentIdentifier")) {
    const tinygltf::Value& id = node.extras.Get("documentIdentifier");
    if (!id.IsString()) return std::nullopt;
    document.id = id.Get<std::string>();
  } else if (node.extras.Has("documentIdentifierHex")) {
    const tinygltf::Value& hex = node.extras.Get("documentIdentifierHex");
    if (!hex.IsString()) return std::nullopt;
    std::optional<std::string> bytes = BytesOfHex(hex.Get<std::string>());
    if (!bytes) return std::nullopt;
    document.id = std::move(*bytes);
  } else {
    return std::nullopt;
  }
  // Reached only with document.id set, which is why callers dereference exported->id without
  // testing it.
  return document;
}

// Builds the instance tree of one scene and fills the caller's geometry on the way. It keeps
// references to the model, the file name, the options and the geometry, so these must outlive it.
// Root is the entry point; the private methods depend on the order in which it calls them.
class Describer {
 public:
  Describer(const tinygltf::Model& model, const std::string& fileName, const LoadOptions& options,
            AssemblyGeometry& geometry)
      : model_(model), fileName_(fileName), options_(options), geometry_(geometry) {}

  InstanceDescription Root() {
    InstanceDescription root;
    root.name = fileName_;
    root.reference = "#root";  // the other references start with "mesh/" or "node/"
    root.identifier = fileName_;
    root.document = fileName_;
    auto materials = ReadGltfMaterials(model_);
    // Materials are read even when no geometry is wanted, so a faulty one fails the load in both
    // cases.
    if (!materials) Fail(materials.error().pointer, materials.error().message);
    if (options_.withGeometry) geometry_.materials = std::move(materials.value());
    // A file without scenes gives a root without children; its nodes and meshes are then not
    // checked.
    if (model_.scenes.empty()) return root;
    // A negative default scene means that the file names none, and the first scene is taken.
    const int scene = model_.defaultScene < 0 ? 0 : model_.defaultScene;
    if (static_cast<std::size_t>(scene) >= model_.scenes.size()) {
      Fail("/scene", "scene " + std::to_string(scene) + " is out of range: the file has " +
                         std::to_string(model_.scenes.size()));
    }
    const std::vector<int>& roots = model_.scenes[static_cast<std::size_t>(scene)].nodes;
    // Must come before Describe, which indexes nodes unchecked, reads placements_, and would
    // recurse without end on a cycle.
    CheckTree(roots, "/scenes/" + std::to_string(scene) + "/nodes");
    SiblingNames names;
    for (int node : roots) root.children.push_back(Describe(node, names));
    return root;
  }

 private:
  // Every node reachable from the scene's roots: in range, with one parent (or a
  // scene root), not its own ancestor, nesting within kMaxInstanceDepth; and every
  // mesh they name, checked (and read when geometry is asked for).
  void CheckTree(const std::vector<int>& roots, const std::string& rootsPointer) {
    // parent[n] holds the index of the node that n was reached from, or one of these marks. Both
    // are negative, so that climbing the parents stops at a scene root.
    constexpr int kUnseen = -2;
    constexpr int kSceneRoot = -1;
    std::vector<int> parent(model_.nodes.size(), kUnseen);
    placements_.resize(model_.nodes.size());
    // Breadth first, so that a node met twice is reported where the file repeats it.
    std::vector<std::pair<int, int>> queue;  // node, its depth (the scene's roots are 2)
    const auto visit = [&](int node, int from, int depth, const std::string& pointer) {
      if (node < 0 || static_cast<std::size_t>(node) >= model_.nodes.size()) {
        Fail(pointer, "node " + std::to_string(node) + " is out of range: the file has " +
                          std::to_string(model_.nodes.size()));
      }
      const auto n = static_cast<std::size_t>(node);
      if (parent[n] != kUnseen) {
        // A node met again is an error either way; climbing from the new parent tells a cycle from
        // a shared child. With 0 -> 1 -> 0, visiting 0 from 1 climbs 1, then 0, and finds the node
        // itself. The climb ends because a parent is set only once, on the first visit.
        for (int up = from; up >= 0; up = parent[static_cast<std::size_t>(up)]) {
          if (up == node) {
            Fail(pointer,
                 "node " + std::to_string(node) + " is its own ancestor: the nodes form a cycle");
          }
        }
        Fail(pointer, "node " + std::to_string(node) + " appears twice in the scene (" +
                          (parent[n] == kSceneRoot
                               ? std::string("first as a root")
                               : "first as a child of node " + std::to_string(parent[n])) +
                          "); a node has one parent");
      }
      // The assembly's root is level 1, so the scene's roots start at 2. The limit also bounds how
      // deep Describe recurses.
      if (depth > kMaxInstanceDepth) {
        Fail(pointer, "nodes nest deeper than " + std::to_string(kMaxInstanceDepth) + " levels");
      }
      // Marked when queued, not when taken from the queue, so that a child listed twice by the
      // same node is caught as well.
      parent[n] = from;
      queue.emplace_back(node, depth);
    };
    for (std::size_t i = 0; i < roots.size(); ++i) {
      visit(roots[i], kSceneRoot, 2, rootsPointer + "/" + std::to_string(i));
    }
    std::vector<bool> meshSeen(model_.meshes.size(), false);
    // Goes by index and copies the entry, because visit appends to the queue inside the loop and
    // may move its elements.
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const auto [node, depth] = queue[next];
      const std::string pointer = "/nodes/" + std::to_string(node);
      const tinygltf::Node& n = model_.nodes[static_cast<std::size_t>(node)];
      // Refused as an assembly file refuses it: the platform's strings end at a NUL.
      if (n.name.find('\0') != std::string::npos) {
        Fail(pointer + "/name",
             "expected text without NUL (U+0000), found the string \"" + QuoteText(n.name) + "\"");
      }
      if (n.mesh >= 0) {
        if (static_cast<std::size_t>(n.mesh) >= model_.meshes.size()) {
          Fail(pointer + "/mesh", "mesh " + std::to_string(n.mesh) +
                                      " is out of range: the file has " +
                                      std::to_string(model_.meshes.size()));
        }
        // A mesh placed by several nodes is checked and read once, at its first placement; one
        // that no node of the scene places is not checked at all.
        if (!meshSeen[static_cast<std::size_t>(n.mesh)]) {
          meshSeen[static_cast<std::size_t>(n.mesh)] = true;
          TriangleMesh mesh;
          ReadMesh(model_, static_cast<std::size_t>(n.mesh), options_.withGeometry, mesh);
          if (options_.withGeometry) geometry_.meshes.emplace(MeshId(n.mesh), std::move(mesh));
        }
        if (options_.withGeometry) NameMesh(n.mesh, n.name);
      }
      // Computed here rather than in Describe, so that a bad transformation is reported during the
      // checks, with the node's pointer.
      placements_[static_cast<std::size_t>(node)] = Placement(n, pointer);
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        visit(n.children[i], node, depth + 1, pointer + "/children/" + std::to_string(i));
      }
    }
    // Runs after the walk, so that "mesh N" is used only where neither the mesh nor a node placing
    // it has a name.
    for (std::size_t mesh = 0; mesh < meshSeen.size() && options_.withGeometry; ++mesh) {
      if (meshSeen[mesh]) NameMesh(static_cast<int>(mesh), "mesh " + std::to_string(mesh));
    }
    // Comes last, since it copies the names settled above and removes entries that NameMesh would
    // otherwise put back.
    if (options_.withGeometry) KeyMeshesByExportedDocuments(queue);
  }

  // A node naming its entry's document gives that document its mesh and name; a mesh
  // that only such nodes place is then no document of its own.
  void KeyMeshesByExportedDocuments(const std::vector<std::pair<int, int>>& nodes) {
    // Marks the meshes that some node places without naming a document. Describe refers to these
    // by MeshId, so their entries must stay.
    std::vector<bool> ownDocument(model_.meshes.size(), false);
    for (const auto& [index, depth] : nodes) {
      const tinygltf::Node& n = model_.nodes[static_cast<std::size_t>(index)];
      if (n.mesh < 0) continue;
      std::optional<DocumentDescription> exported = ExportedDocument(n);
      if (!exported) {
        ownDocument[static_cast<std::size_t>(n.mesh)] = true;
        continue;
      }
      // The first node in breadth-first order that names a document decides its mesh; later ones
      // with the same identifier change nothing, even if they place another mesh.
      if (geometry_.meshes.count(*exported->id) != 0) continue;
      // Copied, not moved, since other nodes may give the same mesh to other documents. at() finds
      // the entry because CheckTree stored a mesh for every node here that has one, and erasing
      // waits for the second loop.
      geometry_.meshes.emplace(*exported->id, geometry_.meshes.at(MeshId(n.mesh)));
      auto name = geometry_.names.find(MeshId(n.mesh));
      if (name != geometry_.names.end()) geometry_.names.emplace(*exported->id, name->second);
    }
    for (const auto& [index, depth] : nodes) {
      const int mesh = model_.nodes[static_cast<std::size_t>(index)].mesh;
      // Needs a pass of its own, as a mesh can turn out to be its own document only at a later
      // node. When two nodes place the same mesh, the second erase finds nothing and does no harm.
      if (mesh < 0 || ownDocument[static_cast<std::size_t>(mesh)]) continue;
      geometry_.meshes.erase(MeshId(mesh));
      geometry_.names.erase(MeshId(mesh));
    }
  }

  // Names the mesh by its own name, else by `fallback`, unless it is named already.
  // CheckTree offers each placing node's name in breadth-first order, then "mesh N":
  // a mesh without a name takes its first named node's.
  void NameMesh(int mesh, const std::string& fallback) {
    const std::string& own = model_.meshes[static_cast<std::size_t>(mesh)].name;
    const std::string& name = own.empty() ? fallback : own;
    // emplace leaves an existing entry alone, so the first name offered stays.
    if (!name.empty()) geometry_.names.emplace(MeshId(mesh), name);
  }

  // The document identifier of a mesh: mesh 3 of "gear.glb" is "gear.glb#mesh/3". The geometry
  // maps and Describe must both build it here, or an instance would name a document that has no
  // mesh.
  std::string MeshId(int mesh) const { return fileName_ + "#mesh/" + std::to_string(mesh); }

  // REQUIRES: CheckTree passed for the scene holding `index`.
  InstanceDescription Describe(int index, SiblingNames& siblings) {
    const tinygltf::Node& node = model_.nodes[static_cast<std::size_t>(index)];
    InstanceDescription instance;
    // An unnamed node 7 is offered as "node7"; Take sees the names of one parent's children, as
    // `siblings` is shared among them only.
    instance.name = siblings.Take(node.name.empty() ? "node" + std::to_string(index) : node.name);
    // Leaves that place mesh 3 share the reference "mesh/3". A node with children gets a reference
    // of its own, because its subtree is part of what it stands for. The identifier, by contrast,
    // is the node's own in both cases.
    instance.reference = node.mesh >= 0 && node.children.empty()
                             ? "mesh/" + std::to_string(node.mesh)
                             : "node/" + std::to_string(index);
    instance.identifier = "node/" + std::to_string(index);
    instance.document = fileName_;
    instance.shown = Shown(node);
    instance.placement = placements_[static_cast<std::size_t>(index)];
    if (std::optional<DocumentDescription> exported = ExportedDocument(node)) {
      // Leaves of one document are related instances, whichever mesh (look) they have.
      if (node.children.empty()) instance.reference = "document/" + *exported->id;
      // The move must stay after the line that reads exported->id for the reference.
      instance.representation = std::vector<DocumentDescription>{std::move(*exported)};
    } else if (node.mesh >= 0) {
      // A node with neither a document nor a mesh only groups its children, and its representation
      // is left unset.
      instance.representation = std::vector<DocumentDescription>{{"model", MeshId(node.mesh)}};
    }
    // A new set of names for this node's children, separate from the one its own name was taken
    // from.
    SiblingNames names;
    instance.children.reserve(node.children.size());
    for (int child : node.children) instance.children.push_back(Describe(child, names));
    return instance;
  }

  const tinygltf::Model& model_;
  const std::string& fileName_;
  const LoadOptions& options_;
  AssemblyGeometry& geometry_;
  std::vector<Coefficients> placements_;  // by node, filled by CheckTree
};

// `baseDir` null: no file outside is read.
LoadResult Import(std::string_view bytes, const std::string& source, const std::string* baseDir,
                  const LoadOptions& options) {
  const std::string fileName = FileNameOf(source);
  // Runs on the raw bytes before tinygltf sees them, so that a schema error carries a JSON
  // pointer; tinygltf's own failures come back below as text without one.
  if (auto schema = CheckGltfSchema(bytes)) {
    return AssemblyError{source, schema->pointer, 0, 0, schema->message};
  }
  tinygltf::Model model;
  std::string err;
  std::string warn;
  try {
    tinygltf::TinyGLTF reader;
    reader.SetImageLoader(&IgnoreImage, nullptr);
    tinygltf::FsCallbacks files{};
    files.ExpandFilePath = &ExpandNothing;
    files.WriteWholeFile = &NoWrite;
    // The base folder decides between the two pairs of callbacks, so existence and reading are
    // answered alike: both from regular files, or both refused.
    files.FileExists = baseDir != nullptr ? &FileExists : &NoFile;
    files.ReadWholeFile = baseDir != nullptr ? &ReadRegularFile : &RefuseFile;
    reader.SetFsCallbacks(files);
    const std::string dir = baseDir != nullptr ? *baseDir : std::string();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const bool binary = bytes.substr(0, 4) == "glTF";
    // tinygltf takes the length as an unsigned int, so the cast below would cut a larger size down
    // and parse only a part of the file.
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
      return AssemblyError{source, "", 0, 0, "a file of 4 GiB or more is not read"};
    }
    const auto size = static_cast<unsigned int>(bytes.size());
    const bool ok = binary
                        ? reader.LoadBinaryFromMemory(&model, &err, &warn, data, size, dir)
                        : reader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), size, dir);
    if (!ok) {
      // A failure can come without an error text; the warnings are then quoted instead, or the
      // word "nothing" if there are none either.
      std::string said = err.empty() ? warn : err;
      while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
      return AssemblyError{source, "", 0, 0,
                           "not a readable glTF 2.0 file; the glTF reader said: " +
                               QuoteText(said.empty() ? "nothing" : said)};
    }
  } catch (const std::bad_alloc&) {
    // Caught ahead of std::exception, its base class, which would otherwise take it.
    return AssemblyError{source, "", 0, 0, "out of memory while reading the glTF file"};
  } catch (const std::exception& e) {
    return AssemblyError{source, "", 0, 0, "the glTF reader failed: " + QuoteText(e.what())};
  }
  // A file lists an extension as required when it cannot be read properly without it, so an
  // unknown one fails the load. Extensions that are merely used are not looked at.
  for (std::size_t i = 0; i < model.extensionsRequired.size(); ++i) {
    if (!IsIgnorableExtension(model.extensionsRequired[i])) {
      return AssemblyError{source, "/extensionsRequired/" + std::to_string(i), 0, 0,
                           "the file requires the extension \"" +
                               QuoteText(model.extensionsRequired[i]) +
                               "\", which the importer does not read"};
    }
  }
  LoadedAssembly loaded;
  try {
    Describer describer(model, fileName, options, loaded.geometry);
    loaded.description.root = describer.Root();
  } catch (const Invalid& invalid) {
    // `loaded` is dropped here with whatever geometry was already filled in, so the caller gets a
    // whole result or an error.
    return AssemblyError{source, invalid.pointer, 0, 0, invalid.message};
  }
  loaded.description.description = "imported from " + fileName;
  if (options.withGeometry) {
    loaded.geometry.lengthUnit = "m";  // glTF's unit and axes
    loaded.geometry.metresPerUnit = 1;
    loaded.geometry.up = UpAxis::kY;
    loaded.geometry.sourceFile = fileName;
  }
  return loaded;
}

}  // namespace

LoadResult LoadGltfAssembly(const std::string& path, const LoadOptions& options) {
  Expected<std::string, SourceFileError> bytes = ReadSourceFile(path);
  if (!bytes) return AssemblyError{path, "", 0, 0, bytes.error().message};
  // URIs of external buffers are relative to the glTF file's own folder.
  const std::string baseDir = FolderOf(path);
  return Import(bytes.value(), path, &baseDir, options);
}

LoadResult ParseGltfAssembly(std::string_view bytes, const std::string& source,
                             const LoadOptions& options) {
  // `source` is used for names and errors only here; no file is opened under it.
  return Import(bytes, source, nullptr, options);
}

}  // namespace zot::tool
