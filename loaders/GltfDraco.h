// Draco-compressed primitives of a glTF file (KHR_draco_mesh_compression): the
// decoding of one primitive's stream, bounded by what the file declares before
// anything is decoded. GltfCompressed.h rewrites the file for tinygltf first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zot::tool {

// A decoded stream expands to at most this many times its own size (the positions,
// normals and indices it declares): several times what Draco reaches on real meshes,
// and a bound on what a short stream can make the importer hold.
constexpr std::size_t kMaxDracoExpansion = 256;

// What the primitive's accessors declare of its stream.
struct DracoRequest {
  std::uint32_t positionId = 0;           // the unique id of POSITION in the stream
  std::optional<std::uint32_t> normalId;  // of NORMAL, when the stream carries it
  std::size_t points = 0;                 // the POSITION accessor's count
  std::optional<std::size_t> indices;     // the indices accessor's count, when it has one
  // Texture coordinate set n and the unique id of TEXCOORD_n in the stream, each set
  // once.
  std::vector<std::pair<std::size_t, std::uint32_t>> texCoordIds;
};

struct DracoTriangles {
  std::vector<float> positions;        // x, y, z per point
  std::vector<float> normals;          // x, y, z per point; empty without normalId
  std::vector<std::uint32_t> corners;  // three per face, into the points
  // u, v per point of each set of texCoordIds, in that order.
  std::vector<std::vector<float>> texcoords;
};

// Decodes the Draco stream `data[0, size)` of a triangle primitive. Refuses, naming
// `pointer` (throws gltf::Invalid, GltfFault.h): a request that expands past
// kMaxDracoExpansion, a stream whose header declares other counts than the request
// (faces for the indices, more vertices than points), one that Draco cannot decode, a
// decoded mesh whose counts differ from the request, a missing or misshapen
// attribute, a value that is not finite.
DracoTriangles DecodeDracoTriangles(const unsigned char* data, std::size_t size,
                                    const DracoRequest& request, const std::string& pointer);

}  // namespace zot::tool
