// The encoders of a compressed glTF scene: meshoptimizer's vertex and index codecs
// (EXT_meshopt_compression, with KHR_mesh_quantization's byte normals) and Draco's
// mesh codec (KHR_draco_mesh_compression).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "AssemblyGeometry.h"

namespace zot::writers {

enum class GltfCompression {
  kNone,     // plain float vertices and 32-bit indices
  kMeshopt,  // EXT_meshopt_compression, with KHR_mesh_quantization
  kDraco,    // KHR_draco_mesh_compression
};

// Positions on a grid of a power of two no coarser than the mesh's largest extent
// in 2^14 - 1 steps (Draco's grid, and the one 14-bit quantization across the mesh's
// box gives), and the bits of an octahedral normal.
constexpr int kMeshoptPositionBits = 14;
constexpr int kMeshoptNormalBits = 8;
// Texture coordinates on the same kind of grid, in 2^12 - 1 steps of their extent.
constexpr int kMeshoptTexCoordBits = 12;
// Draco's quantization: bits across the primitive's box.
constexpr int kDracoPositionBits = 14;
constexpr int kDracoNormalBits = 10;
constexpr int kDracoTexCoordBits = 12;

// A part's vertices, triangles, lines and points in the order meshoptimizer's codecs
// compress best: each run's triangles reordered for the vertex cache (a run keeps its
// triangles and its place), the vertices in the order the triangles, then the lines,
// then the points first use them. Unused vertices are dropped. Normals are copied
// when given (unit length, three a vertex), and each set of texture coordinates
// given (two a vertex).
struct ReorderedMesh {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<std::vector<float>> texcoords;
  std::vector<std::uint32_t> indices;
  std::vector<std::uint32_t> lines;
  std::vector<std::uint32_t> points;
};
ReorderedMesh ReorderForMeshopt(const tool::TriangleMesh& mesh, const std::vector<float>& normals,
                                const std::vector<std::vector<float>>& texcoords = {});

// One meshopt view: the compressed bytes and what the view's extension states.
struct MeshoptView {
  std::vector<unsigned char> bytes;
  std::size_t count = 0;   // elements
  std::size_t stride = 0;  // bytes an element, decoded
};

// Positions (three floats a vertex, kMeshoptPositionBits) or texture coordinates
// (two, kMeshoptTexCoordBits) of at least one vertex through the exponential filter:
// a word a float, decoded as floats on the grid above for that many bits. `low` and
// `high` get the bounds of the decoded values (the first `components` of each).
std::vector<std::uint32_t> FilterMeshoptExponential(const std::vector<float>& values,
                                                    std::size_t components, int bits,
                                                    std::array<double, 3>& low,
                                                    std::array<double, 3>& high);
// Unit normals, three floats a vertex, as octahedral bytes (four a vertex).
std::vector<unsigned char> FilterMeshoptNormals(const std::vector<float>& xyz);
// `count` elements of `stride` bytes (filtered as above) with the ATTRIBUTES codec.
MeshoptView EncodeMeshoptVertices(const void* data, std::size_t count, std::size_t stride);
// Indices [first, first + count) as 32-bit indices: of triangles with the
// TRIANGLES codec, else (lines, points) with the INDICES one.
MeshoptView EncodeMeshoptIndices(const std::vector<std::uint32_t>& indices, std::size_t first,
                                 std::size_t count, std::size_t vertices, bool triangles);

// A hash of encoded bytes, to find equal streams.
std::uint64_t StreamHash(const std::vector<unsigned char>& bytes);

// What a meshopt stream holds, which fixes its filter, codec and element size.
enum class MeshoptKind {
  kPositions,  // FilterMeshoptExponential's words, 12 bytes a vertex, EXPONENTIAL
  kNormals,    // FilterMeshoptNormals' bytes, 4 a vertex, OCTAHEDRAL
  kTexCoords,  // FilterMeshoptExponential's words, 8 bytes a vertex, EXPONENTIAL
  kTriangles,  // 32-bit indices of triangles, TRIANGLES
  kIndices,    // 32-bit indices of lines or points, INDICES
};
std::size_t MeshoptStride(MeshoptKind kind);

// Streams packed into the views of a meshopt file: a stream byte-equal to an earlier
// one of its kind is stored once, and the others share views, one open view a kind
// that is encoded (one codec call) once it holds `viewBytes` decoded bytes or at
// Finish. Triangles that reuse more than 256 of the open view's vertex numbers
// (another part's, which the codec cannot predict) start a view of their own. Only
// the open views' plain bytes and each stream's bytes encoded alone (to find equal
// ones) are held besides the encoded views.
class MeshoptPacker {
 public:
  static constexpr std::size_t kMeshoptViewBytes = std::size_t{1} << 24;
  explicit MeshoptPacker(std::size_t viewBytes = kMeshoptViewBytes) : viewBytes_(viewBytes) {}

  // Where a stored stream lies: its view, and its first byte in the decoded view.
  struct Placed {
    std::size_t view = 0;
    std::size_t offset = 0;
  };
  struct View {
    MeshoptKind kind = MeshoptKind::kPositions;
    MeshoptView encoded;
  };

  // Adds `count` elements of `kind` at `data`, and returns the number of the stream
  // that stores them: the streams are numbered as first added, and equal ones share
  // the number of the first.
  std::size_t Add(MeshoptKind kind, const void* data, std::size_t count);
  // Encodes the open views. Call once, after the last Add.
  void Finish();

  // After Finish: by stream number, and the views in the order they were encoded.
  const std::vector<Placed>& streams() const { return streams_; }
  std::vector<View>& views() { return views_; }

 private:
  struct Open {
    std::vector<unsigned char> bytes;
    std::size_t vertices = 0;  // one more than the largest index
    std::vector<std::size_t> streams;
  };
  void Close(MeshoptKind kind);

  std::size_t viewBytes_;
  std::array<Open, 5> open_;
  std::vector<Placed> streams_;
  std::vector<MeshoptKind> kinds_;                                    // by stream
  std::vector<std::size_t> counts_;                                   // by stream
  std::vector<std::vector<unsigned char>> alone_;                     // by stream: encoded alone
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> seen_;  // hash of alone_: streams
  std::vector<View> views_;
};

// One Draco stream: the triangles indices[first, first + count) of a mesh with the
// vertices they use, positions, (when `normals` is not empty) unit normals and each
// set of `texcoords` (two floats a vertex of the mesh).
struct DracoStream {
  std::vector<unsigned char> bytes;
  std::size_t points = 0;               // vertices the stream decodes to
  std::size_t indices = 0;              // three a triangle
  int positionAttribute = 0;            // the attributes' unique identifiers in the stream
  int normalAttribute = -1;             // -1: no normals
  std::vector<int> texcoordAttributes;  // one a set of `texcoords`
  std::array<double, 3> low{}, high{};  // of the positions used
};
// Absent when Draco encodes no triangle of them (all are degenerate) or fails: the
// caller stores them plain. Degenerate triangles among others are dropped.
std::optional<DracoStream> EncodeDraco(const tool::TriangleMesh& mesh,
                                       const std::vector<float>& normals,
                                       const std::vector<std::vector<float>>& texcoords,
                                       std::size_t first, std::size_t count);

}  // namespace zot::writers
