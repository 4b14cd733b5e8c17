/*
 * Turns each tinygltf material into a SurfaceMaterial, stopping at the first value that is out of
 * range. ReadGltfMaterials walks the list in file order and passes Read a JSON pointer prefix,
 * which Read extends to name the exact faulty value. An empty optional from Read means the
 * material was accepted.
 */
#include "GltfMaterials.h"

#include <cmath>
#include <optional>

namespace zot::tool {
namespace {

// Both ends are allowed: 0 and 1 pass, while -0.1, 1.01, NaN and infinity fail.
bool IsUnitFactor(double value) { return std::isfinite(value) && value >= 0 && value <= 1; }

// The material, or the fault of its first bad value (the pointer below `at`).
std::optional<GltfMaterialFault> Read(const tinygltf::Material& source, const std::string& at,
                                      SurfaceMaterial& material) {
  material.name = source.name;
  const tinygltf::PbrMetallicRoughness& pbr = source.pbrMetallicRoughness;
  const std::string pbrAt = at + "/pbrMetallicRoughness";
  // The size has to be settled first, because the loop below indexes four elements without
  // looking.
  if (pbr.baseColorFactor.size() != 4) {
    return GltfMaterialFault{pbrAt + "/baseColorFactor", "expected 4 numbers in [0, 1]"};
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsUnitFactor(pbr.baseColorFactor[i])) {
      return GltfMaterialFault{pbrAt + "/baseColorFactor/" + std::to_string(i),
                               "expected a number in [0, 1]"};
    }
    material.baseColour[i] = pbr.baseColorFactor[i];
  }
  if (!IsUnitFactor(pbr.metallicFactor)) {
    return GltfMaterialFault{pbrAt + "/metallicFactor", "expected a number in [0, 1]"};
  }
  if (!IsUnitFactor(pbr.roughnessFactor)) {
    return GltfMaterialFault{pbrAt + "/roughnessFactor", "expected a number in [0, 1]"};
  }
  material.metallic = pbr.metallicFactor;
  material.roughness = pbr.roughnessFactor;
  // The match is exact, so "mask" in lower case reaches the last branch and is refused.
  if (source.alphaMode == "OPAQUE") {
    material.alphaMode = SurfaceMaterial::AlphaMode::kOpaque;
  } else if (source.alphaMode == "MASK") {
    material.alphaMode = SurfaceMaterial::AlphaMode::kMask;
  } else if (source.alphaMode == "BLEND") {
    material.alphaMode = SurfaceMaterial::AlphaMode::kBlend;
  } else {
    return GltfMaterialFault{at + "/alphaMode", "expected OPAQUE, MASK or BLEND"};
  }
  // Checked whatever the alpha mode is, and without an upper limit: 1.5 passes, -0.5 does not.
  if (!std::isfinite(source.alphaCutoff) || source.alphaCutoff < 0) {
    return GltfMaterialFault{at + "/alphaCutoff", "expected a finite number of 0 or more"};
  }
  material.alphaCutoff = source.alphaCutoff;
  material.doubleSided = source.doubleSided;
  return std::nullopt;
}

}  // namespace

Expected<std::vector<SurfaceMaterial>, GltfMaterialFault> ReadGltfMaterials(
    const tinygltf::Model& model) {
  // Sized up front so that Read fills element i in place; on a fault the partly filled vector is
  // dropped.
  std::vector<SurfaceMaterial> materials(model.materials.size());
  for (std::size_t i = 0; i < model.materials.size(); ++i) {
    if (auto fault = Read(model.materials[i], "/materials/" + std::to_string(i), materials[i])) {
      return *fault;
    }
  }
  return materials;
}

}  // namespace zot::tool
