/*
 * Prints one decoded export in three ways: text for reading, JSON for programs and a Graphviz
 * graph. The three writers take the same decoded export and the tree derived from it, change
 * neither and can be called in any order. Node numbers tie the two together: they count from 1 in
 * the node table, and the tree's maps are keyed by them. The text and graph views share one
 * labelling helper, so a node reads the same in both, while JSON keeps number and name apart.
 */
#include "ExportViews.h"

#include <cmath>
#include <cstdio>
#include <iomanip>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zot::tool {
namespace {

using reader::DecodedExport;
using reader::ExportEntry;

// Six significant digits: 0.70710678 gives "0.707107" and 1234567 gives "1.23457e+06". The longest
// results are far shorter than the buffer.
std::string FormatNumber(double value) {
  if (std::fabs(value) < 5e-13) return "0";  // rounding noise of rotations, and -0
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Labelled(const DecodedExport& decoded, const ExportTree& tree, std::int32_t number) {
  return std::to_string(number) + " " + NodeLabel(decoded, tree, number);
}

// The tag of the entry each node owns (its first node number), for the tree views.
std::map<std::int32_t, std::string> OwnedTags(const DecodedExport& decoded) {
  std::map<std::int32_t, std::string> tags;
  for (const ExportEntry& entry : decoded.entries) {
    // emplace leaves an existing key alone, so when two entries start at the same node the tag of
    // the earlier one is shown. An entry without node numbers has no owner and is passed over.
    if (!entry.node_numbers.empty()) tags.emplace(entry.node_numbers.front(), entry.tag);
  }
  return tags;
}

// Draws the subtree of number, a node before its children. Iterative, with the
// pending nodes on a stack of their own, so that a deep tree needs no deep recursion
// and only the prefixes of the nodes still to draw are held.
void WriteSubtree(std::ostream& out, const DecodedExport& decoded, const ExportTree& tree,
                  const std::map<std::int32_t, std::string>& tags, std::int32_t number,
                  const std::string& prefix, const std::string& childPrefix) {
  struct Pending {
    std::int32_t number;
    std::string prefix;
    std::string childPrefix;
  };
  std::vector<Pending> pending{{number, prefix, childPrefix}};
  while (!pending.empty()) {
    // Moved out into a value rather than held by reference: pop_back destroys the element, and the
    // pushes below may reallocate the vector while this node's childPrefix is still in use.
    const Pending node = std::move(pending.back());
    pending.pop_back();
    out << node.prefix << Labelled(decoded, tree, node.number);
    auto tag = tags.find(node.number);
    if (tag != tags.end()) out << "  [" << tag->second << "]";
    if (decoded.active && decoded.active->active_number == node.number) out << "  <- active";
    out << '\n';
    auto children = tree.children.find(node.number);
    // A leaf has no item in the children map, so there is nothing to push.
    if (children == tree.children.end()) continue;
    const auto& list = children->second;
    // Pushed last first, so that the first child is drawn next.
    for (std::size_t i = list.size(); i-- > 0;) {
      const bool last = i + 1 == list.size();
      // The first string goes before the child's own line, the second before the lines of its
      // descendants. Under a root with childPrefix "  ", the first of two children is drawn with "
      // |-- " and its only child with "  |   `-- "; below the last child the bar gives way to
      // blanks.
      pending.push_back({list[i], node.childPrefix + (last ? "`-- " : "|-- "),
                         node.childPrefix + (last ? "    " : "|   ")});
    }
  }
}

void WritePlacement(std::ostream& out, const ExportEntry& entry) {
  // Coefficient 3*j + i is row i, column j of the linear part; 9 + i is the
  // translation's row i.
  for (int row = 0; row < 3; ++row) {
    out << "        ";
    for (int column = 0; column < 3; ++column) {
      // Row 1, column 2 reads coefficient 3*2 + 1 = 7, and the translation of row 1 is coefficient
      // 10. setw holds for one output only, so it is repeated for each number.
      out << std::setw(10) << FormatNumber(entry.placement[3 * column + row]);
    }
    out << "  |" << std::setw(10) << FormatNumber(entry.placement[9 + row]) << '\n';
  }
}

// Two lowercase digits per byte, the high half first, so 0x0a gives "0a". The bytes must be
// unsigned: a negative char shifted right would index before the table.
std::string Hex(const std::vector<unsigned char>& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kHex[c >> 4];
    hex += kHex[c & 0xf];
  }
  return hex;
}

// Makes text fit for a quoted DOT string. A backslash is escaped too, so that one in a name is not
// taken as the start of a DOT escape; other characters, line breaks included, pass unchanged.
std::string DotEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void WriteTextView(std::ostream& out, const DecodedExport& decoded, const ExportTree& tree) {
  out << "export sequence: " << decoded.size << " bytes, " << decoded.node_count
      << " nodes in the table, " << decoded.entries.size() << " entries";
  if (decoded.active) {
    out << ", active node " << decoded.active->active_number;
  } else {
    out << ", no active object";
  }
  out << "\n\nnode tree (number, name; [tag] of the representation a node owns)\n";
  const auto tags = OwnedTags(decoded);
  // Root 0 stands for no tree, which cannot clash with a node since numbers start at 1.
  if (tree.root == 0) {
    out << "  (no entries, so no tree)\n";
  } else {
    WriteSubtree(out, decoded, tree, tags, tree.root, "  ", "  ");
  }

  out << "\nnode table (node, record length, identifier, time stamp, document)\n";
  for (std::size_t i = 0; i < decoded.nodes.size(); ++i) {
    // The table is stored from index 0 but numbered from 1: nodes[0] is node 1.
    const auto number = static_cast<std::int32_t>(i + 1);
    const reader::NodeItem& item = decoded.nodes[i];
    out << std::setw(6) << number << std::setw(6) << item.length << "  ";
    if (!item.record) {
      out << "(no record)";
    } else {
      const reader::NodeRecord& r = *item.record;
      // Unlike setw, std::left stays in force on the stream, so std::right has to follow the
      // identifier or the stamp and the numbers of later rows would be aligned left.
      out << std::left << std::setw(22)
          << PrintableBytes(std::string(r.identifier.begin(), r.identifier.end())) << std::right
          << " stamp " << std::setw(4) << r.time_stamp << "  " << PrintableBytes(r.storage_name);
    }
    // The table also carries the nodes of exports run earlier in the same process, which no path
    // of this export reaches.
    if (!tree.Contains(number)) out << "  (not in this export's tree)";
    out << '\n';
  }

  out << "\nentries (tag, document identifier, node path from the owner to the root, placement)\n";
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    const ExportEntry& entry = decoded.entries[i];
    out << std::setw(4) << i + 1 << "  " << entry.tag << "  " << PrintableBytes(entry.identifier)
        << "  path ";
    for (std::size_t k = 0; k < entry.node_numbers.size(); ++k) {
      // The first number is the node that owns the representation and the last is the root, so the
      // path reads upwards.
      out << (k == 0 ? "" : " > ") << Labelled(decoded, tree, entry.node_numbers[k]);
    }
    out << '\n';
    WritePlacement(out, entry);
  }

  out << "\nactive object";
  if (!decoded.active) {
    out << ": none (the active product is in no node of the tree)\n";
    // Ends the view here, as the lines below dereference decoded.active.
    return;
  }
  const reader::ActiveObject& active = *decoded.active;
  out << ": node " << Labelled(decoded, tree, active.active_number) << ", "
      << active.children.size() << " child nodes\n";
  for (const reader::ChildBlock& block : active.children) {
    out << "  child " << Labelled(decoded, tree, block.child_number) << ": "
        << block.instance_numbers.size()
        << (block.instance_numbers.size() == 1 ? " related instance" : " related instances");
    for (std::size_t k = 0; k < block.instance_numbers.size(); ++k) {
      out << (k == 0 ? ": " : ", ") << Labelled(decoded, tree, block.instance_numbers[k]);
    }
    out << '\n';
  }
}

void WriteJsonView(std::ostream& out, const DecodedExport& decoded, const ExportTree& tree) {
  using nlohmann::json;
  json nodes = json::array();
  for (std::size_t i = 0; i < decoded.nodes.size(); ++i) {
    const reader::NodeItem& item = decoded.nodes[i];
    const auto number = static_cast<std::int32_t>(i + 1);
    json node = {{"number", number}, {"offset", item.offset}, {"length", item.length}};
    auto name = tree.names.find(number);
    // The key is left out when no name is known, whereas "record" is present for each node and
    // null when there is none.
    if (name != tree.names.end()) node["name"] = name->second;
    if (item.record) {
      const reader::NodeRecord& r = *item.record;
      // The identifier is given twice because the string form can lose bytes. Storing invalid
      // UTF-8 in a json string is accepted; it is dump that checks it, and its default handler
      // would throw.
      node["record"] = {{"identifier_hex", Hex(r.identifier)},
                        {"identifier", std::string(r.identifier.begin(), r.identifier.end())},
                        {"time_stamp_length", r.time_stamp_length},
                        {"time_stamp", r.time_stamp},
                        {"storage_name", r.storage_name},
                        {"trailing_bytes", r.trailing_bytes}};
    } else {
      node["record"] = nullptr;
    }
    nodes.push_back(std::move(node));
  }
  json entries = json::array();
  for (const ExportEntry& entry : decoded.entries) {
    entries.push_back({{"offset", entry.offset},
                       {"node_numbers", entry.node_numbers},
                       {"tag", entry.tag},
                       {"identifier", entry.identifier},
                       {"placement", entry.placement}});
  }
  // "active" starts as null and is replaced below when there is an active object, so a reader
  // finds the key either way.
  json result = {{"size", decoded.size},
                 {"node_count", decoded.node_count},
                 {"root", tree.root},
                 {"nodes", std::move(nodes)},
                 {"entry_count_offset", decoded.entry_count_offset},
                 {"entries", std::move(entries)},
                 {"active", nullptr}};
  if (decoded.active) {
    const reader::ActiveObject& active = *decoded.active;
    json children = json::array();
    for (const reader::ChildBlock& block : active.children) {
      children.push_back({{"offset", block.offset},
                          {"child_number", block.child_number},
                          {"instance_numbers", block.instance_numbers}});
    }
    result["active"] = {{"offset", active.offset},
                        {"active_number", active.active_number},
                        {"children", std::move(children)},
                        {"trailing_bytes", active.trailing_bytes}};
  }
  // Identifiers are bytes: invalid UTF-8 is replaced in the text, the hex keeps them.
  out << result.dump(2, ' ', false, json::error_handler_t::replace) << '\n';
}

// Draws only the nodes of the tree, not the whole node table. Ids are prefixed by kind, so node 3
// is n3 and the third entry is e3 and the two cannot collide.
void WriteDotView(std::ostream& out, const DecodedExport& decoded, const ExportTree& tree) {
  out << "digraph export {\n"
         "  node [shape=box, fontname=\"Helvetica\"];\n"
         "  edge [arrowhead=none];\n";
  if (tree.root != 0) {
    // The root is put in by hand because the parent map is keyed by child. The set drops
    // duplicates and gives the nodes in ascending order.
    std::set<std::int32_t> numbers{tree.root};
    for (const auto& item : tree.parent) numbers.insert(item.first);
    for (std::int32_t number : numbers) {
      out << "  n" << number << " [label=\"" << DotEscape(Labelled(decoded, tree, number)) << "\"";
      if (decoded.active && decoded.active->active_number == number) {
        out << ", style=filled, fillcolor=\"#cfe2ff\"";
      }
      out << "];\n";
    }
    for (const auto& item : tree.children) {
      for (std::int32_t child : item.second)
        out << "  n" << item.first << " -> n" << child << ";\n";
    }
  }
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    const ExportEntry& entry = decoded.entries[i];
    // There is no node to hang this entry on. Ids come from the position in the list, so a skipped
    // entry leaves a gap and e5 is still entry 5 of the text view.
    if (entry.node_numbers.empty()) continue;
    // The "\\n" between tag and identifier stands outside DotEscape on purpose: it must reach
    // Graphviz as a backslash and an n, which it draws as a line break.
    out << "  e" << i + 1 << " [shape=note, fontsize=10, label=\"" << DotEscape(entry.tag) << "\\n"
        << DotEscape(PrintableBytes(entry.identifier)) << "\"];\n"
        << "  n" << entry.node_numbers.front() << " -> e" << i + 1 << " [style=dashed];\n";
  }
  out << "}\n";
}

}  // namespace zot::tool
