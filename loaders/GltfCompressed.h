// A glTF file with compressed meshes, rewritten so that tinygltf reads it; the
// importer then decodes what is compressed (GltfDraco.h, GltfMeshopt.h). tinygltf
// refuses an indices accessor without a buffer view, which a Draco-compressed
// primitive's is, and a buffer without a URI outside a glb, which a meshopt file's
// fallback buffer is.
#pragma once

#include <string>
#include <string_view>

#include "GltfSchema.h"

namespace zot::tool {

// `bytes` (a .gltf or .glb file that passed CheckGltfSchema, which filled `outline`)
// with, when outline.draco, the "indices" of each Draco-compressed primitive moved
// into its extension object (an "indices" the file puts there is dropped), and, when
// outline.meshopt, each meshopt-compressed buffer view pointed at its compressed
// bytes (the extension's buffer, byteOffset and byteLength), its own byteLength kept
// in the extension as "decodedByteLength" (one the file puts there is dropped), and
// the fallback buffers left out (a view still on one is put on buffer -1).
std::string RewrittenForTinygltf(std::string_view bytes, const GltfOutline& outline);

}  // namespace zot::tool
