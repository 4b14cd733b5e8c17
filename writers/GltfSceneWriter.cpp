#include "GltfSceneWriter.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <sstream>
#include <utility>

#include "Coding.h"
#include "PlacementMath.h"
#include "TextEscape.h"

namespace zot::writers {
namespace {

constexpr int kArrayBuffer = 34962;         // vertex attributes
constexpr int kElementArrayBuffer = 34963;  // indices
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

// The placement as glTF's column-major 4x4: the linear part's columns with a 0
// below, then the translation with a 1 below.
std::vector<double> NodeMatrix(const Placement& placement) {
  std::vector<double> matrix(16, 0.0);
  for (int j = 0; j < 4; ++j) {
    for (int i = 0; i < 3; ++i) matrix[4 * j + i] = placement[3 * j + i];
  }
  matrix[15] = 1.0;
  return matrix;
}

// Gives each node of the scene, in pre-order, the local matrix that puts it where it
// belongs: the root the conversion (times its entry's placement when it owns one);
// an entry's node the source's placement where that puts it where its entry is, else
// its entry's placement relative to its parent's frame; any other node the source's
// placement where a node can hold it, else the identity.
class NodePlacer {
 public:
  explicit NodePlacer(const ExportScene& scene)
      : scene_(scene),
        conversion_(GltfConversion(scene)),
        frame_(scene.nodes.size(), kIdentityPlacement),
        parent_(scene.nodes.size(), 0) {}

  // Sets `local` for node `i`; returns "" when a node can hold it, else why not,
  // naming the entry. REQUIRES: the nodes before `i` are placed.
  std::string Place(std::size_t i, Placement& local) {
    const SceneNode& node = scene_.nodes[i];
    for (std::size_t child : node.children) parent_[child] = i;
    if (!node.entry) {
      local = kIdentityPlacement;
      if (i != 0 && node.sourcePlacement && MatrixFault(*node.sourcePlacement).empty()) {
        local = *node.sourcePlacement;
      }
      frame_[i] = i == 0 ? kIdentityPlacement : Compose(frame_[parent_[i]], local);
      if (i == 0) local = conversion_;
      return "";
    }
    const SceneEntry& entry = scene_.entries[*node.entry];
    frame_[i] = entry.placement;
    std::string fault;
    std::string relative;
    if (i == 0) {
      local = Compose(conversion_, entry.placement);
    } else if (node.sourcePlacement && MatrixFault(*node.sourcePlacement).empty() &&
               Agree(Compose(frame_[parent_[i]], *node.sourcePlacement), entry.placement)) {
      local = *node.sourcePlacement;  // the source's own matrix, not one computed again
    } else if (std::optional<Placement> up = Inverse(frame_[parent_[i]])) {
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
    return "entry " + std::to_string(*node.entry + 1) + " (" + entry.name +
           ") cannot be a glTF node: " + fault;
  }

 private:
  const ExportScene& scene_;
  const Placement conversion_;
  // frame_[i]: node i's frame in the exported product's frame, before the conversion.
  std::vector<Placement> frame_;
  std::vector<std::size_t> parent_;  // by node; the root's is unused
};

// Outside bytes into extras: as text under `key` when printable (JSON text must be
// valid UTF-8), else as hex digits under `key` + "Hex", so that nothing is lost.
void PutBytes(tinygltf::Value::Object& extras, const std::string& key, const std::string& bytes) {
  if (IsPrintableText(bytes)) {
    extras[key] = tinygltf::Value(bytes);
  } else {
    extras[key + "Hex"] = tinygltf::Value(HexDigits(bytes));
  }
}

// Builds the one buffer, its views and accessors, the meshes and their materials.
class ModelBuilder {
 public:
  ModelBuilder(tinygltf::Model& model, const ExportScene& scene)
      : model_(model),
        scene_(scene),
        vertices_(scene.parts.size()),
        sourceMaterials_(scene.materials.size(), -1),
        paletteMaterials_(scene.parts.size(), -1) {}

  // The mesh index for entry `entry`, whose part has a mesh: the part's mesh in the
  // entry's look, made once per part and look. The vertices are shared by every look.
  int MeshFor(const SceneEntry& entry) {
    const auto key = std::make_pair(entry.part, entry.material);
    auto known = meshes_.find(key);
    if (known != meshes_.end()) return known->second;
    const ScenePart& part = scene_.parts[entry.part];
    const tool::TriangleMesh& mesh = *part.mesh;
    tinygltf::Mesh gltfMesh;
    gltfMesh.name = PartName(part);
    const auto add = [&](std::size_t first, std::size_t count, int material) {
      tinygltf::Primitive primitive;
      primitive.mode = TINYGLTF_MODE_TRIANGLES;
      const Vertices& vertices = VerticesOf(entry.part);
      primitive.attributes["POSITION"] = vertices.positions;
      if (vertices.normals >= 0) primitive.attributes["NORMAL"] = vertices.normals;
      primitive.indices = AddIndices(mesh.indices, first, count);
      primitive.material = material;
      gltfMesh.primitives.push_back(std::move(primitive));
    };
    if (entry.material || mesh.runs.empty()) {
      add(0, mesh.indices.size(), MaterialFor(entry.part, entry.material));
    } else {
      for (const tool::MaterialRun& run : mesh.runs) {
        if (run.count != 0) add(run.first, run.count, MaterialFor(entry.part, run.material));
      }
    }
    model_.meshes.push_back(std::move(gltfMesh));
    const int index = static_cast<int>(model_.meshes.size()) - 1;
    meshes_.emplace(key, index);
    return index;
  }

  // Adds the buffer when anything was written into it.
  void Finish() {
    if (data_.empty()) return;
    tinygltf::Buffer buffer;
    buffer.data = std::move(data_);
    model_.buffers.push_back(std::move(buffer));
  }

 private:
  struct Vertices {
    int positions = -1;  // accessor indices; -1: not made yet, or no normals
    int normals = -1;
  };

  const Vertices& VerticesOf(std::size_t part) {
    Vertices& vertices = vertices_[part];
    if (vertices.positions < 0) {
      const tool::TriangleMesh& mesh = *scene_.parts[part].mesh;
      vertices.positions = AddPositions(mesh.positions);
      std::vector<float> normals = UnitNormals(mesh.normals);
      if (!normals.empty()) vertices.normals = AddFloats(normals, {}, {});
    }
    return vertices;
  }

  // The glTF material of a source material, else of the part's own, else the part's
  // palette colour.
  int MaterialFor(std::size_t part, std::optional<std::size_t> material) {
    if (!material) material = scene_.parts[part].material;
    if (material) {
      int& made = sourceMaterials_[*material];
      if (made < 0) made = AddSourceMaterial(scene_.materials[*material], *material);
      return made;
    }
    int& made = paletteMaterials_[part];
    if (made < 0) made = AddPaletteMaterial(PartName(scene_.parts[part]), PartColour(part));
    return made;
  }

  // Normals scaled to unit length, or none when any has no direction: a viewer then
  // derives them, which beats shading by a wrong one.
  static std::vector<float> UnitNormals(const std::vector<float>& normals) {
    std::vector<float> unit(normals.size());
    for (std::size_t i = 0; i + 2 < normals.size(); i += 3) {
      const double x = normals[i], y = normals[i + 1], z = normals[i + 2];
      const double length = std::sqrt(x * x + y * y + z * z);
      if (!(length > 1e-12)) return {};
      unit[i] = static_cast<float>(x / length);
      unit[i + 1] = static_cast<float>(y / length);
      unit[i + 2] = static_cast<float>(z / length);
    }
    return unit;
  }

  int AddPositions(const std::vector<float>& positions) {
    std::vector<double> low(3, std::numeric_limits<double>::infinity());
    std::vector<double> high(3, -std::numeric_limits<double>::infinity());
    for (std::size_t i = 0; i < positions.size(); ++i) {
      low[i % 3] = std::min(low[i % 3], static_cast<double>(positions[i]));
      high[i % 3] = std::max(high[i % 3], static_cast<double>(positions[i]));
    }
    return AddFloats(positions, std::move(low), std::move(high));
  }

  int AddFloats(const std::vector<float>& values, std::vector<double> low,
                std::vector<double> high) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(values.data(), values.size(), kArrayBuffer);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_VEC3;
    accessor.count = values.size() / 3;
    accessor.minValues = std::move(low);
    accessor.maxValues = std::move(high);
    return AddAccessor(std::move(accessor));
  }

  int AddIndices(const std::vector<std::uint32_t>& indices, std::size_t first, std::size_t count) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(indices.data() + first, count, kElementArrayBuffer);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = count;
    return AddAccessor(std::move(accessor));
  }

  int AddAccessor(tinygltf::Accessor accessor) {
    model_.accessors.push_back(std::move(accessor));
    return static_cast<int>(model_.accessors.size()) - 1;
  }

  // Appends the `count` 32-bit elements, little-endian, as a view of their own; every
  // view starts at a multiple of four, as vertex attributes must.
  template <typename Element>
  int AddView(const Element* elements, std::size_t count, int target) {
    static_assert(sizeof(Element) == sizeof(std::uint32_t));
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data_.size();
    view.byteLength = count * sizeof(Element);
    view.target = target;
    data_.resize(data_.size() + view.byteLength);
    unsigned char* at = data_.data() + view.byteOffset;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t bits;
      std::memcpy(&bits, &elements[i], sizeof bits);
      format::EncodeFixed32(at, bits);
      at += sizeof bits;
    }
    model_.bufferViews.push_back(std::move(view));
    return static_cast<int>(model_.bufferViews.size()) - 1;
  }

  int AddSourceMaterial(const tool::SurfaceMaterial& source, std::size_t index) {
    tinygltf::Material material;
    material.name = IsPrintableText(source.name) && !source.name.empty()
                        ? source.name
                        : "material " + std::to_string(index);
    const auto unit = [](double value) {
      return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 1.0;
    };
    material.pbrMetallicRoughness.baseColorFactor = {
        unit(source.baseColour[0]), unit(source.baseColour[1]), unit(source.baseColour[2]),
        unit(source.baseColour[3])};
    material.pbrMetallicRoughness.metallicFactor = unit(source.metallic);
    material.pbrMetallicRoughness.roughnessFactor = unit(source.roughness);
    switch (source.alphaMode) {
      case tool::SurfaceMaterial::AlphaMode::kOpaque:
        material.alphaMode = "OPAQUE";
        break;
      case tool::SurfaceMaterial::AlphaMode::kMask:
        material.alphaMode = "MASK";
        material.alphaCutoff =
            std::isfinite(source.alphaCutoff) ? std::max(source.alphaCutoff, 0.0) : 0.5;
        break;
      case tool::SurfaceMaterial::AlphaMode::kBlend:
        material.alphaMode = "BLEND";
        break;
    }
    material.doubleSided = source.doubleSided;
    return PushMaterial(std::move(material));
  }

  int AddPaletteMaterial(const std::string& name, const std::array<double, 3>& colour) {
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.baseColorFactor = {colour[0], colour[1], colour[2], 1.0};
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 0.6;
    // Triangulations of CAD faces do not always wind their triangles outwards.
    material.doubleSided = true;
    tinygltf::Value::Object extras;
    extras["palette"] = tinygltf::Value(true);
    material.extras = tinygltf::Value(std::move(extras));
    return PushMaterial(std::move(material));
  }

  int PushMaterial(tinygltf::Material material) {
    model_.materials.push_back(std::move(material));
    return static_cast<int>(model_.materials.size()) - 1;
  }

  tinygltf::Model& model_;
  const ExportScene& scene_;
  std::vector<unsigned char> data_;
  std::vector<Vertices> vertices_;     // by part
  std::vector<int> sourceMaterials_;   // by source material; -1: not made yet
  std::vector<int> paletteMaterials_;  // by part; -1: not made yet
  std::map<std::pair<std::size_t, std::optional<std::size_t>>, int> meshes_;
};

}  // namespace

Expected<std::string, DrawingError> WriteGltfScene(const ExportScene& scene,
                                                   GltfContainer container) {
  if (!scene.treeFault.empty()) return DrawingError{scene.treeFault};
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = kGenerator;
  tinygltf::Value::Object asset;
  if (!scene.sourceFile.empty()) PutBytes(asset, "source", scene.sourceFile);
  if (!scene.lengthUnit.empty()) PutBytes(asset, "lengthUnit", scene.lengthUnit);
  if (scene.metresPerUnit > 0) {
    asset["metresPerUnit"] = tinygltf::Value(scene.metresPerUnit);
    asset["upAxis"] = tinygltf::Value(std::string(scene.up == tool::UpAxis::kZ ? "z" : "y"));
  }
  if (!asset.empty()) model.asset.extras = tinygltf::Value(std::move(asset));

  ModelBuilder builder(model, scene);
  NodePlacer placer(scene);
  for (std::size_t i = 0; i < scene.nodes.size(); ++i) {
    const SceneNode& sceneNode = scene.nodes[i];
    Placement local;
    if (std::string fault = placer.Place(i, local); !fault.empty()) return DrawingError{fault};
    tinygltf::Node node;
    node.name = sceneNode.name;
    if (local != kIdentityPlacement) node.matrix = NodeMatrix(local);
    tinygltf::Value::Object extras;
    extras["nodeNumber"] = tinygltf::Value(static_cast<int>(sceneNode.number));
    if (sceneNode.entry) {
      const SceneEntry& entry = scene.entries[*sceneNode.entry];
      const ScenePart& part = scene.parts[entry.part];
      if (part.mesh != nullptr) node.mesh = builder.MeshFor(entry);
      PutBytes(extras, "tag", part.tag);
      PutBytes(extras, "documentIdentifier", part.identifier);
      tinygltf::Value::Array numbers;
      for (std::int32_t number : entry.node_numbers) numbers.emplace_back(static_cast<int>(number));
      extras["nodeNumbers"] = tinygltf::Value(std::move(numbers));
    }
    node.extras = tinygltf::Value(std::move(extras));
    for (std::size_t child : sceneNode.children) node.children.push_back(static_cast<int>(child));
    model.nodes.push_back(std::move(node));
  }
  builder.Finish();
  if (model.nodes.empty()) {
    tinygltf::Node root;  // a scene holds at least one node
    root.name = "export";
    model.nodes.push_back(std::move(root));
  }

  tinygltf::Scene gltfScene;
  gltfScene.nodes = {0};
  model.scenes.push_back(std::move(gltfScene));
  model.defaultScene = 0;

  std::ostringstream out;
  try {
    tinygltf::TinyGLTF writer;
    const bool binary = container == GltfContainer::kBinary;
    if (!writer.WriteGltfSceneToStream(&model, out, /*prettyPrint=*/!binary, binary)) {
      return DrawingError{"tinygltf could not write the scene"};
    }
    // tinygltf does not look at the stream; a string stream fails only when it cannot
    // grow, and the scene is then cut short.
    if (!out) throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    return DrawingError{"tinygltf could not write the scene: " + std::string(e.what())};
  }
  return out.str();
}

}  // namespace zot::writers
