#include "ExportTree.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "TextEscape.h"

namespace zot::tool {
namespace {

// The nodes an instance yields, as the export builds them.
struct PredictedNode {
  const InstanceDescription* instance;
  std::vector<PredictedNode> children;
};

bool Has(const InstanceDescription& inst, host::Interface iface) {
  return std::find(inst.without.begin(), inst.without.end(), iface) == inst.without.end();
}

bool CarriesRepresentation(const InstanceDescription& inst) {
  if (!Has(inst, host::Interface::Product) || !Has(inst, host::Interface::ProductRep)) return false;
  if (!inst.representation || inst.representation->empty()) return false;
  const std::string& type = inst.representation->front().type;
  return type == format::kTypeNamePart || type == format::kTypeNameModel ||
         type == format::kTypeNameVxdb || type == format::kTypeNameVxdbModel;
}

std::optional<PredictedNode> Predict(const InstanceDescription& inst, bool isRoot) {
  if (!isRoot && (!inst.shown || !Has(inst, host::Interface::Product) ||
                  !Has(inst, host::Interface::VisProperties))) {
    return std::nullopt;  // not listed as a product, or not shown: nothing below is visited
  }
  PredictedNode node{&inst, {}};
  for (const InstanceDescription& child : inst.children) {
    if (auto predicted = Predict(child, false)) node.children.push_back(std::move(*predicted));
  }
  if (node.children.empty() && !CarriesRepresentation(inst)) return std::nullopt;
  return node;
}

// Numbers the predicted nodes in post-order from `next` on, appending each one's
// instance (so in ascending order of number) and recording its children's parent, as
// (child, parent) pairs.
std::int32_t Number(const PredictedNode& node, std::int32_t next,
                    std::vector<const InstanceDescription*>& instances,
                    std::vector<std::pair<std::int32_t, std::int32_t>>& parent) {
  std::vector<std::int32_t> childNumbers;
  childNumbers.reserve(node.children.size());
  for (const PredictedNode& child : node.children) {
    next = Number(child, next, instances, parent);
    childNumbers.push_back(next - 1);
  }
  const std::int32_t number = next;
  instances.push_back(node.instance);
  for (std::int32_t child : childNumbers) parent.emplace_back(child, number);
  return number + 1;
}

std::size_t Count(const PredictedNode& node) {
  std::size_t n = 1;
  for (const PredictedNode& child : node.children) n += Count(child);
  return n;
}

}  // namespace

ExportTree TreeFromEntries(const reader::ExportIndex& index) {
  ExportTree tree;
  // The first parent each node is given: by number for the node table's numbers, in
  // a map for any other, then into the tree's maps in ascending order.
  const auto count = static_cast<std::size_t>(std::max(index.node_count(), 0));
  std::vector<std::int32_t> parentOf(count + 1, 0);  // 0: none yet (a parent is above 1)
  std::map<std::int32_t, std::int32_t> others;
  for (std::size_t e = 0; e < index.entry_count(); ++e) {
    const reader::ExportEntry entry = index.Entry(e);
    const auto& path = entry.node_numbers;
    if (path.empty()) continue;
    if (tree.root == 0) tree.root = path.back();
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
      // A parent is numbered above its children; an edge that does not rise would
      // let a hostile sequence make the tree a loop.
      if (path[i + 1] <= path[i]) continue;
      if (path[i] >= 1 && static_cast<std::size_t>(path[i]) <= count) {
        std::int32_t& parent = parentOf[static_cast<std::size_t>(path[i])];
        if (parent == 0) parent = path[i + 1];
      } else {
        others.emplace(path[i], path[i + 1]);
      }
    }
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> edges(others.begin(), others.end());
  for (std::size_t child = 1; child <= count; ++child) {
    if (parentOf[child] != 0) edges.emplace_back(static_cast<std::int32_t>(child), parentOf[child]);
  }
  std::sort(edges.begin(), edges.end());
  // In ascending order of the child: each parent's children come out ascending.
  for (const auto& [child, parent] : edges) {
    tree.parent.emplace_hint(tree.parent.end(), child, parent);
    tree.children[parent].push_back(child);
  }
  return tree;
}

bool NameNodes(const AssemblyDescription& assembly, ExportTree& tree) {
  std::optional<PredictedNode> predicted = Predict(assembly.root, true);
  if (!predicted || tree.root == 0) return false;
  const std::int64_t first =
      std::int64_t{tree.root} - static_cast<std::int64_t>(Count(*predicted)) + 1;
  if (first < 1) return false;
  std::vector<const InstanceDescription*> instances;
  instances.reserve(static_cast<std::size_t>(tree.root - first + 1));
  std::vector<std::pair<std::int32_t, std::int32_t>> parent;
  Number(*predicted, static_cast<std::int32_t>(first), instances, parent);
  std::sort(parent.begin(), parent.end());
  if (parent.size() != tree.parent.size() ||
      !std::equal(parent.begin(), parent.end(), tree.parent.begin(),
                  [](const auto& a, const auto& b) {
                    return a.first == b.first && a.second == b.second;
                  })) {
    return false;
  }
  tree.names.clear();
  for (std::size_t k = 0; k < instances.size(); ++k) {
    tree.names.emplace_hint(tree.names.end(),
                            static_cast<std::int32_t>(first + static_cast<std::int64_t>(k)),
                            instances[k]->name);
  }
  tree.firstInstance = static_cast<std::int32_t>(first);
  tree.instances = std::move(instances);
  return true;
}

std::string QuotedBytes(std::string_view bytes) { return "\"" + EscapeText(bytes) + "\""; }

std::string NodeLabel(const reader::ExportIndex& index, const ExportTree& tree,
                      std::int32_t number) {
  auto named = tree.names.find(number);
  if (named != tree.names.end()) return EscapeText(named->second);
  if (number < 1 || number > index.node_count()) return "(no such node)";
  const auto record = index.Node(static_cast<std::size_t>(number) - 1).record;
  if (!record) return "(no record)";
  const auto& id = record->identifier;
  return QuotedBytes(std::string_view(reinterpret_cast<const char*>(id.data()), id.size()));
}

}  // namespace zot::tool
