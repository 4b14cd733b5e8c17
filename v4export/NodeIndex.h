// The node lookup of the active object sequence: for a product, the node of a tree
// that a depth-first, pre-order search from the root meets first (a node before its
// descendants, an earlier child's subtree before a later child's), matching by
// identity of the product interface pointer.
//
// The lookups read the tree's nodes as a list: the one the export's build recorded as
// it made them (NodeOrder), or one walk of the tree in pre-order, made on the first
// lookup. The first lookups scan the list's products, a sequential read that costs a
// small part of building a table; past kScannedLookups, one open-addressing table of
// at least twice as many slots as nodes is built, so that n lookups in a tree of N
// nodes cost O(N + n) rather than O(N * n). The instance walks deliver instances
// mostly in the list's order, so a lookup in the table first tries the node after the
// one found last: the lookups then read the list in order instead of one random slot
// of a large table each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ProdNavV4;
class ZOTIProduct;

namespace zot {

// The nodes of a tree, each with its product and its place in the tree's pre-order.
class NodeOrder {
 public:
  // Records node, which holds product, at place preOrder of the pre-order.
  void Add(ProdNavV4* node, const ZOTIProduct* product, std::size_t preOrder) {
    nodes_.push_back(node);
    products_.push_back(product);
    preOrder_.push_back(static_cast<std::uint32_t>(preOrder));
  }
  std::size_t Size() const { return nodes_.size(); }
  // Forgets the nodes recorded after the first count.
  void Truncate(std::size_t count) {
    if (count >= Size()) return;
    nodes_.resize(count);
    products_.resize(count);
    preOrder_.resize(count);
  }

  ProdNavV4* Node(std::size_t i) const { return nodes_[i]; }
  const ZOTIProduct* Product(std::size_t i) const { return products_[i]; }
  std::size_t PreOrder(std::size_t i) const { return preOrder_[i]; }

 private:
  std::vector<ProdNavV4*> nodes_;
  // Apart from the nodes, so that a scan reads only the products.
  std::vector<const ZOTIProduct*> products_;
  // A tree has fewer nodes than node numbers, which are 32-bit signed.
  std::vector<std::uint32_t> preOrder_;
};

class NodeIndex {
 public:
  // Walks the tree on the first lookup. REQUIRES: root (possibly null) and its tree
  // outlive the index and do not change while it is used.
  explicit NodeIndex(ProdNavV4* root) : root_(root) {}
  // Over the nodes of made, every node of a tree once. REQUIRES: made and the tree
  // outlive the index and do not change while it is used.
  explicit NodeIndex(const NodeOrder& made) : nodes_(&made) {}
  NodeIndex(const NodeIndex&) = delete;
  NodeIndex& operator=(const NodeIndex&) = delete;

  // The first node in pre-order whose product is product, or null (always null for
  // a null product). The node belongs to the tree.
  ProdNavV4* Find(const ZOTIProduct* product);

  // How many lookups scan the list before the table is built. A scan reads one
  // pointer a node in order; building the table writes a slot a node at random, about
  // twenty times as dear in a tree that is out of the cache.
  static constexpr int kScannedLookups = 16;

 private:
  struct Slot {
    const ZOTIProduct* product = nullptr;  // null: free
    std::size_t position = 0;              // of the node in the list
  };

  // Fills walked_ with the tree in pre-order.
  void Walk();
  // The position of the first node in pre-order whose product is product, or
  // Size(): one read of the whole list.
  std::size_t Scan(const ZOTIProduct* product) const;
  void BuildTable();
  // The slot that holds product, or the free slot where it belongs.
  Slot& SlotFor(const ZOTIProduct* product);

  ProdNavV4* root_ = nullptr;
  NodeOrder walked_;
  const NodeOrder* nodes_ = nullptr;  // null until the first lookup of a walked tree
  int scans_ = 0;
  bool tabled_ = false;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  // No product is held by two nodes: a node whose product matches is then the only
  // one, and the first in pre-order.
  bool unique_ = true;
  std::size_t next_ = 0;  // the position after the last node found in the table
};

}  // namespace zot
