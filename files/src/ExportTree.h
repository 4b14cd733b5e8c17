// ExportTree: the node tree of one export, read back from its entries. Every node of
// an export's tree owns a representation or lies on the path of one, so the entries'
// node paths (owner first, root last) give every node and its parent; node numbers
// are in post-order, so sorting siblings by number gives their listing order.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "AssemblyDescription.h"
#include "ExportIndex.h"

namespace zot::tool {

struct ExportTree {
  std::int32_t root = 0;                                       // 0: no entries, no tree
  std::map<std::int32_t, std::int32_t> parent;                 // node -> its parent
  std::map<std::int32_t, std::vector<std::int32_t>> children;  // node -> children, ascending
  // Display names by node number; empty when unknown.
  std::map<std::int32_t, std::string> names;
  // The instances the nodes stand for, when NameNodes named them: node
  // firstInstance + k stands for instances[k] (the numbers run up to the root's). They
  // point into the assembly description it was given, which must outlive them.
  std::int32_t firstInstance = 0;
  std::vector<const InstanceDescription*> instances;

  bool Contains(std::int32_t number) const { return number == root || parent.count(number) != 0; }
  // The instance node `number` stands for; null when none is known.
  const InstanceDescription* InstanceOf(std::int32_t number) const {
    const std::int64_t k = std::int64_t{number} - firstInstance;
    return k >= 0 && static_cast<std::uint64_t>(k) < instances.size()
               ? instances[static_cast<std::size_t>(k)]
               : nullptr;
  }
};

// The tree the entries describe. A node given two different parents keeps the first;
// a step of a path to a number not above the one before is left out, so the result
// is a tree (every parent numbered above its children) whatever the entries hold.
ExportTree TreeFromEntries(const reader::ExportIndex& index);

// Names the tree's nodes after the instances of the assembly they stand for, when
// the nodes the assembly should yield (shown instances that carry a recognised
// representation or have a child node, numbered in post-order up to the root's
// number) have exactly the tree's shape. Returns false and names nothing otherwise.
bool NameNodes(const AssemblyDescription& assembly, ExportTree& tree);

// A label for node `number`, safe to print: its name when known, else its record's
// identifier quoted, else "(no record)" or "(no such node)". Both are escaped
// (TextEscape.h).
std::string NodeLabel(const reader::ExportIndex& index, const ExportTree& tree,
                      std::int32_t number);

// Bytes from the sequence as quoted text, escaped: "Getriebe-\xc3" for invalid UTF-8.
std::string QuotedBytes(std::string_view bytes);

}  // namespace zot::tool
