// The first checks of a glTF file, before tinygltf reads it: the JSON text found (in
// the binary container when the file starts with the "glTF" magic), parsed with a
// bound on nesting, and the types of every property the importer maps (scene, scenes,
// nodes, meshes, accessors, buffer views, buffers). tinygltf passes over a wrongly
// typed optional property in silence ("scene": "hello" reads as no scene); these
// checks refuse it and name its place as a JSON pointer. Materials, textures, images,
// animations and skins are not read, so they are not checked either.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zot::tool {

// JSON objects and arrays nest at most this deep: far more than any glTF needs, and
// little enough for the recursive parts of tinygltf.
constexpr int kMaxGltfJsonDepth = 64;

struct GltfSchemaError {
  std::string pointer;  // JSON pointer of the offending value; "" for the whole file
  std::string message;  // what was expected, and what was found
};

// Absent when `bytes` (a .gltf or .glb file's content) passes.
std::optional<GltfSchemaError> CheckGltfSchema(std::string_view bytes);

}  // namespace zot::tool
