// The node lookup of the active object sequence: for a product, the node of a tree
// that a depth-first, pre-order search from the root meets first (a node before its
// descendants, an earlier child's subtree before a later child's), matching by
// identity of the product interface pointer.
//
// The whole tree is indexed once, on the first lookup, so that n lookups in a tree of
// N nodes cost O(N + n) rather than O(N * n). The index is one open-addressing table
// of at least twice as many slots as nodes, allocated once, beside the nodes in
// pre-order. The instance walks deliver instances mostly in the tree's pre-order, so
// a lookup first tries the node after the one found last: the lookups then read the
// nodes in order instead of one random slot of a large table each.
#pragma once

#include <cstddef>
#include <vector>

class ProdNavV4;
class ZOTIProduct;

namespace zot {

class NodeIndex {
 public:
  // REQUIRES: root (possibly null) and its tree outlive the index and do not change
  // while it is used.
  explicit NodeIndex(ProdNavV4* root) : root_(root) {}
  NodeIndex(const NodeIndex&) = delete;
  NodeIndex& operator=(const NodeIndex&) = delete;

  // The first node in pre-order whose product is product, or null (always null for
  // a null product). The node belongs to the tree.
  ProdNavV4* Find(const ZOTIProduct* product);

 private:
  struct Slot {
    const ZOTIProduct* product = nullptr;  // null: free
    std::size_t position = 0;              // of the node in order_
  };

  void Build();
  // The slot that holds product, or the free slot where it belongs.
  Slot& SlotFor(const ZOTIProduct* product);

  ProdNavV4* root_;
  bool built_ = false;
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  // The nodes in pre-order and their products.
  std::vector<ProdNavV4*> order_;
  std::vector<const ZOTIProduct*> products_;
  // No product is held by two nodes: a node whose product matches is then the only
  // one, and the first in pre-order.
  bool unique_ = true;
  std::size_t next_ = 0;  // the position after the last node found
};

}  // namespace zot
