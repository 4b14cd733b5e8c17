// Meshopt-compressed buffer views of a glTF file (EXT_meshopt_compression), decoded
// with Debian's libmeshoptimizer before the meshes are read, each bounded by what
// the file declares before anything is decoded.
#pragma once

#include <cstddef>

namespace tinygltf {
class Model;
}  // namespace tinygltf

namespace zot::tool {

// The decoded bytes of all views together are at most this many times the bytes
// of all buffers, and each view's at most this many times its compressed bytes
// (plus a few kilobytes for a tiny stream): several times what the codec reaches on
// real meshes, and a bound on what a short stream can make the importer hold.
constexpr std::size_t kMaxMeshoptExpansion = 256;

// Decodes each compressed view of `model` (as RewrittenForTinygltf left it: pointed
// at its compressed bytes, its decoded length in the extension) into a buffer of its
// own appended to model.buffers, and points the view at it. Throws gltf::Invalid
// (GltfFault.h) naming the view's extension: a missing or unknown count, stride,
// mode or filter; a stride the mode does not allow; a count times stride other than
// the view's length; compressed bytes past their buffer; an expansion past the
// bounds; a stream that the codec refuses (cut short, malformed).
void DecodeMeshoptViews(tinygltf::Model& model);

}  // namespace zot::tool
