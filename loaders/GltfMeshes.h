// The meshes of a glTF file (tinygltf's model of it) as triangles: every accessor a
// mesh's primitives read checked (type, component type, that every element lies inside
// its buffer view and the view inside its buffer, index values in range), then the
// triangles of each primitive with the material runs that draw them.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "AssemblyGeometry.h"

namespace tinygltf {
class Model;
}  // namespace tinygltf

namespace zot::tool {

// Checks every primitive of mesh `index` and gives its triangles (`mesh` is filled
// only when `keep`). Throws gltf::Invalid (GltfFault.h) naming the first fault.
// REQUIRES: index < model.meshes.size().
void ReadGltfMesh(const tinygltf::Model& model, std::size_t index, bool keep, TriangleMesh& mesh);

// The bytes of buffer view `index`, checked to lie inside its buffer; valid while
// model.buffers is unchanged. Throws gltf::Invalid at `pointer` (where the file
// refers to the view) for a view out of range, at the view for bytes past its
// buffer.
std::pair<const unsigned char*, std::size_t> GltfViewBytes(const tinygltf::Model& model, int index,
                                                           const std::string& pointer);

}  // namespace zot::tool
