/*
 * Renders one export as text, as JSON or as a Graphviz graph. The three views read the same two
 * sources and change neither: the index for what the sequence stores, the ExportTree for parents,
 * children and names. The text view goes from the tree to the node table, the entries and the
 * active object, while the JSON view is streamed, holding one array element at a time. Node
 * numbers start at 1 and index positions at 0, which is why i + 1 turns up throughout.
 */
#include "ExportViews.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ExportFormat.h"
#include "JsonRelease.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using reader::ExportEntry;
using reader::ExportIndex;
using Json = nlohmann::ordered_json;

// The label comes back escaped, so callers print the result as it is; only the Graphviz view adds
// its own quoting on top.
std::string Labelled(const ExportIndex& index, const ExportTree& tree, std::int32_t number) {
  return std::to_string(number) + " " + NodeLabel(index, tree, number);
}

// Borrows the bytes: the view must not outlive the vector it is made from.
std::string_view Text(const std::vector<unsigned char>& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool IsActive(const ExportIndex& index, std::int32_t number) {
  return index.has_active() && index.Active().active_number == number;
}

// The tag of the entry each node owns (its first node number; the first entry wins),
// sorted by node number: eight bytes an entry, where a map would take fifty.
class OwnedTags {
 public:
  // Collects one pair per entry that has an owner, then sorts and thins them so that Find can
  // search by halves.
  explicit OwnedTags(const ExportIndex& index) {
    for (std::size_t i = 0; i < index.entry_count(); ++i) {
      const ExportEntry entry = index.Entry(i);
      if (entry.node_numbers.empty()) continue;
      Tag tag{};
      // Copies exactly tag.size() characters, so an entry's tag must hold at least that many.
      std::copy_n(entry.tag.begin(), tag.size(), tag.begin());
      owned_.emplace_back(entry.node_numbers.front(), tag);
    }
    // The sort must be stable: unique keeps the first of each run, which is the earliest entry
    // only if equal numbers stay in entry order. (7,A), (3,B), (7,C) sorts to (3,B), (7,A), (7,C)
    // and ends as (3,B), (7,A).
    std::stable_sort(owned_.begin(), owned_.end(),
                     [](const Owned& a, const Owned& b) { return a.first < b.first; });
    owned_.erase(std::unique(owned_.begin(), owned_.end(),
                             [](const Owned& a, const Owned& b) { return a.first == b.first; }),
                 owned_.end());
  }

  // The escaped tag node `number` owns, or "" when it owns none.
  std::string Find(std::int32_t number) const {
    // lower_bound stops at the first number not below the wanted one, which may be a larger one,
    // hence the check for equality.
    auto found = std::lower_bound(owned_.begin(), owned_.end(), number,
                                  [](const Owned& a, std::int32_t n) { return a.first < n; });
    if (found == owned_.end() || found->first != number) return "";
    return EscapeText(std::string_view(found->second.data(), found->second.size()));
  }

 private:
  using Tag = std::array<char, format::kTagSize>;
  using Owned = std::pair<std::int32_t, Tag>;
  std::vector<Owned> owned_;
};

// Draws the subtree of `root`, a node before its children. Iterative, with one frame
// per level on a stack of its own, so that a deep tree needs no deep recursion and
// memory grows with the depth only. Below kTextFoldDepth levels a line is no longer
// indented but begins with its level, so that a chain of nodes is drawn in time and
// space linear in its length.
void WriteSubtree(std::ostream& out, const ExportIndex& index, const ExportTree& tree,
                  const OwnedTags& tags, std::int32_t root) {
  // One level being drawn: the siblings, borrowed from the tree's map, and the position of the
  // next one to draw.
  struct Frame {
    const std::vector<std::int32_t>* children;  // null: a node without children
    std::size_t next = 0;
    bool indented = false;  // its children's lines stand one step further right
  };
  const auto childrenOf = [&](std::int32_t number) -> const std::vector<std::int32_t>* {
    auto found = tree.children.find(number);
    return found == tree.children.end() ? nullptr : &found->second;
  };
  std::string prefix = "  ";  // what stands left of every line of the current level
  // Level 0 is the root. A child's level is the stack's size when it is drawn, as its parent's
  // frame is on the stack by then.
  const auto draw = [&](std::int32_t number, const char* branch, std::size_t level) {
    if (level > kTextFoldDepth) {
      out << "  [level " << level << "] " << branch;
    } else {
      out << prefix << branch;
    }
    out << Labelled(index, tree, number);
    const std::string tag = tags.Find(number);
    if (!tag.empty()) out << "  [" << tag << "]";
    if (IsActive(index, number)) out << "  <- active";
    out << '\n';
  };
  draw(root, "", 0);
  std::vector<Frame> stack{{childrenOf(root)}};
  // Ends because the tree has no loops: TreeFromEntries keeps an edge only when the parent's
  // number is above the child's.
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.children == nullptr || frame.next == frame.children->size()) {
      // Copied out first, since pop_back destroys the frame that `frame` refers to.
      const bool indented = frame.indented;
      stack.pop_back();
      // Takes back the four characters added when this frame was pushed. Both additions below are
      // four long; a change to one width has to change all three.
      if (indented) prefix.resize(prefix.size() - 4);
      continue;
    }
    // Advances the frame now, because the push_back below may move the stack's storage and leave
    // `frame` dangling.
    const std::int32_t child = (*frame.children)[frame.next++];
    // The last sibling gets the closing branch, and blanks instead of a bar below it, so that no
    // line runs on past it.
    const bool last = frame.next == frame.children->size();
    draw(child, last ? "`-- " : "|-- ", stack.size());
    // Matches the test in `draw`: level kTextFoldDepth is the last to use the prefix, so its nodes
    // add nothing to it. Without this the prefix would grow with the depth, and a long chain would
    // take quadratic space.
    const bool indent = stack.size() < kTextFoldDepth;
    if (indent) prefix += last ? "    " : "|   ";
    stack.push_back({childrenOf(child), 0, indent});
  }
}

void WritePlacement(std::ostream& out, const ExportEntry& entry) {
  // Coefficient 3*j + i is row i, column j of the linear part; 9 + i is the
  // translation's row i.
  for (int row = 0; row < 3; ++row) {
    out << "        ";
    for (int column = 0; column < 3; ++column) {
      // Row 0 prints coefficients 0, 3 and 6, then 9 behind the bar. setw holds for one item only
      // and so is repeated.
      out << std::setw(10) << FormatNumber(entry.placement[3 * column + row]);
    }
    out << "  |" << std::setw(10) << FormatNumber(entry.placement[9 + row]) << '\n';
  }
}

void WriteNodeTable(std::ostream& out, const ExportIndex& index, const ExportTree& tree) {
  out << "\nnode table (node, record length, identifier, time stamp, document)\n";
  for (std::size_t i = 0; i < static_cast<std::size_t>(index.node_count()); ++i) {
    const auto number = static_cast<std::int32_t>(i + 1);
    const reader::NodeItem item = index.Node(i);
    out << std::setw(6) << number << std::setw(6) << item.length << "  ";
    if (!item.record) {
      out << "(no record)";
    } else {
      const reader::NodeRecord& r = *item.record;
      // std::left stays in force until changed, so std::right has to restore the alignment for the
      // stamp and for the numbers of the following lines.
      out << std::left << std::setw(22) << QuotedBytes(Text(r.identifier)) << std::right
          << " stamp " << std::setw(4) << r.time_stamp << "  " << QuotedBytes(r.storage_name);
      // Said only when the length differs from the usual one, which keeps ordinary lines short;
      // the same goes for trailing bytes.
      if (r.time_stamp_length != static_cast<std::int32_t>(format::node_record::kTimeStampLength))
        out << "  (time-stamp length " << r.time_stamp_length << ")";
      if (r.trailing_bytes != 0)
        out << "  (" << CountOf(r.trailing_bytes, "byte", "bytes") << " after the storage name)";
    }
    // The table covers each number up to the node count, the tree only nodes found on the entries'
    // paths. The remark marks those the paths never reach.
    if (!tree.Contains(number)) out << "  (not in this export's tree)";
    out << '\n';
  }
}

void WriteEntries(std::ostream& out, const ExportIndex& index, const ExportTree& tree) {
  out << "\nentries (tag, document identifier, node path from the owner to the root, placement)\n";
  for (std::size_t i = 0; i < index.entry_count(); ++i) {
    const ExportEntry entry = index.Entry(i);
    out << std::setw(4) << i + 1 << "  " << EscapeText(entry.tag) << "  "
        << QuotedBytes(entry.identifier) << "  path ";
    // A path longer than kTextFoldPath shows its ends; the JSON view has it whole.
    const std::size_t count = entry.node_numbers.size();
    // Were the limit 8, a path of 20 would have half = 4: steps 0 to 3 are drawn, at k = 4 the
    // line says "12 nodes", and k is set to 15 so that the loop's ++k goes on at 16, leaving 16 to
    // 19 for the end.
    const std::size_t half = kTextFoldPath / 2;
    for (std::size_t k = 0; k < count; ++k) {
      if (count > kTextFoldPath && k == half) {
        out << " > ... " << CountOf(count - 2 * half, "node", "nodes") << " ...";
        k = count - half - 1;
        continue;
      }
      out << (k == 0 ? "" : " > ") << Labelled(index, tree, entry.node_numbers[k]);
    }
    out << '\n';
    WritePlacement(out, entry);
  }
}

void WriteActiveObject(std::ostream& out, const ExportIndex& index, const ExportTree& tree) {
  out << "\nactive object";
  if (!index.has_active()) {
    out << ": none (the active product is in no node of the tree)\n";
    return;
  }
  const reader::ActiveObject& active = index.Active();
  out << ": node " << Labelled(index, tree, active.active_number) << ", "
      << CountOf(index.child_count(), "child node", "child nodes") << '\n';
  for (std::size_t j = 0; j < index.child_count(); ++j) {
    const reader::ChildBlock block = index.Child(j);
    out << "  child " << Labelled(index, tree, block.child_number) << ": "
        << CountOf(block.instance_numbers.size(), "related instance", "related instances");
    // The colon comes with the first instance, so a block without instances ends after its count.
    for (std::size_t k = 0; k < block.instance_numbers.size(); ++k) {
      out << (k == 0 ? ": " : ", ") << Labelled(index, tree, block.instance_numbers[k]);
    }
    out << '\n';
  }
  if (active.trailing_bytes != 0) {
    out << "  and " << CountOf(active.trailing_bytes, "byte", "bytes")
        << " after the last child block\n";
  }
}

std::string Hex(const std::vector<unsigned char>& bytes) {
  return HexDigits(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A coefficient as JSON: a number, or "inf", "-inf", "nan", which JSON has no
// number for.
Json Coefficient(double value) {
  // NaN must be tested before the sign: it compares false with 0 and would otherwise come out as
  // "inf".
  if (std::isfinite(value)) return value;
  if (std::isnan(value)) return "nan";
  return value < 0 ? "-inf" : "inf";
}

// Strings are bytes: invalid UTF-8 is replaced, so that the output stays JSON.
std::string Dump(const Json& value) {
  // An indent of -1 puts the whole value on one line, which gives the arrays one element per line.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Writes "[", then item(i) for i < count, one to a line after `indent`, then "]".
template <typename Item>
void WriteJsonArray(std::ostream& out, const char* indent, std::size_t count, Item item) {
  // Elements are made, written and released one after another, so memory stays at one element
  // however long the array is. An empty array is written as [].
  out << '[';
  for (std::size_t i = 0; i < count; ++i) {
    Json part = item(i);
    out << (i == 0 ? "\n" : ",\n") << indent << Dump(part);
    ReleaseJson(part);
  }
  // The closing bracket stands two columns left of the elements: four spaces become two. `indent`
  // must be at least two characters long, or substr throws.
  if (count != 0) out << '\n' << std::string_view(indent).substr(2);
  out << ']';
}

// The parts are built key by key: an initializer list would make temporary arrays,
// whose destruction allocates (JsonRelease.h).
Json NodeJson(const ExportIndex& index, const ExportTree& tree, std::size_t i) {
  const reader::NodeItem item = index.Node(i);
  const auto number = static_cast<std::int32_t>(i + 1);
  Json node = Json::object();
  node["number"] = number;
  node["offset"] = item.offset;
  node["length"] = item.length;
  // An unknown name leaves the key out, whereas a missing record is written as null.
  auto name = tree.names.find(number);
  if (name != tree.names.end()) node["name"] = name->second;
  if (!item.record) {
    node["record"] = nullptr;
    return node;
  }
  const reader::NodeRecord& r = *item.record;
  // Refers into `node`, whose ordered keys lie in a vector: adding another key to `node` while
  // `record` is in use could move it. The record is therefore filled last.
  Json& record = node["record"];
  record = Json::object();
  record["identifier"] = Text(r.identifier);
  // The text form loses bytes that are not UTF-8 to replacement characters; the hex form keeps
  // them exactly.
  record["identifier_hex"] = Hex(r.identifier);
  record["time_stamp_length"] = r.time_stamp_length;
  record["time_stamp"] = r.time_stamp;
  record["storage_name"] = r.storage_name;
  record["trailing_bytes"] = r.trailing_bytes;
  return node;
}

Json EntryJson(const ExportIndex& index, std::size_t i) {
  const ExportEntry entry = index.Entry(i);
  Json json = Json::object();
  json["offset"] = entry.offset;
  json["node_numbers"] = entry.node_numbers;
  json["tag"] = entry.tag;
  json["identifier"] = entry.identifier;
  // The last key added, as with the record in NodeJson, so the reference stays valid. Coefficients
  // keep their stored order here, not the rows of the text view.
  Json& placement = json["placement"];
  placement = Json::array();
  for (double coefficient : entry.placement) placement.push_back(Coefficient(coefficient));
  return json;
}

Json ChildJson(const ExportIndex& index, std::size_t j) {
  const reader::ChildBlock block = index.Child(j);
  Json json = Json::object();
  json["offset"] = block.offset;
  json["child_number"] = block.child_number;
  json["instance_numbers"] = block.instance_numbers;
  return json;
}

}  // namespace

// Six significant digits: 0.1234567 gives "0.123457" and 1234567 gives "1.23457e+06". Infinity and
// NaN pass the test below and print as words.
std::string FormatNumber(double value) {
  if (std::fabs(value) < 5e-13) return "0";  // rounding noise of rotations, and -0
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// Only 1 takes the singular, so 0 reads "0 nodes".
std::string CountOf(std::size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

void WriteTextView(std::ostream& out, const ExportIndex& index, const ExportTree& tree) {
  out << "export sequence: " << CountOf(index.size(), "byte", "bytes") << ", "
      << CountOf(static_cast<std::size_t>(index.node_count()), "node", "nodes") << " in the table, "
      << CountOf(index.entry_count(), "entry", "entries");
  if (index.has_active()) {
    out << ", active node " << index.Active().active_number;
  } else {
    out << ", no active object";
  }
  out << "\n\nnode tree (number, name; [tag] of the representation a node owns)\n";
  // The root is 0 when no entry has a node path, and there is then nothing to draw from.
  if (tree.root == 0) {
    out << "  (no entries, so no tree)\n";
  } else {
    // The temporary OwnedTags lives until the call returns, so passing it by reference holds; it
    // is built once for all the lines.
    WriteSubtree(out, index, tree, OwnedTags(index), tree.root);
  }
  WriteNodeTable(out, index, tree);
  WriteEntries(out, index, tree);
  WriteActiveObject(out, index, tree);
}

// The outer object is punctuated by hand: each piece written after an array brings the comma and
// the next key with it. A new key has to keep that pattern, or the output stops being JSON.
void WriteJsonView(std::ostream& out, const ExportIndex& index, const ExportTree& tree) {
  out << "{\n  \"size\": " << index.size() << ",\n  \"node_count\": " << index.node_count()
      << ",\n  \"root\": " << tree.root << ",\n  \"nodes\": ";
  WriteJsonArray(out, "    ", static_cast<std::size_t>(index.node_count()),
                 [&](std::size_t i) { return NodeJson(index, tree, i); });
  out << ",\n  \"entry_count_offset\": " << index.entry_count_offset() << ",\n  \"entries\": ";
  WriteJsonArray(out, "    ", index.entry_count(),
                 [&](std::size_t i) { return EntryJson(index, i); });
  out << ",\n  \"active\": ";
  // Closes the outer object itself, since the return skips the closing braces at the end.
  if (!index.has_active()) {
    out << "null\n}\n";
    return;
  }
  const reader::ActiveObject& active = index.Active();
  out << "{\n    \"offset\": " << active.offset
      << ",\n    \"active_number\": " << active.active_number
      << ",\n    \"trailing_bytes\": " << active.trailing_bytes << ",\n    \"children\": ";
  // Six spaces here, as the children lie one level deeper than the nodes and entries.
  WriteJsonArray(out, "      ", index.child_count(),
                 [&](std::size_t j) { return ChildJson(index, j); });
  out << "\n  }\n}\n";
}

void WriteDotView(std::ostream& out, const ExportIndex& index, const ExportTree& tree) {
  // Graphviz reads \ and " in a label as escapes; the label is escaped text already.
  const auto label = [](const std::string& text) {
    // A second layer over EscapeText: the text \xc3 is written as \\xc3, which Graphviz shows as
    // \xc3 again.
    std::string quoted;
    for (char c : text) {
      if (c == '"' || c == '\\') quoted += '\\';
      quoted += c;
    }
    return quoted;
  };
  out << "digraph export {\n"
         "  node [shape=box, fontname=\"Helvetica\"];\n"
         "  edge [arrowhead=none];\n";
  const auto writeNode = [&](std::int32_t number) {
    out << "  n" << number << " [label=\"" << label(Labelled(index, tree, number)) << "\"";
    if (IsActive(index, number)) out << ", style=filled, fillcolor=\"#cfe2ff\"";
    out << "];\n";
  };
  if (tree.root != 0) {
    // The root is declared first and skipped below. It comes from the first entry with a path, so
    // a later path may give it a parent too, and it would then be declared twice.
    writeNode(tree.root);
    for (const auto& item : tree.parent) {
      if (item.first != tree.root) writeNode(item.first);
    }
    for (const auto& item : tree.children) {
      for (std::int32_t child : item.second)
        out << "  n" << item.first << " -> n" << child << ";\n";
    }
  }
  // Each entry becomes a note e1, e2, ... tied by a dashed line to its owner, the first number on
  // its path. An entry without a path has no owner to tie it to and is left out.
  for (std::size_t i = 0; i < index.entry_count(); ++i) {
    const ExportEntry entry = index.Entry(i);
    if (entry.node_numbers.empty()) continue;
    // The line break between tag and identifier is written outside label(), which would double its
    // backslash and show it as text.
    out << "  e" << i + 1 << " [shape=note, fontsize=10, label=\"" << label(EscapeText(entry.tag))
        << "\\n"
        << label(QuotedBytes(entry.identifier)) << "\"];\n"
        << "  n" << entry.node_numbers.front() << " -> e" << i + 1 << " [style=dashed];\n";
  }
  out << "}\n";
}

}  // namespace zot::tool
