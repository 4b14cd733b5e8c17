// ExportScene: what the writers draw of one export. Every entry placed and named, the
// entries grouped into parts (one per document identifier, so that every placement
// of a part shares its mesh), each part paired with its mesh and look where the
// geometry has them, and the export's node tree as the entries' paths give it. Built
// and checked once, so that each writer only renders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyGeometry.h"
#include "DecodedExport.h"
#include "ExportIndex.h"

namespace zot::writers {

// Node names by number, as ExportTree::names holds them; empty when unknown.
using NodeNames = std::map<std::int32_t, std::string>;

// The 12 placement coefficients in ZOTMathTransformation order: the linear part
// column by column, then the translation.
using Placement = std::array<double, 12>;

constexpr Placement kIdentityPlacement = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};

// What the source says of one node of the export (the instance it stands for), as
// the tool knows it when it exported the assembly itself.
struct NodeSource {
  // The instance's own placement in its parent's frame (the identity when it has
  // none).
  Placement placement = kIdentityPlacement;
  // The instance's identifier bytes (InstanceDescription::identifier); absent when
  // it has none.
  std::optional<std::string> identifier;
};

// By node number; empty when the source is unknown (a sequence read back).
using NodeSources = std::map<std::int32_t, NodeSource>;

// What the source says of node `number`; absent when it says nothing.
using NodeSourceLookup = std::function<std::optional<NodeSource>(std::int32_t number)>;

struct ScenePart {
  std::string identifier;  // the document identifier bytes, as the export holds them
  std::string tag;         // the tag bytes of the part's first entry
  // The part's name as the source gives it (AssemblyGeometry::names), escaped and cut
  // short (QuoteText); empty when the geometry names it nowhere.
  std::string name;
  // The part's mesh, in the part's own frame; null when the geometry has none (or
  // one without a triangle). Points into the geometry the scene was made from.
  const tool::TriangleMesh* mesh = nullptr;
  // The part's mesh when it has lines or points and no triangle (null otherwise):
  // drawn by the glTF scene, a marker in the picture.
  const tool::TriangleMesh* strokes = nullptr;
  // What the glTF scene draws of the part: its mesh, else its strokes.
  const tool::TriangleMesh* drawn() const { return mesh != nullptr ? mesh : strokes; }
  // The part's own material, an index into ExportScene::materials; absent when the
  // source gives it none.
  std::optional<std::size_t> material;
  std::vector<std::size_t> entries;  // indices into ExportScene::entries, ascending
};

struct SceneEntry {
  std::size_t part = 0;                    // index into ExportScene::parts
  std::vector<std::int32_t> node_numbers;  // owner first, root last
  // Only when the paths make no tree (ExportScene::nodes empty), else empty: what
  // EntryName and EntryOwner give, which read the tree's nodes otherwise.
  std::string name;
  std::string owner;
  Placement placement{};
  // The material of this occurrence, which wins over the part's (an index into
  // ExportScene::materials); absent when the source gives it none.
  std::optional<std::size_t> material;
  // The owner's index into ExportScene::nodes; meaningful only when nodes is not empty.
  std::size_t node = 0;
};

// A node of the export's tree: one per node number on an entry's path.
struct SceneNode {
  std::int32_t number = 0;
  // The index of the node's parent; the root's own. 32 bits: a scene has fewer nodes
  // than node numbers, which are 32-bit.
  std::uint32_t parent = 0;
  std::string name;                   // the node's name where known, else its number (escaped)
  std::vector<std::size_t> children;  // indices into ExportScene::nodes, in listing order
  std::optional<std::size_t> entry;   // the entry the node owns, an index into entries
  // The instance's placement in its parent as the source gives it; absent when the
  // source is unknown.
  std::optional<Placement> sourcePlacement;
};

struct ExportScene {
  std::vector<ScenePart> parts;     // in order of first appearance
  std::vector<SceneEntry> entries;  // one per export entry, in entry order
  // The tree, in pre-order: nodes[0] is the root (the exported product), each node
  // before its children, a child's subtree before its next sibling's. Empty when
  // there are no entries or treeFault is not empty.
  std::vector<SceneNode> nodes;
  // Why the entries' paths make no tree ("" when they do): a path that does not rise,
  // a node with two parents, two roots, a node owning two entries. Only the writers
  // that draw the tree refuse such an export.
  std::string treeFault;
  std::vector<tool::SurfaceMaterial> materials;  // the source's
  // What the materials' texture slots refer to; a slot, texture or sampler out of
  // range is drawn as if the source had none.
  std::vector<tool::SurfaceTexture> textures;
  std::vector<tool::TextureSampler> samplers;
  // The source's images; points into the geometry the scene was made from, null when
  // there is none.
  const std::vector<tool::TextureImage>* images = nullptr;
  std::string lengthUnit;    // of positions and placements; empty: unknown
  double metresPerUnit = 0;  // 0: unknown
  tool::UpAxis up = tool::UpAxis::kY;
  std::string sourceFile;  // the source file's name; empty: unknown
};

// Why an export cannot be drawn in a format.
struct DrawingError {
  std::string message;
};

// Pairs the export's entries with parts, meshes and materials, and builds the node
// tree of their paths; `sources` gives what the source says of the nodes (their
// placements and the occurrences' materials). The scene points into `geometry`,
// which must outlive it. Fails, naming the entry or the part, when a placement
// coefficient is not finite, or a mesh is malformed: a coordinate that is not finite,
// an array whose length is not a multiple of three, normals or texture coordinates
// that do not match the positions, an index past the last vertex, material runs that do not tile
// the indices by whole triangles or name a material the geometry does not have.
Expected<ExportScene, DrawingError> MakeExportScene(const std::vector<reader::ExportEntry>& entries,
                                                    const NodeNames& names,
                                                    const tool::AssemblyGeometry& geometry,
                                                    const NodeSources& sources = {});

// The same from the entries of an export's index, read one at a time rather than
// copied whole, and the source's word on each node asked of `sourceOf` (as often as
// a node is met), so that a large export is not held twice. `index` need not outlive
// the scene.
Expected<ExportScene, DrawingError> MakeExportScene(const reader::ExportIndex& index,
                                                    const NodeNames& names,
                                                    const tool::AssemblyGeometry& geometry,
                                                    const NodeSourceLookup& sourceOf);

// The part of the export whose entries name document `identifier`, without its
// entries: its tag, its name, its material and its mesh in `geometry`, which must outlive it. Fails
// as MakeExportScene does when the mesh is malformed.
Expected<ScenePart, DrawingError> MakeScenePart(const std::string& identifier,
                                                const std::string& tag,
                                                const tool::AssemblyGeometry& geometry);

// The entry's name: the node path from the owner up, each node's name where known,
// else its number, joined by " > "; printable UTF-8 (EscapeText).
std::string EntryName(const ExportScene& scene, const SceneEntry& entry);
// The first step of the entry's name: the owner's name or number.
const std::string& EntryOwner(const ExportScene& scene, const SceneEntry& entry);

// A label for the part in messages: its identifier, escaped and quoted.
std::string PartLabel(const ScenePart& part);

// What the part is called in legends and viewers: its name, else its label.
std::string PartName(const ScenePart& part);

// The part's name with the number of its placements when there are several, as the
// legend and the parts list show it: "nut \u00d7 8".
std::string CountedPartName(const ScenePart& part);

// The part's display colour, red, green, blue in [0, 1]. Neighbouring parts get hues
// far apart; the same index always gives the same colour.
std::array<double, 3> PartColour(std::size_t part);

}  // namespace zot::writers
