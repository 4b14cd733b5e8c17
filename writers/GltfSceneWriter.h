// An export as a glTF 2.0 scene (docs/gltf-and-svg.md), written with tinygltf.
//
// One scene with one root node; under it one node per entry, in entry order, whose
// matrix is the entry's placement (column-major, the translation in the last
// column; left out when it is the identity) and whose name is the entry's node
// path. Each entry node carries extras: the tag, the document identifier and the
// node numbers. A part with a mesh gets one glTF mesh (positions, unit normals where
// the source has them, indices, a material in the part's colour), shared by every
// node of that part; an entry of a part without a mesh is an empty node.
//
// Units and axes are the source's: placements and positions are written as they
// are, and the root node carries no transformation, so that every entry node's
// world matrix is its placement. The root's extras name the length unit when the
// geometry names one (glTF readers assume metres).
#pragma once

#include <string>

#include "ExportScene.h"

namespace zot::writers {

enum class GltfContainer {
  kText,    // .gltf: JSON, the one buffer embedded as a base64 data URI
  kBinary,  // .glb: the JSON chunk and the buffer as the binary chunk
};

// The file's bytes. Fails, naming the entry, when a placement cannot be a glTF node
// matrix: a coefficient beyond single precision, or a linear part that is not a
// rotation and a scale (columns of zero length or not at right angles).
tool::Expected<std::string, DrawingError> WriteGltfScene(const ExportScene& scene,
                                                         GltfContainer container);

}  // namespace zot::writers
