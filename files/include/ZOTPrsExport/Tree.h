// The assembly as data: the node tree of one export with each node's local and world
// placement, the parts (one per document identifier) with their meshes, the world
// bounds of the placed meshes, and the source's length unit and up axis.
//
//   zot::files::LoadOptions options;
//   options.geometry = true;
//   auto assembly = zot::files::Assembly::Load("as1.stp", options);
//   auto sequence = zot::files::Export(assembly.value());
//   auto tree = zot::files::Tree::Make(sequence.value().bytes(), &assembly.value());
//   for (const zot::files::TreeNode& node : tree.value().nodes()) ...   // pre-order
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <ZOTPrsExport/Files.h>

namespace zot::files {

// A read-only view of `size()` contiguous values owned elsewhere; its owner says how
// long it stays valid.
template <typename T>
class Span {
 public:
  constexpr Span() = default;
  constexpr Span(const T* data, std::size_t size) : data_(data), size_(size) {}

  constexpr const T* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const T* begin() const { return data_; }
  constexpr const T* end() const { return data_ + size_; }
  constexpr const T& operator[](std::size_t i) const { return data_[i]; }

 private:
  const T* data_ = nullptr;
  std::size_t size_ = 0;
};

// An affine placement as the export sequence holds it (Entry::placement): the linear
// part column by column, then the translation. Row i, column j of the 3x4 matrix is
// [3 * j + i].
using Placement = std::array<double, 12>;
// A 4x4 matrix row by row: element (i, j) is [4 * i + j]; the last row is 0 0 0 1.
using Matrix4 = std::array<double, 16>;

// The placement as a 4x4 matrix.
ZOTPRSEXPORTFILES_API Matrix4 ToMatrix4(const Placement& placement);

// How a surface looks, in glTF's metallic-roughness terms: linear colours, every
// factor in [0, 1].
struct Material {
  std::string name;  // as the source names it (raw bytes); may be empty
  std::array<double, 4> baseColour{1, 1, 1, 1};
  double metallic = 1;
  double roughness = 1;
  std::string alphaMode = "OPAQUE";  // "OPAQUE", "MASK" or "BLEND"
  double alphaCutoff = 0.5;
  bool doubleSided = false;
};

// The triangles [firstTriangle, firstTriangle + triangleCount) of a mesh, drawn with
// one material.
struct MeshPrimitive {
  std::size_t firstTriangle = 0;
  std::size_t triangleCount = 0;
  std::optional<std::size_t> material;  // into Tree::materials(); absent: none given
};

// A part's triangle mesh in its own frame and in the source's length unit. The spans
// point into the Assembly the tree was made from and stay valid as long as it does.
struct Mesh {
  Span<float> positions;        // x, y, z per vertex
  Span<float> normals;          // x, y, z per vertex; empty when the source has none
  Span<std::uint32_t> indices;  // three per triangle
  // Tile the triangles in order; one primitive for a mesh of one look.
  std::vector<MeshPrimitive> primitives;

  std::size_t vertexCount() const { return positions.size() / 3; }
  std::size_t triangleCount() const { return indices.size() / 3; }
};

// A part's mesh placed by one entry: positions and normals in the exported product's
// frame, owned; the indices are the part's.
struct PlacedMesh {
  std::vector<double> positions;
  std::vector<float> normals;  // unit length; empty when the part's mesh has none
  Span<std::uint32_t> indices;
  std::vector<MeshPrimitive> primitives;
};

// One document of the export: every entry that names it shares its mesh.
struct Part {
  std::string document;                 // the document identifier bytes
  std::string tag;                      // the tag bytes of its first entry
  std::string name;                     // the source's name for it (raw bytes); empty when none
  std::optional<Mesh> mesh;             // absent without geometry, or without a triangle
  std::optional<std::size_t> material;  // the part's own, into Tree::materials()
  std::vector<std::size_t> entries;     // indices into Tree::entries(), ascending
};

struct TreeNode {
  std::int32_t number = 0;  // in the export's node table
  // The instance's name where the assembly names the node; else the number in decimal.
  std::string name;
  std::optional<std::size_t> parent;  // index into Tree::nodes(); absent for the root
  std::vector<std::size_t> children;  // indices into Tree::nodes(), in listing order
  std::optional<std::size_t> entry;   // the entry it owns, an index into Tree::entries()
  // In its parent's frame: the source's placement where it agrees with the entry's,
  // else the one that puts the node where its entry is. The root's is its world one.
  Placement local{};
  // In the exported product's frame: an owner's is its entry's placement exactly.
  Placement world{};
};

struct TreeEntry {
  std::string tag;
  std::string document;
  std::vector<std::int32_t> path;  // node numbers, owner first, root last
  Placement placement{};
  std::size_t node = 0;  // its owner, an index into Tree::nodes()
  std::size_t part = 0;  // an index into Tree::parts()
};

struct Bounds {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

enum class UpAxis { kY, kZ };

// The tree of one export. Copies share one immutable state. The meshes point into the
// Assembly given to Make, which must outlive the tree and its copies.
class ZOTPRSEXPORTFILES_API Tree {
 public:
  // `bytes` an export sequence; `assembly` the one it was exported from (names the
  // nodes, gives the source's placements and the geometry), or null for a sequence
  // read back. kMalformed when the bytes do not decode, when the entries' paths make
  // no tree (a node with two parents, two roots, a node owning two entries), or when a
  // mesh is malformed.
  static Result<Tree> Make(std::string_view bytes, const Assembly* assembly = nullptr);

  // Pre-order: nodes()[0] is the root, each node before its children, a child's
  // subtree before its next sibling's. Empty for an export without entries.
  const std::vector<TreeNode>& nodes() const;
  const std::vector<TreeEntry>& entries() const;
  const std::vector<Part>& parts() const;
  const std::vector<Material>& materials() const;

  // The node numbered `number`; null when the tree has none.
  const TreeNode* FindNumber(std::int32_t number) const;
  // The node at `path`: node names from the root down, joined by '/', the root's name
  // first, as LoadOptions::active takes them; a leading '/' is allowed. A path whose
  // first name is not the root's starts below the root ("as1/rod-assembly_1/nut_1"
  // under a STEP file's root named after the file). The first sibling of a name wins.
  // Null when none is there.
  const TreeNode* FindPath(std::string_view path) const;
  // The path FindPath takes to `node`.
  std::string PathOf(const TreeNode& node) const;

  // The mesh of entry `entry`'s part placed by the entry; absent when the part has
  // none. REQUIRES: entry < entries().size().
  std::optional<PlacedMesh> PlaceMesh(std::size_t entry) const;

  // The box of every placed mesh vertex, in the source's unit; absent without a mesh.
  std::optional<Bounds> bounds() const;
  // The same box in metres; absent also when the unit is unknown.
  std::optional<Bounds> boundsInMetres() const;
  // The unit of positions and placements as the source names it ("mm"); empty when
  // unknown.
  const std::string& lengthUnit() const;
  // Metres per unit (0.001 for "mm"); 0 when unknown.
  double metresPerUnit() const;
  UpAxis up() const;

  struct State;  // defined in no installed header

 private:
  explicit Tree(std::shared_ptr<const State> state);
  std::shared_ptr<const State> state_;
};

}  // namespace zot::files
