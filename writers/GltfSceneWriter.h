// An export as a glTF 2.0 scene (docs/gltf-and-svg.md), written straight from the
// scene and its meshes: the JSON is streamed as it is made, the buffer from the
// meshes themselves, so that nothing the size of the scene is held twice.
//
// One scene whose nodes are the export's tree: one node per node on an entry's path,
// named after it, its children in listing order, the root (the exported product)
// the scene's one root node. The root's matrix takes the source's units and axes to
// glTF's metres and +Y up (a STEP source's millimetres and Z up; a glTF source and
// an unknown unit are left as they are), so that the world matrix of the node of
// every entry is that conversion times the entry's placement: an entry's node gets
// the local matrix that makes this hold, a node that owns no entry the placement the
// source gives it (the identity when it is unknown). Every node's extras carry its
// node number, an entry's node also the tag, the document identifier and the node
// numbers of the entry. A part with a mesh gets one glTF mesh per look (the part's
// own, or an occurrence's), sharing the part's vertices: the source's materials where
// it has them, with their textures (the images embedded in the buffer, the texture
// coordinate sets they sample beside the positions), else the part's palette colour;
// an entry of a part without a mesh (no triangles) is a node without one.
#pragma once

#include <ostream>
#include <string>
#include <variant>

#include "ExportScene.h"
#include "GltfCompression.h"

namespace zot::writers {

enum class GltfContainer {
  kText,    // .gltf: JSON, the one buffer embedded as a base64 data URI
  kBinary,  // .glb: the JSON chunk and the buffer as the binary chunk
};

// Whether a .glb's stream may go back to its start once written: a stream that
// writes where it is told (not one that appends, nor a pipe). Allowed, the JSON is
// made once and the lengths before it written last.
enum class GlbRewind { kNever, kAllowed };

// Writes the file's bytes to `out`. Fails, naming the entry, when the scene's paths
// make no tree (ExportScene::treeFault), or when an entry's node cannot hold the
// matrix it needs: a coefficient beyond single precision, a linear part that is not
// a rotation and a scale (columns of zero length or not at right angles), or a
// parent frame that has no inverse. Every such check is made before the first byte
// is written, so a refused scene writes nothing. A failed write of `out` is left to
// the stream: its exception (or its state) is the caller's. Other than kNone,
// `compression` stores the meshes compressed (GltfCompression.h), every view encoded
// before the first byte too. `rewind` applies to kBinary only.
Expected<std::monostate, DrawingError> WriteGltfScene(
    std::ostream& out, const ExportScene& scene, GltfContainer container,
    GltfCompression compression = GltfCompression::kNone, GlbRewind rewind = GlbRewind::kNever);

// The file's bytes, as WriteGltfScene above writes them.
Expected<std::string, DrawingError> WriteGltfScene(
    const ExportScene& scene, GltfContainer container,
    GltfCompression compression = GltfCompression::kNone);

}  // namespace zot::writers
