// Library-internal access to ProdNavV4 and the owning guards of its trees.
//
// ProdNavV4's constructor and destructor are protected: nodes are made and destroyed
// only by the class itself and by this helper. The guards below own a node, or a
// collection of nodes, until it is handed over, so that an error the platform raises
// part-way through a build leaves nothing behind.
#pragma once

#include <memory>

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
  // Destroys node with its subtree; null is allowed.
  static void DeleteNode(ProdNavV4* node) { delete node; }

  // Destroys every non-null node of nodes, then the collection; null is allowed.
  static void DeleteNodes(ZOTRawCollPV* nodes) {
    if (!nodes) return;
    const int count = nodes->Size();
    for (int i = 1; i <= count; ++i) delete static_cast<ProdNavV4*>((*nodes)[i]);
    delete nodes;
  }

  // Read access for the export's sequences; the node keeps what they return.
  static int NumberOf(const ProdNavV4& node) { return node._Number; }
  static ZOTIProduct_var& ProductOf(ProdNavV4& node) { return node._Product; }
  static ZOTRawCollPV* ChildrenOf(const ProdNavV4& node) { return node._Children; }

  // The last steps of Create once product's children are built: the representation
  // test of product, then null when there are no children and product carries no
  // representation; otherwise the new node, which takes children over and computes
  // its list when it has them.
  static zot::NodePtr FinishNode(ZOTIProduct_var& product, zot::NodeCollectionPtr children);
};

inline void zot::NodeDeleter::operator()(ProdNavV4* node) const {
  ProdNavV4Internals::DeleteNode(node);
}

inline void zot::NodeCollectionDeleter::operator()(ZOTRawCollPV* nodes) const {
  ProdNavV4Internals::DeleteNodes(nodes);
}
