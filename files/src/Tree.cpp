// zot::files: the node tree of an export with its placements, parts, meshes and bounds.
#include <ZOTPrsExport/Tree.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

#include "AssemblyState.h"
#include "IndexedExport.h"
#include "OutputFormats.h"
#include "PlacementMath.h"

namespace zot::files {

// The vectors refer to one another by position: a node's `entry` indexes `entries`, an entry's
// `part` indexes `parts`, and `parent` and `children` index `nodes`. Reordering or removing
// elements in one breaks the links held in the others.
struct Tree::State {
  std::vector<TreeNode> nodes;
  std::vector<TreeEntry> entries;
  std::vector<Part> parts;
  std::vector<Material> materials;
  std::unordered_map<std::int32_t, std::size_t> byNumber;  // number -> index into nodes
  std::optional<Bounds> bounds;
  std::string lengthUnit;
  // Stays 0 when no scale is known, and boundsInMetres then gives nothing.
  double metresPerUnit = 0;
  UpAxis up = UpAxis::kY;
};

namespace {

constexpr Placement kIdentity = writers::kIdentityPlacement;

using writers::Agree;
using writers::Compose;
using writers::Inverse;

bool Finite(const Placement& p) {
  return std::all_of(p.begin(), p.end(), [](double v) { return std::isfinite(v); });
}

// A placement is twelve numbers, column by column: three axes, then the translation at 9 to 11.
// With identity axes and a translation of (10, 0, 0), the point (1, 2, 3) goes to (11, 2, 3).
std::array<double, 3> Apply(const Placement& m, const float* p) {
  std::array<double, 3> world{};
  for (int i = 0; i < 3; ++i) {
    world[i] = m[i] * p[0] + m[3 + i] * p[1] + m[6 + i] * p[2] + m[9 + i];
  }
  return world;
}

Material ToMaterial(const tool::SurfaceMaterial& source) {
  Material material;
  material.name = source.name;
  material.baseColour = source.baseColour;
  material.metallic = source.metallic;
  material.roughness = source.roughness;
  // glTF's names, in the order of SurfaceMaterial::AlphaMode.
  static constexpr const char* kAlphaModes[] = {"OPAQUE", "MASK", "BLEND"};
  // Indexed by the enum's value, so a new alpha mode needs its name at the same position in the
  // array.
  material.alphaMode = kAlphaModes[static_cast<int>(source.alphaMode)];
  material.alphaCutoff = source.alphaCutoff;
  material.doubleSided = source.doubleSided;
  return material;
}

// The mesh's material runs as primitives; one of the part's material when it has none.
Mesh ToMesh(const tool::TriangleMesh& mesh, std::optional<std::size_t> partMaterial) {
  Mesh view;
  view.positions = Span<float>(mesh.positions.data(), mesh.positions.size());
  view.normals = Span<float>(mesh.normals.data(), mesh.normals.size());
  view.indices = Span<std::uint32_t>(mesh.indices.data(), mesh.indices.size());
  if (mesh.runs.empty()) {
    // Primitives count triangles while the mesh counts indices: 36 indices make one primitive of
    // 12 triangles.
    view.primitives.push_back(MeshPrimitive{0, mesh.indices.size() / 3, partMaterial});
  }
  for (const tool::MaterialRun& run : mesh.runs) {
    // A run's first and count are in indices too: first 6 and count 9 become triangle 2 and 3
    // triangles.
    view.primitives.push_back(MeshPrimitive{run.first / 3, run.count / 3, run.material});
  }
  return view;
}

// Gives every node its world and local placement, in pre-order (each parent first).
void PlaceNodes(const writers::ExportScene& scene, Tree::State& state) {
  // The order matters: a node's world is composed from its parent's, which must already be final.
  for (std::size_t i = 0; i < state.nodes.size(); ++i) {
    TreeNode& node = state.nodes[i];
    const writers::SceneNode& source = scene.nodes[i];
    // A source matrix with a NaN or an infinity counts as missing, so it cannot spread to the
    // nodes below.
    const std::optional<Placement> own = source.sourcePlacement && Finite(*source.sourcePlacement)
                                             ? std::optional<Placement>(*source.sourcePlacement)
                                             : std::nullopt;
    const Placement& parentWorld = node.parent ? state.nodes[*node.parent].world : kIdentity;
    if (!node.entry) {
      // A node without an entry takes its place from the source matrix, or sits on its parent when
      // there is none. A root without an entry is the identity, even if the source placed it.
      node.local = node.parent && own ? *own : kIdentity;
      node.world = node.parent ? Compose(parentWorld, node.local) : node.local;
      continue;
    }
    // With an entry, the world placement is given and the local one has to be found from it.
    node.world = state.entries[*node.entry].placement;
    if (!node.parent) {
      node.local = node.world;
    } else if (own && Agree(Compose(parentWorld, *own), node.world)) {
      node.local = *own;  // the source's own matrix, not one computed again
    } else if (auto up = Inverse(parentWorld)) {
      // Undoes the parent's world: under a parent moved 10 along X, an entry at 15 gets a local
      // move of 5.
      node.local = Compose(*up, node.world);
    } else {
      node.local = own ? *own : kIdentity;  // a flat parent: no local puts it there
    }
  }
}

// The box of every vertex of every placed mesh, as zotprs info measures it.
std::optional<Bounds> MeasureBounds(const Tree::State& state) {
  // Stays empty when no entry has a mesh or no vertex lands at a finite point.
  std::optional<Bounds> bounds;
  for (const TreeEntry& entry : state.entries) {
    const Part& part = state.parts[entry.part];
    if (!part.mesh) continue;
    const Span<float>& positions = part.mesh->positions;
    // The bound drops an incomplete last triple: 8 floats give the vertices at 0 and 3, and stop
    // before 6.
    for (std::size_t v = 0; v + 2 < positions.size(); v += 3) {
      const std::array<double, 3> world = Apply(entry.placement, &positions[v]);
      // Skips the whole vertex. A NaN in the first one would stay in the box, as comparisons with
      // NaN are false, and an infinity would stretch it without end.
      if (!std::isfinite(world[0]) || !std::isfinite(world[1]) || !std::isfinite(world[2])) {
        continue;
      }
      if (!bounds) {
        // The first finite vertex is both corners, so the box need not start from the origin or
        // from made-up limits.
        bounds = Bounds{world, world};
        continue;
      }
      for (int i = 0; i < 3; ++i) {
        bounds->min[i] = std::min(bounds->min[i], world[i]);
        bounds->max[i] = std::max(bounds->max[i], world[i]);
      }
    }
  }
  return bounds;
}

}  // namespace

// Turns the column-by-column placement into a row-by-row 4x4 matrix: element (i, j) is at 4 * i +
// j. The translation, at 9 to 11 in `p`, lands at 3, 7 and 11, and the last row is 0, 0, 0, 1.
Matrix4 ToMatrix4(const Placement& p) {
  Matrix4 matrix{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) matrix[4 * i + j] = p[3 * j + i];
  }
  matrix[15] = 1;
  return matrix;
}

Tree::Tree(std::shared_ptr<const State> state) : state_(std::move(state)) {}

// Builds the state in an order the later steps rely on: parts and entries first, then nodes, then
// parent links, then placements, then bounds. The state becomes const once handed to the Tree.
Result<Tree> Tree::Make(std::string_view bytes, const Assembly* assembly) {
  IndexedExport indexed;
  if (auto error = IndexExport(bytes, "", assembly, indexed)) return *error;
  const Assembly::State* source = assembly != nullptr ? &Assembly::State::Of(*assembly) : nullptr;
  auto scene = tool::MakeDrawingScene(indexed.index, indexed.tree,
                                      source != nullptr ? &source->loaded : nullptr);
  if (!scene) return Error{ErrorKind::kMalformed, scene.error().message};
  // A scene can be made even when its entries form no tree, with the reason in `treeFault`. It is
  // refused here, since placing nodes needs sound parent links.
  if (!scene.value().treeFault.empty()) {
    return Error{ErrorKind::kMalformed, "the entries make no tree: " + scene.value().treeFault};
  }
  const writers::ExportScene& drawn = scene.value();
  auto state = std::make_shared<State>();
  state->lengthUnit = drawn.lengthUnit;
  state->metresPerUnit = drawn.metresPerUnit;
  state->up = drawn.up == tool::UpAxis::kZ ? UpAxis::kZ : UpAxis::kY;
  for (const tool::SurfaceMaterial& material : drawn.materials) {
    state->materials.push_back(ToMaterial(material));
  }
  for (const writers::ScenePart& part : drawn.parts) {
    Part out;
    out.document = part.identifier;
    out.tag = part.tag;
    if (source != nullptr) {
      // A part with no name in the geometry, or read without an assembly, leaves `name` unset.
      auto named = source->loaded.geometry.names.find(part.identifier);
      if (named != source->loaded.geometry.names.end()) out.name = named->second;
    }
    out.material = part.material;
    if (part.mesh != nullptr) out.mesh = ToMesh(*part.mesh, part.material);
    out.entries = part.entries;
    state->parts.push_back(std::move(out));
  }
  state->entries.reserve(drawn.entries.size());
  for (std::size_t i = 0; i < drawn.entries.size(); ++i) {
    const reader::ExportEntry entry = indexed.index.Entry(i);
    // Entry `i` of the scene and entry `i` of the index are taken as the same one: tag, identifier
    // and node numbers come from the index, placement and links from the scene.
    const writers::SceneEntry& placed = drawn.entries[i];
    state->entries.push_back(TreeEntry{entry.tag, entry.identifier, entry.node_numbers,
                                       placed.placement, placed.node, placed.part});
  }
  state->nodes.reserve(drawn.nodes.size());
  for (std::size_t i = 0; i < drawn.nodes.size(); ++i) {
    const writers::SceneNode& node = drawn.nodes[i];
    TreeNode out;
    out.number = node.number;
    auto named = indexed.tree.names.find(node.number);
    // An unnamed node is called by its number, so that paths can still name it: node 12 becomes
    // "12".
    out.name = named != indexed.tree.names.end() ? named->second : std::to_string(node.number);
    out.children = node.children;
    out.entry = node.entry;
    // If a number came twice, emplace would keep the first node.
    state->byNumber.emplace(node.number, i);
    state->nodes.push_back(std::move(out));
  }
  // A second pass, because a child may stand later in the vector than its parent and would not
  // exist yet in the loop above.
  for (std::size_t i = 0; i < state->nodes.size(); ++i) {
    for (std::size_t child : state->nodes[i].children) state->nodes[child].parent = i;
  }
  PlaceNodes(drawn, *state);
  state->bounds = MeasureBounds(*state);
  return Tree(std::move(state));
}

const std::vector<TreeNode>& Tree::nodes() const { return state_->nodes; }
const std::vector<TreeEntry>& Tree::entries() const { return state_->entries; }
const std::vector<Part>& Tree::parts() const { return state_->parts; }
const std::vector<Material>& Tree::materials() const { return state_->materials; }

// The pointer leads into the shared state, so it must not be used once that state is gone.
const TreeNode* Tree::FindNumber(std::int32_t number) const {
  auto found = state_->byNumber.find(number);
  return found == state_->byNumber.end() ? nullptr : &state_->nodes[found->second];
}

// Walks down one name at a time. The leading slash and the root's name are both optional: under a
// root A, "/A/B/C" and "B/C" lead to the same node, provided the root is not itself called B.
const TreeNode* Tree::FindPath(std::string_view path) const {
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (state_->nodes.empty() || path.empty()) return nullptr;
  const TreeNode* at = nullptr;
  // A first name other than the root's is looked up among the root's children. One equal to the
  // root's means the root, so a child of the same name is reached as "A/A".
  if (path.substr(0, path.find('/')) != state_->nodes.front().name) at = &state_->nodes.front();
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    if (at == nullptr) {
      if (name != state_->nodes.front().name) return nullptr;
      at = &state_->nodes.front();
    } else {
      const TreeNode* next = nullptr;
      // Among siblings of the same name the first wins; FindNumber can tell the others apart.
      for (std::size_t child : at->children) {
        if (state_->nodes[child].name == name) {
          next = &state_->nodes[child];
          break;
        }
      }
      if (next == nullptr) return nullptr;
      at = next;
    }
    // After a trailing slash the loop goes on with an empty name, so "A/" finds nothing unless a
    // child's name is empty.
    if (slash == std::string_view::npos) return at;
    path.remove_prefix(slash + 1);
  }
}

// Climbs from the node to the root, then joins the names in reverse, as "A/B/C" without a leading
// slash. The node must belong to this tree, since `parent` is an index into its nodes.
std::string Tree::PathOf(const TreeNode& node) const {
  std::vector<const TreeNode*> chain{&node};
  while (chain.back()->parent) chain.push_back(&state_->nodes[*chain.back()->parent]);
  std::string path;
  for (auto step = chain.rbegin(); step != chain.rend(); ++step) {
    if (!path.empty()) path += '/';
    path += (*step)->name;
  }
  return path;
}

// `entry` is an index into entries() and is not checked. Gives nothing when the entry's part has
// no mesh.
std::optional<PlacedMesh> Tree::PlaceMesh(std::size_t entry) const {
  const TreeEntry& placedBy = state_->entries[entry];
  const Part& part = state_->parts[placedBy.part];
  if (!part.mesh) return std::nullopt;
  const Mesh& mesh = *part.mesh;
  const Placement& m = placedBy.placement;
  PlacedMesh placed;
  // The indices stay valid as they are, because the vertices below keep their order.
  placed.indices = mesh.indices;
  placed.primitives = mesh.primitives;
  placed.positions.reserve(mesh.positions.size());
  for (std::size_t v = 0; v + 2 < mesh.positions.size(); v += 3) {
    const std::array<double, 3> world = Apply(m, &mesh.positions[v]);
    placed.positions.insert(placed.positions.end(), world.begin(), world.end());
  }
  // Normals go by the inverse transpose of the linear part, so that they stay normal
  // under a scale that differs between axes.
  const auto inverse = Inverse(m);
  // A flat placement has no inverse; the mesh then comes back with positions but no normals.
  if (!mesh.normals.empty() && inverse) {
    placed.normals.reserve(mesh.normals.size());
    for (std::size_t v = 0; v + 2 < mesh.normals.size(); v += 3) {
      double n[3];
      for (int i = 0; i < 3; ++i) {
        // Column i of the inverse's linear part.
        const double* column = &(*inverse)[3 * i];
        // Taking column i of the inverse as row i does the transposing. Scaled by 2 along X, the
        // normal (1, 1, 0) becomes (0.5, 1, 0), then about (0.447, 0.894, 0) at unit length.
        n[i] = column[0] * mesh.normals[v] + column[1] * mesh.normals[v + 1] +
               column[2] * mesh.normals[v + 2];
      }
      const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      for (double value : n) {
        // A zero normal is kept as it is, since dividing by its length would give NaN.
        placed.normals.push_back(static_cast<float>(length > 0 ? value / length : value));
      }
    }
  }
  return placed;
}

std::optional<Bounds> Tree::bounds() const { return state_->bounds; }

std::optional<Bounds> Tree::boundsInMetres() const {
  // Written as a negated comparison so that a NaN scale is refused along with zero and negative
  // ones.
  if (!state_->bounds || !(state_->metresPerUnit > 0)) return std::nullopt;
  Bounds metres = *state_->bounds;
  for (int i = 0; i < 3; ++i) {
    // With 0.001 metres per unit, 2500 becomes 2.5. The scale is positive here, so min and max
    // keep their order.
    metres.min[i] *= state_->metresPerUnit;
    metres.max[i] *= state_->metresPerUnit;
  }
  return metres;
}

const std::string& Tree::lengthUnit() const { return state_->lengthUnit; }
double Tree::metresPerUnit() const { return state_->metresPerUnit; }
UpAxis Tree::up() const { return state_->up; }

}  // namespace zot::files
