#include "GltfSceneWriter.h"

#include <tiny_gltf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <sstream>
#include <utility>

#include "Coding.h"
#include "TextEscape.h"

namespace zot::writers {
namespace {

constexpr int kArrayBuffer = 34962;         // vertex attributes
constexpr int kElementArrayBuffer = 34963;  // indices
// How far from a right angle two columns of a placement may be, as the cosine of
// the angle between them: what rounding leaves in a rotation read from a file.
constexpr double kOrthogonalityTolerance = 1e-6;

constexpr Placement kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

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
  explicit ModelBuilder(tinygltf::Model& model) : model_(model) {}

  // The mesh index for `part`, whose mesh is not null.
  int AddMesh(const ScenePart& part, std::size_t partIndex) {
    const tool::TriangleMesh& mesh = *part.mesh;
    tinygltf::Primitive primitive;
    primitive.mode = TINYGLTF_MODE_TRIANGLES;
    primitive.attributes["POSITION"] = AddPositions(mesh.positions);
    std::vector<float> normals = UnitNormals(mesh.normals);
    if (!normals.empty()) primitive.attributes["NORMAL"] = AddFloats(normals, {}, {});
    primitive.indices = AddIndices(mesh.indices);
    primitive.material = AddMaterial(PartName(part), PartColour(partIndex));

    tinygltf::Mesh gltfMesh;
    gltfMesh.name = PartName(part);
    gltfMesh.primitives.push_back(std::move(primitive));
    model_.meshes.push_back(std::move(gltfMesh));
    return static_cast<int>(model_.meshes.size()) - 1;
  }

  // Adds the buffer when anything was written into it.
  void Finish() {
    if (data_.empty()) return;
    tinygltf::Buffer buffer;
    buffer.data = std::move(data_);
    model_.buffers.push_back(std::move(buffer));
  }

 private:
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
    accessor.bufferView = AddView(values, kArrayBuffer);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = TINYGLTF_TYPE_VEC3;
    accessor.count = values.size() / 3;
    accessor.minValues = std::move(low);
    accessor.maxValues = std::move(high);
    return AddAccessor(std::move(accessor));
  }

  int AddIndices(const std::vector<std::uint32_t>& indices) {
    tinygltf::Accessor accessor;
    accessor.bufferView = AddView(indices, kElementArrayBuffer);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT;
    accessor.type = TINYGLTF_TYPE_SCALAR;
    accessor.count = indices.size();
    return AddAccessor(std::move(accessor));
  }

  int AddAccessor(tinygltf::Accessor accessor) {
    model_.accessors.push_back(std::move(accessor));
    return static_cast<int>(model_.accessors.size()) - 1;
  }

  // Appends the 32-bit elements, little-endian, as a view of their own; every view
  // starts at a multiple of four, as vertex attributes must.
  template <typename Element>
  int AddView(const std::vector<Element>& elements, int target) {
    static_assert(sizeof(Element) == sizeof(std::uint32_t));
    tinygltf::BufferView view;
    view.buffer = 0;
    view.byteOffset = data_.size();
    view.byteLength = elements.size() * sizeof(Element);
    view.target = target;
    data_.resize(data_.size() + view.byteLength);
    unsigned char* at = data_.data() + view.byteOffset;
    for (Element element : elements) {
      std::uint32_t bits;
      std::memcpy(&bits, &element, sizeof bits);
      format::EncodeFixed32(at, bits);
      at += sizeof bits;
    }
    model_.bufferViews.push_back(std::move(view));
    return static_cast<int>(model_.bufferViews.size()) - 1;
  }

  int AddMaterial(const std::string& name, const std::array<double, 3>& colour) {
    tinygltf::Material material;
    material.name = name;
    material.pbrMetallicRoughness.baseColorFactor = {colour[0], colour[1], colour[2], 1.0};
    material.pbrMetallicRoughness.metallicFactor = 0.0;
    material.pbrMetallicRoughness.roughnessFactor = 0.6;
    // Triangulations of CAD faces do not always wind their triangles outwards.
    material.doubleSided = true;
    model_.materials.push_back(std::move(material));
    return static_cast<int>(model_.materials.size()) - 1;
  }

  tinygltf::Model& model_;
  std::vector<unsigned char> data_;
};

}  // namespace

tool::Expected<std::string, DrawingError> WriteGltfScene(const ExportScene& scene,
                                                         GltfContainer container) {
  tinygltf::Model model;
  model.asset.version = "2.0";
  model.asset.generator = "zotprs";

  ModelBuilder builder(model);
  std::vector<int> meshOf(scene.parts.size(), -1);
  for (std::size_t p = 0; p < scene.parts.size(); ++p) {
    if (scene.parts[p].mesh != nullptr) meshOf[p] = builder.AddMesh(scene.parts[p], p);
  }
  builder.Finish();

  tinygltf::Node root;
  root.name = "export";
  if (!scene.lengthUnit.empty()) {
    tinygltf::Value::Object extras;
    PutBytes(extras, "lengthUnit", scene.lengthUnit);
    root.extras = tinygltf::Value(std::move(extras));
  }
  model.nodes.push_back(std::move(root));

  for (std::size_t i = 0; i < scene.entries.size(); ++i) {
    const SceneEntry& entry = scene.entries[i];
    if (std::string fault = MatrixFault(entry.placement); !fault.empty()) {
      return DrawingError{"entry " + std::to_string(i + 1) + " (" + entry.name +
                          ") cannot be a glTF node: its placement is no rotation, scale and "
                          "translation: " +
                          fault};
    }
    tinygltf::Node node;
    node.name = entry.name;
    if (entry.placement != kIdentity) node.matrix = NodeMatrix(entry.placement);
    node.mesh = meshOf[entry.part];

    const ScenePart& part = scene.parts[entry.part];
    tinygltf::Value::Object extras;
    PutBytes(extras, "tag", part.tag);
    PutBytes(extras, "documentIdentifier", part.identifier);
    tinygltf::Value::Array numbers;
    for (std::int32_t number : entry.node_numbers) numbers.emplace_back(static_cast<int>(number));
    extras["nodeNumbers"] = tinygltf::Value(std::move(numbers));
    node.extras = tinygltf::Value(std::move(extras));

    model.nodes.push_back(std::move(node));
    model.nodes.front().children.push_back(static_cast<int>(model.nodes.size()) - 1);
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
