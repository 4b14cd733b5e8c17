// An export as a glTF 2.0 scene (docs/gltf-and-svg.md), written with tinygltf.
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
// it has them, else the part's palette colour; an entry of a part without a mesh (no
// triangles) is a node without one.
#pragma once

#include <string>

#include "ExportScene.h"

namespace zot::writers {

enum class GltfContainer {
  kText,    // .gltf: JSON, the one buffer embedded as a base64 data URI
  kBinary,  // .glb: the JSON chunk and the buffer as the binary chunk
};

// The file's bytes. Fails, naming the entry, when the scene's paths make no tree
// (ExportScene::treeFault), or when an entry's node cannot hold the matrix it needs:
// a coefficient beyond single precision, a linear part that is not a rotation and a
// scale (columns of zero length or not at right angles), or a parent frame that has
// no inverse.
Expected<std::string, DrawingError> WriteGltfScene(const ExportScene& scene,
                                                   GltfContainer container);

}  // namespace zot::writers
