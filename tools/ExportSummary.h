// ExportSummary: what `zotprs info` tells of an export in a screen: its size, nodes,
// entries and depth, the parts list (each distinct document with the number of its
// placements, named as the picture's legend names it), the extent of the placed
// meshes and the active node. Made in one pass over the entries, so that it costs a
// fraction of the text view at any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AssemblyGeometry.h"
#include "Expected.h"
#include "ExportIndex.h"

namespace zot::tool {

struct SummaryPart {
  std::string legend;      // "nut \u00d7 8": CountedPartName, escaped
  std::string identifier;  // the document identifier bytes
  std::string tag;         // the tag bytes of its first entry
  std::size_t placements = 0;
  bool mesh = false;  // the geometry holds a mesh for it
};

struct SummaryBounds {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

struct SummaryActive {
  std::int32_t number = 0;
  // The instance names from the root down, joined by '/' as --active takes them;
  // absent when unknown (a sequence read back, an assembly without an editor).
  std::optional<std::string> path;
  std::string label;  // escaped: the path, or the node's record identifier quoted
  std::size_t childCount = 0;
};

struct ExportSummary {
  std::string input;   // the input's name, escaped
  std::string format;  // "json", "step", "gltf" or "sequence"
  std::optional<std::size_t>
      instances;          // in the assembly, the root included; absent for a sequence
  std::size_t bytes = 0;  // of the export sequence
  std::int32_t nodes = 0;
  std::size_t entries = 0;
  std::size_t depth = 0;                // nodes on the longest entry path, owner and root included
  std::vector<SummaryPart> parts;       // in order of first appearance, as in the legend
  std::string lengthUnit;               // empty: unknown
  std::optional<SummaryBounds> bounds;  // of the placed meshes; absent without any
  std::optional<SummaryActive> active;
};

// Summarises the export `index` holds, with the parts named and placed after
// `geometry` (empty for a sequence read back). `activePath`, when given, names the
// active node (instance names from the root, as --active takes them). Fails when a
// mesh is malformed, as the drawings do.
Expected<ExportSummary, std::string> SummarizeExport(
    const reader::ExportIndex& index, const AssemblyGeometry& geometry,
    const std::optional<std::vector<std::string>>& activePath);

// A few lines: the counts, the active node, the extent, then one line per part.
void WriteSummaryText(std::ostream& out, const ExportSummary& summary);

// The same as one JSON object (raw bytes replaced where they are not UTF-8).
void WriteSummaryJson(std::ostream& out, const ExportSummary& summary);

}  // namespace zot::tool
