// The node lookup of the active object sequence: for a product, the node of a tree
// that a depth-first, pre-order search from the root meets first (a node before its
// descendants, an earlier child's subtree before a later child's), matching by
// identity of the product interface pointer.
//
// The whole tree is indexed once, on the first lookup, so that n lookups in a tree of
// N nodes cost O(N + n) rather than O(N * n).
#pragma once

#include <unordered_map>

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
  void Build();

  ProdNavV4* root_;
  bool built_ = false;
  std::unordered_map<const ZOTIProduct*, ProdNavV4*> first_;
};

}  // namespace zot
