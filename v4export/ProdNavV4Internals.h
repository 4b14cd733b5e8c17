// Library-internal access to ProdNavV4 and the owning guards of its trees.
//
// ProdNavV4's constructor and destructor are protected: nodes are made and destroyed
// only by the class itself and by this helper. The guards below own a node, or a
// collection of nodes, until it is handed over, so that an error the platform raises
// part-way through a build leaves nothing behind.
#pragma once

#include <memory>

#include "Arena.h"
#include "ProdNavV4.h"
#include "ZOTRawCollPV.h"

namespace zot {

struct NodeDeleter {
  void operator()(ProdNavV4* node) const;
};
struct NodeCollectionDeleter {
  void operator()(ZOTRawCollPV* nodes) const;
};

// A node being built, with its subtree.
using NodePtr = std::unique_ptr<ProdNavV4, NodeDeleter>;
// A collection of ProdNavV4* that owns its nodes.
using NodeCollectionPtr = std::unique_ptr<ZOTRawCollPV, NodeCollectionDeleter>;

}  // namespace zot

class ProdNavV4Internals {
 public:
  // Destroys node with its subtree, and gives its memory back to the heap or to the
  // arena it lives in; null is allowed.
  static void DeleteNode(ProdNavV4* node) {
    if (!node) return;
    zot::platform::Arena* const arena = node->_OwnsArena ? nullptr : node->_Arena;
    if (!arena) {
      delete node;
      return;
    }
    node->~ProdNavV4();
    arena->Deallocate(node);
  }

  // Destroys every non-null node of nodes, then the collection; null is allowed.
  static void DeleteNodes(ZOTRawCollPV* nodes) {
    if (!nodes) return;
    const int count = nodes->Size();
    for (int i = 1; i <= count; ++i) DeleteNode(static_cast<ProdNavV4*>((*nodes)[i]));
    zot::platform::Delete(nodes->arena(), nodes);
  }

  // A new, empty collection (size hint 0) in arena, or on the heap when arena is null.
  static ZOTRawCollPV* NewCollection(zot::platform::Arena* arena) {
    if (!arena) return new ZOTRawCollPV(0);
    return zot::platform::New<ZOTRawCollPV>(arena, 0, *arena);
  }

  // Read access for the export's sequences; the node keeps what they return.
  static int NumberOf(const ProdNavV4& node) { return node._Number; }
  static ZOTIProduct_var& ProductOf(ProdNavV4& node) { return node._Product; }
  static ZOTRawCollPV* ChildrenOf(const ProdNavV4& node) { return node._Children; }

  // The last steps of Create once product's children are built: the representation
  // test of product, then null when there are no children and product carries no
  // representation; otherwise the new node, which takes children over and computes
  // its list when it has them. The node lives in arena (on the heap when null) and
  // takes what it caches from there.
  static zot::NodePtr FinishNode(ZOTIProduct_var& product, zot::NodeCollectionPtr children,
                                 zot::platform::Arena* arena);
  // FinishNode for the root of a tree: the node lives on the heap and, once made,
  // owns arena, in which its subtree lives. arena stays with the caller when no node
  // is made or an error is raised before.
  static zot::NodePtr FinishRoot(ZOTIProduct_var& product, zot::NodeCollectionPtr children,
                                 std::unique_ptr<zot::platform::Arena>& arena);

  // CreateChildren, with the nodes and their collections made in arena (on the heap
  // when null).
  static ZOTRawCollPV* BuildChildren(ZOTIProduct_var& product, zot::platform::Arena* arena);

  // GetRepId, with the record made in arena (on the heap when null).
  static _SEQUENCE_octet* RepId(ProdNavV4& node, zot::platform::Arena* arena);
  // GetIdsForChild, with the lifted records made in arena (on the heap when null);
  // the collection itself comes from the heap.
  static ZOTRawCollPV* IdsForChild(ProdNavV4& node, ProdNavV4* child, zot::platform::Arena* arena);

 private:
  // Whether product gets a node: the representation test, asked in every case, and
  // the node numbers left.
  static bool GetsNode(ZOTIProduct_var& product, const zot::NodeCollectionPtr& children);
  // Installs children and computes the list of a node just made.
  static void Complete(ProdNavV4& node, zot::NodeCollectionPtr children);
};

inline void zot::NodeDeleter::operator()(ProdNavV4* node) const {
  ProdNavV4Internals::DeleteNode(node);
}

inline void zot::NodeCollectionDeleter::operator()(ZOTRawCollPV* nodes) const {
  ProdNavV4Internals::DeleteNodes(nodes);
}
