// The first checks of a glTF file, before tinygltf reads it: the JSON text found (in
// the binary container when the file starts with the "glTF" magic), parsed with a
// bound on nesting, and the types of every property the importer maps (scene, scenes,
// nodes, meshes, accessors, buffer views, buffers). tinygltf passes over a wrongly
// typed optional property in silence ("scene": "hello" reads as no scene); these
// checks refuse it and name its place as a JSON pointer. Of images only the "uri" is
// checked (the importer confines it to the file's folder); materials, textures,
// animations and skins are not read, so they are not checked either. A primitive's
// Draco extension, a buffer view's and a buffer's meshopt extension are checked as
// their owner is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "GltfNodes.h"

namespace zot::tool {

// JSON objects and arrays nest at most this deep: far more than any glTF needs, and
// little enough for the recursive parts of tinygltf.
constexpr int kMaxGltfJsonDepth = 64;

struct GltfSchemaError {
  std::string pointer;  // JSON pointer of the offending value; "" for the whole file
  std::string message;  // what was expected, and what was found
};

// A buffer's or an image's "uri", as the file gives it (a data URI included).
struct GltfUri {
  std::string pointer;  // "/buffers/0/uri", "/images/2/uri"
  std::string uri;
  bool buffer = false;           // else an image
  std::uint64_t byteLength = 0;  // a buffer's; 0 for an image
};

// The extension of a primitive whose triangles are Draco-compressed.
constexpr const char* kDracoExtension = "KHR_draco_mesh_compression";
// The extension of a buffer view whose bytes are meshopt-compressed (and of the
// fallback buffer that stands for the decoded bytes).
constexpr const char* kMeshoptExtension = "EXT_meshopt_compression";

// What the importer needs to know of a file before tinygltf reads it.
struct GltfOutline {
  std::vector<GltfUri> uris;                    // buffers first, then images
  std::vector<std::string> extensionsRequired;  // as the file lists them
  bool draco = false;                           // some primitive is Draco-compressed
  bool meshopt = false;                         // some buffer view is meshopt-compressed
  // The file's "nodes" (none when it has none), so that the importer reads them from
  // here and tinygltf need not (BlankGltfNodes). The owner releases their JSON values
  // with ReleaseGltfNodes.
  GltfNodes nodes;
  // The file's JSON text with its "nodes" array emptied, when the checks made it on
  // the way; else empty.
  std::string withoutNodes;
};

// Absent when `bytes` (a .gltf or .glb file's content) passes; `outline`, when given,
// is then filled.
std::optional<GltfSchemaError> CheckGltfSchema(std::string_view bytes,
                                               GltfOutline* outline = nullptr);

// Overwrites each "nodes" array of the top-level object in `bytes` (a file that
// CheckGltfSchema passed) with an empty array padded by spaces, so that every length
// and offset in the file stays. Returns whether any was found: a key written with
// escapes is left as it is.
bool BlankGltfNodes(std::string& bytes);

}  // namespace zot::tool
