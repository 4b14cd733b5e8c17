/*
 * Boils an export index and the assembly's geometry down to one ExportSummary, then prints that
 * summary as text or JSON. SummarizeExport walks the entries once, grouping them by identifier
 * into parts and growing a single extent over the placed meshes. The two writers read nothing but
 * the finished summary, so neither needs the index. SummarizeExport leaves `input`, `format` and
 * `instances` untouched although both writers print them, so a caller sets them in between.
 */
#include "ExportSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "ExportScene.h"
#include "ExportTree.h"
#include "ExportViews.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using Json = nlohmann::ordered_json;
using writers::Placement;

// The text lists at most this many parts; the JSON lists every one.
constexpr std::size_t kPartLines = 40;

// Vertices transformed one by one for the extent, over all entries; past it an
// entry's mesh counts by the corners of its own box, which holds it too, so that a
// large mesh placed 10^6 times costs no more than its box.
constexpr std::size_t kExactVertices = 20'000'000;

// The extent of the placed meshes, grown entry by entry.
class Extent {
 public:
  // Adds `mesh` placed by `placement`.
  void Add(const TriangleMesh& mesh, const Placement& placement) {
    // Positions lie flat as x, y, z, so 9 floats are 3 vertices. A mesh takes its share of the
    // budget whole or not at all: with 5 vertices left, a mesh of 6 goes by its box and leaves the
    // 5 for a later, smaller mesh.
    const std::size_t vertices = mesh.positions.size() / 3;
    if (vertices <= exactLeft_) {
      exactLeft_ -= vertices;
      for (std::size_t v = 0; v < vertices; ++v) AddPoint(&mesh.positions[3 * v], placement);
      return;
    }
    // Starts inside out, so that the first vertex replaces both ends. It has to be lowest() for
    // `high`, since min() of a float is the smallest positive value. A mesh without vertices never
    // gets here: 0 always fits the budget.
    float low[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                    std::numeric_limits<float>::max()};
    float high[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                     std::numeric_limits<float>::lowest()};
    for (std::size_t v = 0; v < vertices; ++v) {
      for (int i = 0; i < 3; ++i) {
        low[i] = std::min(low[i], mesh.positions[3 * v + i]);
        high[i] = std::max(high[i], mesh.positions[3 * v + i]);
      }
    }
    // Bit 0 of `corner` picks x, bit 1 y and bit 2 z: corner 5 (binary 101) is high x, low y, high
    // z. An affine placement keeps the mesh within the hull of the eight placed corners, so the
    // extent still holds it, though a rotated part may measure larger than it is.
    for (int corner = 0; corner < 8; ++corner) {
      const float point[3] = {(corner & 1) ? high[0] : low[0], (corner & 2) ? high[1] : low[1],
                              (corner & 4) ? high[2] : low[2]};
      AddPoint(point, placement);
    }
  }

  std::optional<SummaryBounds> bounds() const { return bounds_; }

 private:
  // Applies the column-major placement: world x is m[0]*x + m[3]*y + m[6]*z + m[9].
  void AddPoint(const float* p, const Placement& m) {
    std::array<double, 3> world{};
    for (int i = 0; i < 3; ++i) {
      world[i] = m[i] * p[0] + m[3 + i] * p[1] + m[6 + i] * p[2] + m[9 + i];
    }
    // A point that overflowed is dropped whole, or one bad placement would turn the extent into
    // inf or NaN. When no point is finite, the bounds stay empty.
    if (!std::isfinite(world[0]) || !std::isfinite(world[1]) || !std::isfinite(world[2])) return;
    // The first point seeds both corners; starting from a zero box would pull the origin into the
    // extent.
    if (!bounds_) {
      bounds_ = SummaryBounds{world, world};
      return;
    }
    for (int i = 0; i < 3; ++i) {
      bounds_->min[i] = std::min(bounds_->min[i], world[i]);
      bounds_->max[i] = std::max(bounds_->max[i], world[i]);
    }
  }

  // Shared by all entries and never refilled, so the order of the entries decides which meshes are
  // measured exactly.
  std::size_t exactLeft_ = kExactVertices;
  std::optional<SummaryBounds> bounds_;
};

// {"A", "B"} gives "A/B". An empty path gives "", which the JSON prints as an empty string and not
// as null.
std::string JoinedPath(const std::vector<std::string>& path) {
  std::string joined;
  for (const std::string& step : path) joined += (joined.empty() ? "" : "/") + step;
  return joined;
}

// What the text calls the input's format.
const char* FormatLabel(const std::string& format) {
  if (format == "step") return "STEP file";
  if (format == "gltf") return "glTF file";
  return "assembly file";
}

// The replace handler is needed because names may hold raw bytes, and dump() throws on invalid
// UTF-8 by default.
std::string Dump(const Json& value) {
  return value.dump(2, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

Expected<ExportSummary, std::string> SummarizeExport(
    const reader::ExportIndex& index, const AssemblyGeometry& geometry,
    const std::optional<std::vector<std::string>>& activePath) {
  ExportSummary summary;
  summary.bytes = index.size();
  summary.nodes = index.node_count();
  summary.entries = index.entry_count();
  summary.lengthUnit = geometry.lengthUnit;

  std::vector<writers::ScenePart> parts;
  std::map<std::string, std::size_t> partOf;  // identifier -> index into parts
  Extent extent;
  for (std::size_t i = 0; i < index.entry_count(); ++i) {
    const reader::ExportEntry entry = index.Entry(i);
    // The path counts the owner and the root: owner, parent, root is depth 3.
    summary.depth = std::max(summary.depth, entry.node_numbers.size());
    // Offers the next free index, which emplace ignores for a known identifier. Entries A, B, A
    // thus get 0, 1, 0, and parts stay in order of first appearance, with the tag of their first
    // entry.
    auto [known, added] = partOf.emplace(entry.identifier, parts.size());
    if (added) {
      auto part = writers::MakeScenePart(entry.identifier, entry.tag, geometry);
      if (!part) return part.error().message;
      parts.push_back(std::move(part.value()));
    }
    // Taken after the push_back above, which may move the vector's elements.
    writers::ScenePart& part = parts[known->second];
    part.entries.push_back(i);
    // A part without a mesh still counts its placements but adds nothing to the extent.
    if (part.mesh != nullptr) {
      Placement placement{};
      std::copy(entry.placement.begin(), entry.placement.end(), placement.begin());
      extent.Add(*part.mesh, placement);
    }
  }
  summary.bounds = extent.bounds();
  summary.parts.reserve(parts.size());
  for (const writers::ScenePart& part : parts) {
    // An identifier without a name gets "", which WriteSummaryJson turns into null.
    auto named = geometry.names.find(part.identifier);
    summary.parts.push_back(SummaryPart{writers::CountedPartName(part), part.identifier, part.tag,
                                        part.entries.size(), part.mesh != nullptr,
                                        named != geometry.names.end() ? named->second : ""});
  }
  // The path is taken as the caller gives it, not checked against the active number. Without one,
  // the empty tree holds no names, so NodeLabel falls back to the identifier in the node's record.
  if (index.has_active()) {
    SummaryActive active;
    active.number = index.Active().active_number;
    active.childCount = index.child_count();
    if (activePath) active.path = JoinedPath(*activePath);
    active.label =
        active.path ? EscapeText(*active.path) : NodeLabel(index, ExportTree{}, active.number);
    summary.active = std::move(active);
  }
  return summary;
}

// `instances` decides the opening: "a.json: 12 instances in an assembly file, exported to 4096
// bytes" when set, "a.bin: an export sequence of 4096 bytes" when not.
void WriteSummaryText(std::ostream& out, const ExportSummary& summary) {
  out << summary.input << ": ";
  if (summary.instances) {
    out << CountOf(*summary.instances, "instance", "instances") << " in "
        << (summary.format == "json" ? "an " : "a ") << FormatLabel(summary.format)
        << ", exported to ";
  } else {
    out << "an export sequence of ";
  }
  out << CountOf(summary.bytes, "byte", "bytes") << '\n';
  out << "  " << CountOf(static_cast<std::size_t>(summary.nodes), "node", "nodes") << ", "
      << CountOf(summary.entries, "entry", "entries") << ", depth " << summary.depth
      << " (nodes on the longest path, owner and root included)\n";
  out << "  active: ";
  if (summary.active) {
    out << "node " << summary.active->number << " " << summary.active->label << ", "
        << CountOf(summary.active->childCount, "child node", "child nodes") << '\n';
  } else {
    out << "none\n";
  }
  // With neither bounds nor a unit, the extent line is left out altogether.
  if (summary.bounds) {
    const SummaryBounds& b = *summary.bounds;
    out << "  extent";
    if (!summary.lengthUnit.empty()) out << " (" << EscapeText(summary.lengthUnit) << ")";
    out << ": ";
    const char axes[] = {'x', 'y', 'z'};
    for (int i = 0; i < 3; ++i) {
      out << (i == 0 ? "" : ", ") << axes[i] << ' ' << FormatNumber(b.min[i]) << " .. "
          << FormatNumber(b.max[i]);
    }
    out << '\n';
  } else if (!summary.lengthUnit.empty()) {
    out << "  lengths in " << EscapeText(summary.lengthUnit) << ", no mesh to measure\n";
  }
  out << "  parts: " << CountOf(summary.parts.size(), "distinct document", "distinct documents")
      << '\n';
  // With 50 parts, 40 lines are printed and then "... and 10 more".
  const std::size_t shown = std::min(summary.parts.size(), kPartLines);
  for (std::size_t p = 0; p < shown; ++p) {
    const SummaryPart& part = summary.parts[p];
    out << "    " << part.legend << "  [" << EscapeText(part.tag) << "]";
    // The identifier says which document, where the name says only what it is.
    if (part.legend.compare(0, 1, "\"") != 0) out << "  " << QuotedBytes(part.identifier);
    out << '\n';
  }
  if (shown < summary.parts.size()) {
    out << "    ... and " << summary.parts.size() - shown
        << " more (--format json lists every part)\n";
  }
}

void WriteSummaryJson(std::ostream& out, const ExportSummary& summary) {
  Json result = {{"input", summary.input}, {"format", summary.format}};
  // Both branches are spelled as Json because the conditional needs one common type. Unknown
  // values are written as null, so the keys are the same for any input.
  result["instances"] = summary.instances ? Json(*summary.instances) : Json(nullptr);
  result["size"] = summary.bytes;
  result["node_count"] = summary.nodes;
  result["entry_count"] = summary.entries;
  result["depth"] = summary.depth;
  if (summary.active) {
    result["active"] = {
        {"number", summary.active->number},
        {"path", summary.active->path ? Json(*summary.active->path) : Json(nullptr)},
        {"child_count", summary.active->childCount}};
  } else {
    result["active"] = nullptr;
  }
  result["length_unit"] = summary.lengthUnit.empty() ? Json(nullptr) : Json(summary.lengthUnit);
  if (summary.bounds) {
    result["bounds"] = {{"min", summary.bounds->min}, {"max", summary.bounds->max}};
  } else {
    result["bounds"] = nullptr;
  }
  // Starts as an array, so that a summary without parts gives [] and not null.
  Json parts = Json::array();
  for (const SummaryPart& part : summary.parts) {
    parts.push_back({{"legend", part.legend},
                     {"name", part.name.empty() ? Json(nullptr) : Json(part.name)},
                     {"identifier", part.identifier},
                     {"tag", part.tag},
                     {"placements", part.placements},
                     {"mesh", part.mesh}});
  }
  result["parts"] = std::move(parts);
  out << Dump(result) << '\n';
}

}  // namespace zot::tool
