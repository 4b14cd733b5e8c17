// ExportScene: what the writers draw of one export. Every entry placed and named, the
// entries grouped into parts (one per document identifier, so that every placement
// of a part shares its mesh), each part paired with its mesh where the geometry has
// one. Built and checked once, so that each writer only renders.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "AssemblyGeometry.h"
#include "DecodedExport.h"
#include "Expected.h"

namespace zot::writers {

// Node names by number, as ExportTree::names holds them; empty when unknown.
using NodeNames = std::map<std::int32_t, std::string>;

// The 12 placement coefficients in ZOTMathTransformation order: the linear part
// column by column, then the translation.
using Placement = std::array<double, 12>;

struct ScenePart {
  std::string identifier;  // the document identifier bytes, as the export holds them
  std::string tag;         // the tag bytes of the part's first entry
  // The part's name as the source gives it (AssemblyGeometry::names), escaped and cut
  // short (QuoteText); empty when the geometry names it nowhere.
  std::string name;
  // The part's mesh, in the part's own frame; null when the geometry has none (or
  // one without a triangle). Points into the geometry the scene was made from.
  const tool::TriangleMesh* mesh = nullptr;
  std::vector<std::size_t> entries;  // indices into ExportScene::entries, ascending
};

struct SceneEntry {
  std::size_t part = 0;                    // index into ExportScene::parts
  std::vector<std::int32_t> node_numbers;  // owner first, root last
  // The node path from the owner up: each node's name where known, else its number,
  // joined by " > "; printable UTF-8 (EscapeText).
  std::string name;
  std::string owner;  // the first step of `name`: the owner's name or number
  Placement placement{};
};

struct ExportScene {
  std::vector<ScenePart> parts;     // in order of first appearance
  std::vector<SceneEntry> entries;  // one per export entry, in entry order
  std::string lengthUnit;           // of positions and placements; empty: unknown
};

// Why an export cannot be drawn in a format.
struct DrawingError {
  std::string message;
};

// Pairs the export's entries with parts and meshes. The scene points into
// `geometry`, which must outlive it. Fails, naming the entry or the part, when a
// placement coefficient is not finite, or a mesh is malformed: a coordinate that is
// not finite, an array whose length is not a multiple of three, normals that do not
// match the positions, an index past the last vertex.
tool::Expected<ExportScene, DrawingError> MakeExportScene(
    const std::vector<reader::ExportEntry>& entries, const NodeNames& names,
    const tool::AssemblyGeometry& geometry);

// The part of the export whose entries name document `identifier`, without its
// entries: its tag, its name and its mesh in `geometry`, which must outlive it. Fails
// as MakeExportScene does when the mesh is malformed.
tool::Expected<ScenePart, DrawingError> MakeScenePart(const std::string& identifier,
                                                      const std::string& tag,
                                                      const tool::AssemblyGeometry& geometry);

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
