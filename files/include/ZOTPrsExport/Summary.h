// The summary of an export in a screen, as zotprs info prints it: its size, nodes,
// entries and depth, the parts (each distinct document with the number of its
// placements, named as the SVG picture's legend names it), the extent of the placed
// meshes and the active node. Made in one pass over the entries, so that it costs a
// fraction of the text view at any size.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <ZOTPrsExport/Files.h>

namespace zot::files {

struct SummaryPart {
  std::string legend;      // "nut \u00d7 8": the legend's name and count, escaped
  std::string identifier;  // the document identifier bytes
  std::string tag;         // the tag bytes of its first entry
  std::size_t placements = 0;
  bool mesh = false;  // the geometry holds a mesh for it
  // The source's name for it, raw bytes as the file holds them ("nut"); empty when
  // the source names it nowhere.
  std::string name{};
};

struct SummaryBounds {
  std::array<double, 3> min{};
  std::array<double, 3> max{};
};

struct SummaryActive {
  std::int32_t number = 0;
  // The instance names from the root down, joined by '/' as LoadOptions::active
  // takes them; absent when unknown (a sequence read back, an assembly without an
  // editor).
  std::optional<std::string> path;
  std::string label;  // escaped: the path, or the node's record identifier quoted
  std::size_t childCount = 0;
};

struct Summary {
  std::string input;   // the input's name, escaped
  std::string format;  // "json", "step", "gltf" or "sequence"
  // In the assembly, the root included; absent for a sequence.
  std::optional<std::size_t> instances;
  std::size_t bytes = 0;  // of the export sequence
  std::int32_t nodes = 0;
  std::size_t entries = 0;
  std::size_t depth = 0;                // nodes on the longest entry path, owner and root included
  std::vector<SummaryPart> parts;       // in order of first appearance, as in the legend
  std::string lengthUnit;               // empty: unknown
  std::optional<SummaryBounds> bounds;  // of the placed meshes; absent without any
  std::optional<SummaryActive> active;
};

// Summarises the export sequence `bytes`. `name` names the input and begins every
// message; `format` is the input's format ("sequence" for a sequence read back).
// `assembly`, when given, is the one the sequence was exported from: its instances
// are counted, its active node named, and its parts placed after its geometry.
// kMalformed when the bytes do not decode or a mesh is malformed.
ZOTPRSEXPORTFILES_API Result<Summary> Summarize(std::string_view bytes, const std::string& name,
                                                const std::string& format,
                                                const Assembly* assembly = nullptr);

// A few lines: the counts, the active node, the extent, then one line per part (at
// most 40).
ZOTPRSEXPORTFILES_API void WriteSummaryText(std::ostream& out, const Summary& summary);

// The same as one JSON object, every part listed (raw bytes replaced where they are
// not UTF-8).
ZOTPRSEXPORTFILES_API void WriteSummaryJson(std::ostream& out, const Summary& summary);

}  // namespace zot::files
