// The glTF 2.0 importer: a .gltf or .glb file read with tinygltf and described as an
// assembly. The root instance stands for the file, the default scene's root nodes are
// its children, and every node below is an instance with the file's hierarchy kept
// exactly. Placements come from each node's matrix or translation, rotation and scale;
// a node with a mesh carries one document of type "model" naming the mesh
// ("file.glb#mesh/3"); nodes without children sharing a mesh are related instances
// of one reference; KHR_node_visibility's "visible": false hides a node. With
// geometry, each mesh is named for legends by its name, else by the first node that
// places it (breadth first) with a name, else "mesh 3". The file is checked
// completely (GltfSchema.h, then node cycles and parents, index ranges, and every
// accessor the scene's meshes read, bounds and index values included) before
// anything is described, whether geometry is asked for or not.
#pragma once

#include <string>
#include <string_view>

#include "AssemblyLoader.h"

namespace zot::tool {

// Reads the file at `path`. A buffer's URI (other than a data URI), percent-decoding
// applied, must name a regular file of the buffer's byteLength in the file's folder or
// below it: an absolute path, a ".." that climbs out, a symbolic link that leads out,
// another scheme, or something that is not a regular file is refused, naming the URI.
// Image URIs are held to the same rule but never opened.
LoadResult LoadGltfAssembly(const std::string& path, const LoadOptions& options);

// The same for the regular file `input`, its bytes read through its descriptor; its
// buffers are found beside input.path.
LoadResult LoadGltfAssembly(const InputSource& input, const LoadOptions& options);

// The same for a file's content in memory, named `source` in errors and instance
// names. Nothing outside is read: a buffer with a file URI is refused as missing.
LoadResult ParseGltfAssembly(std::string_view bytes, const std::string& source,
                             const LoadOptions& options);

}  // namespace zot::tool
