#include "GltfAssembly.h"

#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include <tiny_gltf.h>

#include "GltfCompressed.h"
#include "GltfFault.h"
#include "GltfFiles.h"
#include "GltfMaterials.h"
#include "GltfMeshes.h"
#include "GltfMeshopt.h"
#include "GltfSchema.h"
#include "SiblingNames.h"
#include "SourceFile.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using Coefficients = std::array<double, 12>;
using nlohmann::json;

using gltf::Fail;
using gltf::Invalid;

// Extensions a file may require that the importer reads, or that change nothing it
// reads.
bool IsReadableExtension(const std::string& name) {
  return name == kDracoExtension || name == kMeshoptExtension || name == "KHR_mesh_quantization" ||
         name == "KHR_node_visibility" || name == "KHR_texture_transform" ||
         name == "KHR_lights_punctual" || name == "KHR_texture_basisu" ||
         name == "EXT_texture_webp" || name.rfind("KHR_materials_", 0) == 0;
}

// Images are never decoded. With a non-null `keep`, the encoded bytes of an image a
// URI names (a data URI, or a file the URI checks let through) are kept in the image
// for the geometry; those of an image in a buffer view are not, as tinygltf hands
// them unchecked: the loader takes them from the checked view itself.
bool KeepImage(tinygltf::Image* image, const int, std::string*, std::string*, int, int,
               const unsigned char* bytes, int size, void* keep) {
  if (keep != nullptr && image->bufferView < 0 && size > 0) {
    image->image.assign(bytes, bytes + size);
  }
  return true;
}

// The MIME type an image's first bytes show; empty when they show none the writers
// carry on.
std::string ImageType(const std::vector<unsigned char>& bytes) {
  const auto starts = [&](std::size_t at, const char* magic, std::size_t length) {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, magic, length) == 0;
  };
  if (starts(0, "\x89PNG\r\n\x1a\n", 8)) return "image/png";
  if (starts(0, "\xff\xd8\xff", 3)) return "image/jpeg";
  if (starts(0, "RIFF", 4) && starts(8, "WEBP", 4)) return "image/webp";
  if (starts(0, "\xabKTX 20\xbb\r\n\x1a\n", 12)) return "image/ktx2";
  return "";
}

// The file's images, encoded, into `images`: each image's bytes from its checked
// buffer view, or as KeepImage kept them. An image whose bytes are missing (a file
// not let through) or of no type an image's bytes show is kept empty.
void ReadImages(const tinygltf::Model& model, std::vector<TextureImage>& images) {
  images.resize(model.images.size());
  for (std::size_t i = 0; i < model.images.size(); ++i) {
    const tinygltf::Image& source = model.images[i];
    std::vector<unsigned char> bytes;
    if (source.bufferView >= 0) {
      const auto [data, size] =
          GltfViewBytes(model, source.bufferView, "/images/" + std::to_string(i) + "/bufferView");
      bytes.assign(data, data + size);
    } else {
      bytes = source.image;
    }
    const std::string type = ImageType(bytes);
    if (type.empty()) continue;
    images[i].name = source.name;
    images[i].mimeType = type;
    images[i].bytes = std::move(bytes);
  }
}

// --- Nodes, read as tinygltf reads them (CheckGltfSchema checked their types).

// Whether tinygltf keeps the value in its extras: not null, nor an array or an object
// of nothing it keeps.
bool Kept(const json& value) {
  if (value.is_null()) return false;
  if (!value.is_array() && !value.is_object()) return true;
  for (const json& item : value) {
    if (Kept(item)) return true;
  }
  return false;
}

// The member `key` of the node's extras, when the extras are an object that keeps it.
const json* Extra(const GltfNode& node, const char* key) {
  if (!node.extras.is_object()) return nullptr;
  const auto value = node.extras.find(key);
  return value == node.extras.end() || !Kept(*value) ? nullptr : &*value;
}

template <std::size_t N>
bool AllFinite(const std::array<double, N>& values) {
  for (double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The node's transformation in ZOTMathTransformation's coefficient order. A matrix,
// when given, stands for the translation, rotation and scale.
Coefficients Placement(const GltfNode& node, const std::string& pointer) {
  Coefficients coef{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  if (node.matrix) {
    const std::array<double, 16>& m = *node.matrix;  // column-major 4x4
    if (!AllFinite(m)) Fail(pointer + "/matrix", "expected 16 finite numbers");
    if (m[3] != 0 || m[7] != 0 || m[11] != 0 || m[15] != 1) {
      Fail(pointer + "/matrix", "expected an affine matrix (last row 0, 0, 0, 1)");
    }
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row) coef[3 * column + row] = m[4 * column + row];
    }
    for (int row = 0; row < 3; ++row) coef[9 + row] = m[12 + row];
    return coef;
  }
  const auto check = [&](const auto& v, const char* key) {
    if (v && !AllFinite(*v)) {
      Fail(pointer + "/" + key, "expected " + std::to_string(v->size()) + " finite numbers");
    }
  };
  check(node.translation, "translation");
  check(node.rotation, "rotation");
  check(node.scale, "scale");
  // M = T * R * S: the rotation's columns scaled, then the translation.
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  if (node.rotation) {
    const double x = (*node.rotation)[0], y = (*node.rotation)[1], z = (*node.rotation)[2],
                 w = (*node.rotation)[3];
    const double q[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                            {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                            {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
    std::memcpy(r, q, sizeof r);
  }
  for (int column = 0; column < 3; ++column) {
    const double s = node.scale ? (*node.scale)[static_cast<std::size_t>(column)] : 1.0;
    for (int row = 0; row < 3; ++row) coef[3 * column + row] = r[row][column] * s;
  }
  for (int row = 0; row < 3 && node.translation; ++row) {
    coef[9 + row] = (*node.translation)[static_cast<std::size_t>(row)];
  }
  return coef;
}

bool Shown(const GltfNode& node) {
  if (!node.extensions.is_object()) return true;
  const auto extension = node.extensions.find("KHR_node_visibility");
  if (extension == node.extensions.end() || !extension->is_object()) return true;
  const auto visible = extension->find("visible");
  return visible == extension->end() || !visible->is_boolean() || visible->get<bool>();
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
std::optional<DocumentDescription> ExportedDocument(const GltfNode& node) {
  const json* tag = Extra(node, "tag");
  if (tag == nullptr || !tag->is_string()) return std::nullopt;
  DocumentDescription document;
  const std::string& letters = tag->get_ref<const std::string&>();
  if (letters == "PART") {
    document.type = "ZOTPart";
  } else if (letters == "FILE") {
    document.type = "model";
  } else if (letters == "DBMS") {
    document.type = "VXDB";
  } else {
    return std::nullopt;
  }
  if (const json* id = Extra(node, "documentIdentifier")) {
    if (!id->is_string()) return std::nullopt;
    document.id = id->get<std::string>();
  } else if (const json* hex = Extra(node, "documentIdentifierHex")) {
    if (!hex->is_string()) return std::nullopt;
    std::optional<std::string> bytes = BytesOfHex(hex->get_ref<const std::string&>());
    if (!bytes) return std::nullopt;
    document.id = std::move(*bytes);
  } else {
    return std::nullopt;
  }
  return document;
}

class Describer {
 public:
  // `nodes`: the file's "nodes", which tinygltf may not have read.
  Describer(const tinygltf::Model& model, const GltfNodes& nodes, const std::string& fileName,
            const LoadOptions& options, AssemblyGeometry& geometry)
      : model_(model), nodes_(nodes), fileName_(fileName), options_(options), geometry_(geometry) {}

  InstanceDescription Root() {
    InstanceDescription root;
    root.name = fileName_;
    root.reference = "#root";  // the other references start with "mesh/" or "node/"
    root.identifier = fileName_;
    root.document = fileName_;
    auto materials = ReadGltfMaterials(model_);
    if (!materials) Fail(materials.error().pointer, materials.error().message);
    auto textures = ReadGltfTextures(model_, geometry_);
    if (!textures) Fail(textures.error().pointer, textures.error().message);
    if (options_.withGeometry) {
      geometry_.materials = std::move(materials.value());
      ReadImages(model_, geometry_.images);
    } else {
      geometry_.textures.clear();
      geometry_.samplers.clear();
    }
    if (model_.scenes.empty()) return root;
    const int scene = model_.defaultScene < 0 ? 0 : model_.defaultScene;
    if (static_cast<std::size_t>(scene) >= model_.scenes.size()) {
      Fail("/scene", "scene " + std::to_string(scene) + " is out of range: the file has " +
                         std::to_string(model_.scenes.size()));
    }
    const std::vector<int>& roots = model_.scenes[static_cast<std::size_t>(scene)].nodes;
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
    constexpr int kUnseen = -2;
    constexpr int kSceneRoot = -1;
    std::vector<int> parent(nodes_.size(), kUnseen);
    placements_.resize(nodes_.size());
    // Breadth first, so that a node met twice is reported where the file repeats it.
    std::vector<std::pair<int, int>> queue;  // node, its depth (the scene's roots are 2)
    const auto visit = [&](int node, int from, int depth, const std::string& pointer) {
      if (node < 0 || static_cast<std::size_t>(node) >= nodes_.size()) {
        Fail(pointer, "node " + std::to_string(node) + " is out of range: the file has " +
                          std::to_string(nodes_.size()));
      }
      const auto n = static_cast<std::size_t>(node);
      if (parent[n] != kUnseen) {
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
      if (depth > kMaxInstanceDepth) {
        Fail(pointer, "nodes nest deeper than " + std::to_string(kMaxInstanceDepth) + " levels");
      }
      parent[n] = from;
      queue.emplace_back(node, depth);
    };
    for (std::size_t i = 0; i < roots.size(); ++i) {
      visit(roots[i], kSceneRoot, 2, rootsPointer + "/" + std::to_string(i));
    }
    std::vector<bool> meshSeen(model_.meshes.size(), false);
    std::map<std::string, Claim> claims;  // by document identifier
    for (std::size_t next = 0; next < queue.size(); ++next) {
      const auto [node, depth] = queue[next];
      const std::string pointer = "/nodes/" + std::to_string(node);
      const GltfNode& n = nodes_[static_cast<std::size_t>(node)];
      const std::string& name = n.name;
      // Refused as an assembly file refuses it: the platform's strings end at a NUL.
      if (name.find('\0') != std::string::npos) {
        Fail(pointer + "/name",
             "expected text without NUL (U+0000), found the string \"" + QuoteText(name) + "\"");
      }
      CheckClaim(node, pointer, claims);
      const int meshIndex = n.mesh;
      if (meshIndex >= 0) {
        if (static_cast<std::size_t>(meshIndex) >= model_.meshes.size()) {
          Fail(pointer + "/mesh", "mesh " + std::to_string(meshIndex) +
                                      " is out of range: the file has " +
                                      std::to_string(model_.meshes.size()));
        }
        if (!meshSeen[static_cast<std::size_t>(meshIndex)]) {
          meshSeen[static_cast<std::size_t>(meshIndex)] = true;
          TriangleMesh mesh;
          ReadGltfMesh(model_, static_cast<std::size_t>(meshIndex), options_.withGeometry, mesh);
          if (options_.withGeometry) geometry_.meshes.emplace(MeshId(meshIndex), std::move(mesh));
        }
        if (options_.withGeometry) NameMesh(meshIndex, name);
      }
      placements_[static_cast<std::size_t>(node)] = Placement(n, pointer);
      for (std::size_t i = 0; i < n.children.size(); ++i) {
        visit(n.children[i], node, depth + 1, pointer + "/children/" + std::to_string(i));
      }
    }
    for (std::size_t mesh = 0; mesh < meshSeen.size() && options_.withGeometry; ++mesh) {
      if (meshSeen[mesh]) NameMesh(static_cast<int>(mesh), "mesh " + std::to_string(mesh));
    }
    if (options_.withGeometry) KeyMeshesByExportedDocuments(queue);
  }

  // What a node naming its entry's document says of it: its tag and the vertices it
  // places (the POSITION accessor of each primitive; none without a mesh), which every
  // node naming that document must say alike, as a scene written by zotprs does.
  struct Claim {
    int node = -1;
    std::string tag;
    std::vector<int> vertices;
  };

  // The node's extras name a document only for that node: a NUL in the identifier
  // (the host's identifiers end at one), a documentIdentifier and a
  // documentIdentifierHex that differ, or a claim that contradicts another node's
  // claim of the same document fail. REQUIRES: the node's mesh is in range or absent.
  void CheckClaim(int index, const std::string& pointer, std::map<std::string, Claim>& claims) {
    const GltfNode& node = nodes_[static_cast<std::size_t>(index)];
    const std::optional<DocumentDescription> exported = ExportedDocument(node);
    if (!exported) return;
    const bool text = Extra(node, "documentIdentifier") != nullptr;
    const std::string where =
        pointer + "/extras/" + (text ? "documentIdentifier" : "documentIdentifierHex");
    const std::string& id = *exported->id;
    if (id.find('\0') != std::string::npos) {
      Fail(where,
           "expected a document identifier without NUL (U+0000), found \"" + QuoteText(id) + "\"");
    }
    const json* hex = text ? Extra(node, "documentIdentifierHex") : nullptr;
    if (hex != nullptr) {
      const std::optional<std::string> bytes =
          hex->is_string() ? BytesOfHex(hex->get_ref<const std::string&>()) : std::nullopt;
      if (bytes != id) {
        Fail(pointer + "/extras",
             "the node's documentIdentifier and documentIdentifierHex name different documents");
      }
    }
    Claim claim{index, Extra(node, "tag")->get<std::string>(), {}};
    const int mesh = node.mesh;
    if (mesh >= 0 && static_cast<std::size_t>(mesh) < model_.meshes.size()) {
      for (const tinygltf::Primitive& primitive :
           model_.meshes[static_cast<std::size_t>(mesh)].primitives) {
        const auto position = primitive.attributes.find("POSITION");
        claim.vertices.push_back(position == primitive.attributes.end() ? -1 : position->second);
      }
    }
    const auto [first, added] = claims.emplace(id, claim);
    if (added) return;
    const std::string both = "node " + std::to_string(index) + " and node " +
                             std::to_string(first->second.node) + " name the document \"" +
                             QuoteText(id) + "\"";
    if (first->second.tag != claim.tag) {
      Fail(pointer + "/extras/tag", both + " with different tags (" + claim.tag + " and " +
                                        first->second.tag +
                                        "): what one node's extras say cannot change another node");
    }
    if (first->second.vertices != claim.vertices) {
      Fail(pointer + "/mesh", both + " but place different vertices: one document has one shape");
    }
  }

  // A node naming its entry's document gives that document its mesh and name; a mesh
  // that only such nodes place is then no document of its own.
  void KeyMeshesByExportedDocuments(const std::vector<std::pair<int, int>>& nodes) {
    std::vector<bool> ownDocument(model_.meshes.size(), false);
    for (const auto& [index, depth] : nodes) {
      const GltfNode& n = nodes_[static_cast<std::size_t>(index)];
      const int mesh = n.mesh;
      if (mesh < 0) continue;
      std::optional<DocumentDescription> exported = ExportedDocument(n);
      if (!exported) {
        ownDocument[static_cast<std::size_t>(mesh)] = true;
        continue;
      }
      if (geometry_.meshes.count(*exported->id) != 0) continue;
      geometry_.meshes.emplace(*exported->id, geometry_.meshes.at(MeshId(mesh)));
      auto name = geometry_.names.find(MeshId(mesh));
      if (name != geometry_.names.end()) geometry_.names.emplace(*exported->id, name->second);
    }
    for (const auto& [index, depth] : nodes) {
      const int mesh = nodes_[static_cast<std::size_t>(index)].mesh;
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
    const GltfNode& node = nodes_[static_cast<std::size_t>(index)];
    const std::string& name = node.name;
    const int mesh = node.mesh;
    const std::vector<int>& children = node.children;
    InstanceDescription instance;
    instance.name = siblings.Take(name.empty() ? "node" + std::to_string(index) : name);
    instance.reference = mesh >= 0 && children.empty() ? "mesh/" + std::to_string(mesh)
                                                       : "node/" + std::to_string(index);
    instance.identifier = "node/" + std::to_string(index);
    instance.document = fileName_;
    instance.shown = Shown(node);
    instance.placement = placements_[static_cast<std::size_t>(index)];
    if (std::optional<DocumentDescription> exported = ExportedDocument(node)) {
      // Leaves of one document are related instances, whichever mesh (look) they have.
      if (children.empty()) instance.reference = "document/" + *exported->id;
      instance.representation = std::vector<DocumentDescription>{std::move(*exported)};
    } else if (mesh >= 0) {
      instance.representation = std::vector<DocumentDescription>{{"model", MeshId(mesh)}};
    }
    SiblingNames names;
    instance.children.reserve(children.size());
    for (int child : children) instance.children.push_back(Describe(child, names));
    return instance;
  }

  const tinygltf::Model& model_;
  const GltfNodes& nodes_;
  const std::string& fileName_;
  const LoadOptions& options_;
  AssemblyGeometry& geometry_;
  std::vector<Coefficients> placements_;  // by node, filled by CheckTree
};

// `baseDir` null: no file outside is read.
LoadResult Import(std::string_view bytes, const std::string& source, const std::string* baseDir,
                  const LoadOptions& options) {
  const std::string fileName = FileNameOf(source);
  GltfOutline outline;
  struct NodesReleaser {
    ~NodesReleaser() { ReleaseGltfNodes(nodes); }
    GltfNodes& nodes;
  } releasedNodes{outline.nodes};
  if (auto schema = CheckGltfSchema(bytes, &outline)) {
    return AssemblyError{source, schema->pointer, 0, 0, schema->message};
  }
  // Before tinygltf, which fails on a compressed mesh with an accessor error.
  for (std::size_t i = 0; i < outline.extensionsRequired.size(); ++i) {
    if (!IsReadableExtension(outline.extensionsRequired[i])) {
      return AssemblyError{source, "/extensionsRequired/" + std::to_string(i), 0, 0,
                           "the file requires the extension \"" +
                               QuoteText(outline.extensionsRequired[i]) +
                               "\", which the importer does not read"};
    }
  }
  AllowedFiles allowed;
  if (baseDir != nullptr) {
    if (auto refused = CheckGltfUris(outline, source, *baseDir, allowed, options.withGeometry)) {
      return *refused;
    }
  }
  tinygltf::Model model;
  std::string err;
  std::string warn;
  std::string rewritten;
  try {
    if (outline.draco || outline.meshopt) {
      rewritten = RewrittenForTinygltf(bytes, outline);
    }
    // The nodes are read from `outline`: tinygltf would build a JSON tree and a node
    // of its own for each one again.
    const bool binary = bytes.substr(0, 4) == "glTF";
    if (!outline.nodes.empty()) {
      if (rewritten.empty() && !binary && !outline.withoutNodes.empty()) {
        rewritten = std::move(outline.withoutNodes);  // a .gltf is its JSON text
      } else {
        if (rewritten.empty()) rewritten = bytes;
        BlankGltfNodes(rewritten);
      }
    }
    if (!rewritten.empty()) bytes = rewritten;
    tinygltf::TinyGLTF reader;
    int keep = 0;
    reader.SetImageLoader(&KeepImage, options.withGeometry ? &keep : nullptr);
    reader.SetFsCallbacks(GltfFileCallbacks(baseDir != nullptr ? &allowed : nullptr));
    const std::string dir = baseDir != nullptr ? *baseDir : std::string();
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.size() > std::numeric_limits<unsigned int>::max()) {
      return AssemblyError{source, "", 0, 0, "a file of 4 GiB or more is not read"};
    }
    const auto size = static_cast<unsigned int>(bytes.size());
    const bool ok = binary
                        ? reader.LoadBinaryFromMemory(&model, &err, &warn, data, size, dir)
                        : reader.LoadASCIIFromString(&model, &err, &warn, bytes.data(), size, dir);
    if (!ok) {
      std::string said = err.empty() ? warn : err;
      while (!said.empty() && (said.back() == '\n' || said.back() == ' ')) said.pop_back();
      // tinygltf catches a failed allocation of its JSON parser and says so in words.
      if (said.find("std::bad_alloc") != std::string::npos) throw std::bad_alloc();
      return AssemblyError{source, "", 0, 0,
                           "not a readable glTF 2.0 file; the glTF reader said: " +
                               QuoteText(said.empty() ? "nothing" : said)};
    }
  } catch (const std::bad_alloc&) {
    return AssemblyError{source, "", 0, 0, "out of memory while reading the glTF file"};
  } catch (const std::exception& e) {
    return AssemblyError{source, "", 0, 0, "the glTF reader failed: " + QuoteText(e.what())};
  }
  LoadedAssembly loaded;
  try {
    DecodeMeshoptViews(model);
    Describer describer(model, outline.nodes, fileName, options, loaded.geometry);
    loaded.description.root = describer.Root();
  } catch (const Invalid& invalid) {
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

LoadResult LoadGltfAssembly(const InputSource& input, const LoadOptions& options) {
  Expected<std::string, SourceFileError> bytes = ReadSourceFile(input.fd.get(), input.size);
  if (!bytes) return AssemblyError{input.path, "", 0, 0, bytes.error().message};
  const std::string baseDir = FolderOf(input.path);
  return Import(bytes.value(), input.path, &baseDir, options);
}

LoadResult ParseGltfAssembly(std::string_view bytes, const std::string& source,
                             const LoadOptions& options) {
  // `source` is used for names and errors only here; no file is opened under it.
  return Import(bytes, source, nullptr, options);
}

}  // namespace zot::tool