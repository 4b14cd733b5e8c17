// The materials of a glTF file (tinygltf's reading of it) in the terms the writers
// draw with: base colour, metallic and roughness factors, alpha mode and cutoff,
// double-sidedness, emission, and the textures they sample with their samplers.
#pragma once

#include <tiny_gltf.h>

#include <string>
#include <variant>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyGeometry.h"

namespace zot::tool {

struct GltfMaterialFault {
  std::string pointer;  // JSON pointer of the faulty value
  std::string message;
};

// Every material of the file, in its order (material i of the file is element i),
// named as the file names it. Fails on the first factor that is not a finite number
// in [0, 1] (a base colour of other than four), an alpha mode glTF does not define,
// or a negative or infinite alpha cutoff, a texture reference out of range.
Expected<std::vector<SurfaceMaterial>, GltfMaterialFault> ReadGltfMaterials(
    const tinygltf::Model& model);

// The file's samplers and textures into `geometry` (not its images: the loader
// reads those through its own file checks). Fails on a texture whose sampler or
// image is out of range.
Expected<std::monostate, GltfMaterialFault> ReadGltfTextures(const tinygltf::Model& model,
                                                             AssemblyGeometry& geometry);

}  // namespace zot::tool
