/*
 * Turns a list of placed entries and an assembly's geometry into one checked scene, and answers
 * naming and colour questions about it. Both MakeExportScene overloads only adapt their input for
 * MakeScene, which copies the entries, makes a part through MakeScenePart when an identifier first
 * appears, and calls BuildTree last, once the entry list is complete. A bad placement or mesh
 * stops the build with an error, whereas paths that form no tree only set treeFault and leave
 * nodes empty. EntryName and EntryOwner follow that split: they read the nodes when there are
 * some, else the strings kept on the entry. Meshes and images stay pointers into the geometry,
 * while materials, textures and samplers are copied.
 */
#include "ExportScene.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

#include "TextEscape.h"

namespace zot::writers {
namespace {

std::string NodeName(std::int32_t number, const NodeNames& names) {
  auto named = names.find(number);
  return named != names.end() ? EscapeText(named->second) : std::to_string(number);
}

// Joins the steps in path order, owner first: {3, 7, 9} with 7 named "arm" gives "3 > arm > 9".
std::string PathName(const std::vector<std::int32_t>& numbers, const NodeNames& names) {
  std::string name;
  for (std::int32_t number : numbers) {
    if (!name.empty()) name += " > ";
    name += NodeName(number, names);
  }
  return name;
}

// "" when the mesh can be drawn as it is, else what is wrong with it.
std::string MeshFault(const tool::TriangleMesh& mesh) {
  // Comes first because the later checks divide this size by three to get the vertex count.
  if (mesh.positions.size() % 3 != 0) return "the position count is not a multiple of three";
  // Normals are optional, but when present there must be one per vertex, so both arrays have the
  // same length.
  if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size()) {
    return "there are " + std::to_string(mesh.normals.size() / 3) + " normals for " +
           std::to_string(mesh.positions.size() / 3) + " vertices";
  }
  if (mesh.indices.size() % 3 != 0) return "the index count is not a multiple of three";
  const auto finite = [](float value) { return std::isfinite(value); };
  if (!std::all_of(mesh.positions.begin(), mesh.positions.end(), finite)) {
    return "a position is not finite";
  }
  if (!std::all_of(mesh.normals.begin(), mesh.normals.end(), finite)) {
    return "a normal is not finite";
  }
  for (std::size_t set = 0; set < mesh.texcoords.size(); ++set) {
    const std::vector<float>& uv = mesh.texcoords[set];
    // Both halves are needed: with 3 vertices, 7 numbers also give 7 / 2 = 3, and only the
    // remainder test catches the odd one.
    if (uv.size() / 2 != mesh.positions.size() / 3 || uv.size() % 2 != 0) {
      return "texture coordinate set " + std::to_string(set) + " has " + std::to_string(uv.size()) +
             " numbers for " + std::to_string(mesh.positions.size() / 3) + " vertices";
    }
    if (!std::all_of(uv.begin(), uv.end(), finite)) {
      return "a texture coordinate is not finite";
    }
  }
  if (mesh.lines.size() % 2 != 0) return "the line index count is not even";
  const std::size_t vertices = mesh.positions.size() / 3;
  // The three arrays index the same vertices, so one loop serves them all; comparing the array's
  // address picks the word for the message. A mesh without positions has 0 vertices, so its first
  // index already fails.
  for (const auto* indices : {&mesh.indices, &mesh.lines, &mesh.points}) {
    const char* what = indices == &mesh.indices ? "" : indices == &mesh.lines ? "line " : "point ";
    for (std::size_t i = 0; i < indices->size(); ++i) {
      if ((*indices)[i] >= vertices) {
        return std::string(what) + "index " + std::to_string(i) + " is " +
               std::to_string((*indices)[i]) + ", past the " + std::to_string(vertices) +
               " vertices";
      }
    }
  }
  return "";
}

// "" when `runs` tile `indices` by whole elements of `size` indices (`elements`
// names them), in order, and name materials of the geometry; else what is wrong.
std::string RunFault(const std::vector<tool::MaterialRun>& runs,
                     const std::vector<std::uint32_t>& indices, std::size_t size,
                     const std::string& elements, std::size_t materials) {
  // Runs are optional: a mesh without them passes.
  if (runs.empty()) return "";
  std::size_t next = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    const tool::MaterialRun& run = runs[r];
    const std::string which = std::string(size == 3   ? ""
                                          : size == 2 ? "line "
                                                      : "point ") +
                              "material run " + std::to_string(r);
    // `next` is where the previous run ended and stays at or below indices.size(), so the
    // subtraction cannot wrap, as adding first and count could. With 12 triangle indices, runs (0,
    // 6) and (6, 6) move next from 0 to 6 to 12; a second run (6, 9) fails because 9 > 12 - 6.
    if (run.first != next || run.count % size != 0 || run.count > indices.size() - next) {
      return which + " does not continue the " + elements + " before it by whole " + elements;
    }
    // A run may name no material; one that does must stay inside the geometry's list.
    if (run.material && *run.material >= materials) {
      return which + " names material " + std::to_string(*run.material) + ", past the " +
             std::to_string(materials) + " materials";
    }
    next += run.count;
  }
  // The loop proves that there are no gaps or overlaps; this proves that no indices are left over
  // at the end.
  if (next != indices.size()) return "the material runs end before the " + elements;
  return "";
}

// Checks triangles, then segments, then points, and reports the first fault only. MakeScenePart
// calls it after MeshFault has passed, so the index arrays already have whole triangles and
// segments.
std::string RunFault(const tool::TriangleMesh& mesh, std::size_t materials) {
  std::string fault = RunFault(mesh.runs, mesh.indices, 3, "triangles", materials);
  if (fault.empty()) fault = RunFault(mesh.lineRuns, mesh.lines, 2, "segments", materials);
  if (fault.empty()) fault = RunFault(mesh.pointRuns, mesh.points, 1, "points", materials);
  return fault;
}

std::optional<std::size_t> MaterialOf(const std::map<std::string, std::size_t>& materials,
                                      const std::string& key, std::size_t count) {
  auto found = materials.find(key);
  // An index past the list counts as no material rather than an error, so an index stored in the
  // scene is always within its materials.
  if (found == materials.end() || found->second >= count) return std::nullopt;
  return found->second;
}

// Why the entries' paths make no tree, for the first entry that shows it; "" when
// they make one. Kept apart from BuildTree, which only needs to know whether they
// do, so that the message names the entry a reader would find first.
std::string TreeFault(const ExportScene& scene) {
  std::map<std::int32_t, std::int32_t> parentOf;
  std::map<std::int32_t, std::size_t> entryOf;
  const std::int32_t root =
      scene.entries.front().node_numbers.empty() ? 0 : scene.entries.front().node_numbers.back();
  // Entries are counted from 1 in messages. The text uses the entry's name, so BuildTree must fill
  // the names before it calls TreeFault.
  const auto fault = [&](std::size_t i, const std::string& why) {
    return "entry " + std::to_string(i + 1) + " (" + scene.entries[i].name +
           ") does not fit the export's tree: " + why;
  };
  for (std::size_t i = 0; i < scene.entries.size(); ++i) {
    const std::vector<std::int32_t>& path = scene.entries[i].node_numbers;
    if (path.empty()) return fault(i, "it has no node path");
    if (path.back() != root) {
      return fault(i, "its path ends at node " + std::to_string(path.back()) +
                          ", not at the root " + std::to_string(root));
    }
    // The first step of a path is the node that owns the entry; emplace leaves the earlier owner
    // in place, which lets the message name it.
    if (!entryOf.emplace(path.front(), i).second) {
      return fault(i, "node " + std::to_string(path.front()) + " owns entry " +
                          std::to_string(entryOf[path.front()] + 1) + " already");
    }
    for (std::size_t k = 0; k + 1 < path.size(); ++k) {
      // Numbers must rise strictly from owner to root, which also rules out a cycle.
      if (path[k + 1] <= path[k]) {
        return fault(i, "node " + std::to_string(path[k + 1]) + " above node " +
                            std::to_string(path[k]) + " is not numbered above it");
      }
      // emplace keeps the parent seen first, so a node met again under the same parent passes and
      // one under another parent is reported with both.
      auto [known, added] = parentOf.emplace(path[k], path[k + 1]);
      if (!added && known->second != path[k + 1]) {
        return fault(i, "node " + std::to_string(path[k]) + " is below node " +
                            std::to_string(path[k + 1]) + " here and below node " +
                            std::to_string(known->second) + " before");
      }
    }
  }
  return "";
}

// Fills scene.nodes from the entries' paths, or says in scene.treeFault why they make
// no tree. The edges and owners are sorted arrays, a few bytes a node, rather than
// maps of a node allocation each. Names the entries when they make none. REQUIRES:
// scene.entries holds every entry, with its node numbers.
template <typename SourceOf>
void BuildTree(ExportScene& scene, const NodeNames& names, const SourceOf& sourceOf) {
  if (scene.entries.empty()) return;
  const std::vector<std::int32_t>& first = scene.entries.front().node_numbers;
  const std::int32_t root = first.empty() ? 0 : first.back();
  std::vector<std::pair<std::int32_t, std::int32_t>> edges;  // parent, child
  std::vector<std::pair<std::int32_t, std::size_t>> owners;  // node, entry
  owners.reserve(scene.entries.size());
  bool fits = true;
  const std::vector<std::int32_t>* previous = nullptr;
  for (std::size_t i = 0; i < scene.entries.size() && fits; ++i) {
    const std::vector<std::int32_t>& path = scene.entries[i].node_numbers;
    // Every path must end at the root taken from the first entry. If that entry has no path, root
    // is a placeholder 0 and the empty path fails here.
    fits = !path.empty() && path.back() == root;
    if (!fits) break;
    owners.emplace_back(path.front(), i);
    // The steps at the top that the previous path ends with too gave their edges
    // already: neighbouring entries mostly share all but their first steps.
    std::size_t shared = 0;
    // Compares the two paths from the root end. After 2, 7, 9, 10, the path 3, 7, 9, 10 shares
    // three steps, so the loop below runs for k = 0 only and adds the single edge (7, 3).
    while (previous != nullptr && shared < path.size() && shared < previous->size() &&
           path[path.size() - 1 - shared] == (*previous)[previous->size() - 1 - shared]) {
      ++shared;
    }
    for (std::size_t k = 0; k + 1 < path.size() && k + shared < path.size() && fits; ++k) {
      fits = path[k + 1] > path[k];
      edges.emplace_back(path[k + 1], path[k]);
    }
    previous = &path;
  }
  // Sorting puts entries with the same owner side by side for the duplicate check, and lets the
  // walk below find a node's entry by binary search.
  std::sort(owners.begin(), owners.end());
  std::sort(edges.begin(), edges.end());
  // Entries that are not neighbours can still give the same edge twice. Without this step, such a
  // child would look like one with two parents in the check below.
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  for (std::size_t i = 1; i < owners.size() && fits; ++i) {
    fits = owners[i].first != owners[i - 1].first;
  }
  if (fits) {
    std::vector<std::int32_t> children(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) children[i] = edges[i].second;
    std::sort(children.begin(), children.end());
    // The edges are now distinct, so a child that occurs twice has two different parents.
    fits = std::adjacent_find(children.begin(), children.end()) == children.end();
  }
  if (!fits) {
    // With no nodes to read, EntryName and EntryOwner fall back on these strings. They are set
    // before TreeFault, whose message quotes the entry's name.
    for (SceneEntry& entry : scene.entries) {
      entry.name = PathName(entry.node_numbers, names);
      if (!entry.node_numbers.empty()) entry.owner = NodeName(entry.node_numbers.front(), names);
    }
    scene.treeFault = TreeFault(scene);
    return;
  }
  // Each node but the root is the child in exactly one edge, hence the one extra.
  scene.nodes.reserve(edges.size() + 1);
  // Pre-order without recursion: a hostile sequence may nest its nodes deeply.
  std::vector<std::pair<std::int32_t, std::size_t>> stack = {{root, SIZE_MAX}};
  while (!stack.empty()) {
    // Copies the pair out, since pop_back destroys the element.
    const auto [number, parent] = stack.back();
    stack.pop_back();
    const std::size_t index = scene.nodes.size();
    SceneNode node;
    // SIZE_MAX marks the root, which keeps parent 0, its own index. Any other node was stacked
    // after its parent's index was fixed, so the parent is already in scene.nodes.
    if (parent != SIZE_MAX) {
      scene.nodes[parent].children.push_back(index);
      node.parent = static_cast<std::uint32_t>(parent);
    }
    node.number = number;
    node.name = NodeName(number, names);
    const auto owned =
        std::lower_bound(owners.begin(), owners.end(), std::make_pair(number, std::size_t{0}));
    // lower_bound gives the first owner not below the number, so equality must still be tested: a
    // node that is only a step on other entries' paths owns nothing.
    if (owned != owners.end() && owned->first == number) {
      node.entry = owned->second;
      // The link back from entry to node is where EntryName starts its climb.
      scene.entries[owned->second].node = index;
    }
    if (std::optional<NodeSource> source = sourceOf(number)) {
      node.sourcePlacement = source->placement;
    }
    scene.nodes.push_back(std::move(node));
    // The edges list a parent's children in ascending number; pushed in reverse so
    // that they come off in order.
    const auto from =
        std::lower_bound(edges.begin(), edges.end(), std::make_pair(number, INT32_MIN));
    // The smallest and largest child numbers bracket one parent's edges. With (7, 2), (7, 3), (9,
    // 7), node 7 gets the first two; 3 is pushed before 2, so 2 is visited first.
    const auto to = std::upper_bound(from, edges.end(), std::make_pair(number, INT32_MAX));
    for (auto child = std::make_reverse_iterator(to); child != std::make_reverse_iterator(from);
         ++child) {
      stack.emplace_back(child->second, index);
    }
  }
}

// The scene of `count` entries, entryAt(i) giving entry i (by value or reference);
// sourceOf(number) what the source says of a node, a std::optional<NodeSource>.
template <typename EntryAt, typename SourceOf>
Expected<ExportScene, DrawingError> MakeScene(std::size_t count, const EntryAt& entryAt,
                                              const NodeNames& names,
                                              const tool::AssemblyGeometry& geometry,
                                              const SourceOf& sourceOf) {
  ExportScene scene;
  scene.lengthUnit = geometry.lengthUnit;
  // A scale that is zero, negative, infinite or NaN becomes 0, which stands for unknown.
  scene.metresPerUnit = std::isfinite(geometry.metresPerUnit) && geometry.metresPerUnit > 0
                            ? geometry.metresPerUnit
                            : 0;
  scene.up = geometry.up;
  scene.sourceFile = geometry.sourceFile;
  scene.materials = geometry.materials;
  scene.textures = geometry.textures;
  scene.samplers = geometry.samplers;
  scene.images = &geometry.images;
  const std::size_t materialCount = scene.materials.size();
  std::map<std::string, std::size_t> partOf;  // identifier -> part index
  scene.entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // The const reference also keeps the entry alive for the whole pass when entryAt returns it by
    // value.
    const auto& entry = entryAt(i);
    for (double coef : entry.placement) {
      if (!std::isfinite(coef)) {
        return DrawingError{"entry " + std::to_string(i + 1) +
                            " has a placement coefficient that is not finite"};
      }
    }
    auto known = partOf.find(entry.identifier);
    // The mesh is checked and looked up once per identifier, however many entries place it; the
    // part's tag comes from the first of them.
    if (known == partOf.end()) {
      known = partOf.emplace(entry.identifier, scene.parts.size()).first;
      auto part = MakeScenePart(entry.identifier, entry.tag, geometry);
      if (!part) return part.error();
      scene.parts.push_back(std::move(part.value()));
    }
    scene.parts[known->second].entries.push_back(i);
    SceneEntry placed;
    placed.part = known->second;
    // A copy, of just the path's length: the index's own may hold more.
    placed.node_numbers = entry.node_numbers;
    std::copy(entry.placement.begin(), entry.placement.end(), placed.placement.begin());
    // Without occurrence materials the source's answer could not matter, so the lookup is skipped.
    if (!placed.node_numbers.empty() && !geometry.occurrenceMaterials.empty()) {
      std::optional<NodeSource> source = sourceOf(placed.node_numbers.front());
      if (source && source->identifier) {
        placed.material =
            MaterialOf(geometry.occurrenceMaterials, *source->identifier, materialCount);
      }
    }
    scene.entries.push_back(std::move(placed));
  }
  // Must follow the loop: it reads all the paths and writes node indices, or names, into the
  // finished entries.
  BuildTree(scene, names, sourceOf);
  // Keeps the rule that a scene with a treeFault has no nodes, on which EntryName and EntryOwner
  // rely.
  if (!scene.treeFault.empty()) scene.nodes.clear();
  return scene;
}

}  // namespace

Expected<ExportScene, DrawingError> MakeExportScene(const std::vector<reader::ExportEntry>& entries,
                                                    const NodeNames& names,
                                                    const tool::AssemblyGeometry& geometry,
                                                    const NodeSources& sources) {
  // The first lambda states its reference return type so that entries are not copied on each call;
  // a node missing from `sources` gives an absent answer.
  return MakeScene(
      entries.size(),
      [&entries](std::size_t i) -> const reader::ExportEntry& { return entries[i]; }, names,
      geometry,
      [&sources](std::int32_t number) -> std::optional<NodeSource> {
        auto found = sources.find(number);
        if (found == sources.end()) return std::nullopt;
        return found->second;
      });
}

Expected<ExportScene, DrawingError> MakeExportScene(const reader::ExportIndex& index,
                                                    const NodeNames& names,
                                                    const tool::AssemblyGeometry& geometry,
                                                    const NodeSourceLookup& sourceOf) {
  // Here Entry(i) is asked for one entry at a time. The lambda's reference to `index` is used only
  // during this call.
  return MakeScene(
      index.entry_count(), [&index](std::size_t i) { return index.Entry(i); }, names, geometry,
      sourceOf);
}

Expected<ScenePart, DrawingError> MakeScenePart(const std::string& identifier,
                                                const std::string& tag,
                                                const tool::AssemblyGeometry& geometry) {
  ScenePart part;
  part.identifier = identifier;
  part.tag = tag;
  if (auto name = geometry.names.find(identifier); name != geometry.names.end()) {
    part.name = QuoteText(name->second);
  }
  // A mesh with no triangles, lines or points is treated like a missing one: it is not checked,
  // and both pointers stay null. Otherwise one pointer is set: `mesh` if there are triangles, even
  // alongside lines or points, else `strokes`.
  auto mesh = geometry.meshes.find(identifier);
  if (mesh != geometry.meshes.end() &&
      !(mesh->second.indices.empty() && mesh->second.lines.empty() &&
        mesh->second.points.empty())) {
    std::string fault = MeshFault(mesh->second);
    // Runs are judged only on a mesh that passed MeshFault, so the first fault found is the one
    // reported.
    if (fault.empty()) fault = RunFault(mesh->second, geometry.materials.size());
    if (!fault.empty()) {
      return DrawingError{"the mesh of " + PartLabel(part) + " is malformed: " + fault};
    }
    (mesh->second.indices.empty() ? part.strokes : part.mesh) = &mesh->second;
  }
  part.material = MaterialOf(geometry.partMaterials, identifier, geometry.materials.size());
  return part;
}

std::string EntryName(const ExportScene& scene, const SceneEntry& entry) {
  if (scene.nodes.empty()) return entry.name;
  std::size_t at = entry.node;
  std::string name = scene.nodes[at].name;
  // The number of steps comes from the entry's path, the names from climbing parents: {3, 7, 9}
  // starts at node 3 and climbs twice. The tree was built from these paths, so the climb meets the
  // same nodes.
  for (std::size_t step = 1; step < entry.node_numbers.size(); ++step) {
    at = scene.nodes[at].parent;
    name += " > ";
    name += scene.nodes[at].name;
  }
  return name;
}

// Returns a reference into the scene or the entry, so it must not be kept longer than they are.
const std::string& EntryOwner(const ExportScene& scene, const SceneEntry& entry) {
  return scene.nodes.empty() ? entry.owner : scene.nodes[entry.node].name;
}

std::string PartLabel(const ScenePart& part) { return "\"" + QuoteText(part.identifier) + "\""; }

std::string PartName(const ScenePart& part) {
  return part.name.empty() ? PartLabel(part) : part.name;
}

std::string CountedPartName(const ScenePart& part) {
  std::string name = PartName(part);
  // A part fresh from MakeScenePart has no entries and, like one placed once, shows its bare name.
  if (part.entries.size() > 1) name += " \xc3\x97 " + std::to_string(part.entries.size());
  return name;
}

std::array<double, 3> PartColour(std::size_t part) {
  // Hues a golden angle apart never repeat and keep consecutive parts far apart on the
  // wheel; saturation and value stay where every hue reads on white and in light.
  constexpr double kGoldenTurn = 0.381966011250105;
  // The remainder keeps the turn in [0, 1), and the factor 6 makes the whole part the sector of
  // the colour wheel. Part 0 gives 0.58 * 6 = 3.48, so sector 3 with f = 0.48 and the blue
  // (0.3825, 0.626, 0.85); part 1 gives about 5.77, a pinkish red.
  const double hue = std::fmod(0.58 + kGoldenTurn * static_cast<double>(part), 1.0) * 6.0;
  constexpr double kSaturation = 0.55;
  constexpr double kValue = 0.85;
  const int sector = static_cast<int>(hue) % 6;
  const double f = hue - std::floor(hue);
  const double p = kValue * (1 - kSaturation);
  const double q = kValue * (1 - kSaturation * f);
  const double t = kValue * (1 - kSaturation * (1 - f));
  // In each sector one channel stays at kValue and one at the floor p, while the third climbs (t)
  // or falls (q) with f, so colours join smoothly at the sector borders.
  switch (sector) {
    case 0:
      return {kValue, t, p};
    case 1:
      return {q, kValue, p};
    case 2:
      return {p, kValue, t};
    case 3:
      return {p, q, kValue};
    case 4:
      return {t, p, kValue};
    default:
      return {kValue, p, q};
  }
}

}  // namespace zot::writers
