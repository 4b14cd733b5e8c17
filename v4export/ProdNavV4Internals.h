// Library-internal access to ProdNavV4, the owning guards of its trees, and the
// operations the tree code (NodeTree.cpp) and the record code
// (RepresentationRecords.cpp) offer each other.
//
// ProdNavV4's constructor and destructor are protected: every node is an object of a
// class derived from ProdNavV4Internals, which reaches the protected members through
// its own type. The guards below own a node, or a collection of nodes, until it is
// handed over, so that an error the platform raises part-way through a build leaves
// nothing behind.
//
// Where a node's placement, records and collections come from: the heap, or the arena
// of the tree that Create built. That tree's root lives on the heap and owns the
// arena (it is found from the root); the other nodes live in the arena. The build
// passes the arena down explicitly; the node's own operations find it from the root.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "Arena.h"
#include "NodeIndex.h"
#include "ProdNavV4.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTRawCollPV.h"

class ZOTMathTransformation;
class _SEQUENCE_octet;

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

// The lists of records of a tree built for the export, whose only list read is the
// root's. The lists of the nodes at each depth below the root live in arenas of that
// depth, and a node releases its children's lists once it has lifted their records:
// every list of the children's depth is then released (a tree is built in
// post-order), so those arenas are emptied and their memory, still in the cache,
// serves the next lifts instead of fresh memory. Siblings' lists share an arena until
// it holds kRecordsPerArena records; such a full arena is given back as soon as its
// last list is released, so that a parent's lifts of a large child reuse the memory
// of the children lifted before it. REQUIRES: outlives every node of the tree.
class TransientLists {
 public:
  // The tree's nodes as they are made (post-order), for the active object's lookups.
  NodeOrder nodes;

  // The arena in which the next list at depth is made; depth >= 1.
  platform::Arena* At(std::size_t depth) {
    std::deque<Group>& groups = GroupsAt(depth);
    if (groups.empty() || groups.back().full)
      groups.push_back(Group{std::make_unique<platform::Arena>()});
    return groups.back().arena.get();
  }
  // Notes a list of records records made at depth in At(depth).
  void Made(std::size_t depth, int records) {
    Group& group = GroupsAt(depth).back();
    ++group.lists;
    group.records += static_cast<std::size_t>(records);
    if (group.records >= kRecordsPerArena) group.full = true;
  }
  // Notes that a list Made at depth in arena (null: none) is released; the arena is
  // given back once it is full and none of its lists is left. REQUIRES: every
  // object made in arena for that list is destroyed.
  void Released(std::size_t depth, platform::Arena* arena) {
    if (!arena || depth > depths_.size()) return;
    std::deque<Group>& groups = depths_[depth - 1];
    // Lists are released in the order they are made: the arena is at the front.
    for (Group& group : groups) {
      if (group.arena.get() != arena) continue;
      if (--group.lists == 0 && group.full) group.arena.reset();
      break;
    }
    while (!groups.empty() && !groups.front().arena) groups.pop_front();
  }
  // Gives the memory of the arenas at depth back. REQUIRES: every object made in them
  // is destroyed.
  void Empty(std::size_t depth) {
    if (depth <= depths_.size()) depths_[depth - 1].clear();
  }

  static constexpr std::size_t kRecordsPerArena = 1024;

 private:
  struct Group {
    std::unique_ptr<platform::Arena> arena;
    int lists = 0;            // made in it and not yet released
    std::size_t records = 0;  // in the lists made in it
    bool full = false;        // no more lists are made in it
  };
  std::deque<Group>& GroupsAt(std::size_t depth) {
    if (depths_.size() < depth) depths_.resize(depth);
    return depths_[depth - 1];
  }

  std::vector<std::deque<Group>> depths_;
};

// Defined with the records. True when product carries a representation of a
// recognised type; a null handle answers false.
bool ProductHasARep(const ZOTIProduct_var& product);
// Destroys every non-null record of records, then the collection; null is allowed.
void DeleteRecords(ZOTRawCollPV* records);

}  // namespace zot

class ProdNavV4Internals : public ProdNavV4 {
 public:
  // The internals' view of node. REQUIRES: node was made by the library or by a class
  // derived from this one (every node is).
  static ProdNavV4Internals& Of(ProdNavV4& node) { return static_cast<ProdNavV4Internals&>(node); }
  static const ProdNavV4Internals& Of(const ProdNavV4& node) {
    return static_cast<const ProdNavV4Internals&>(node);
  }

  // Destroys node with its subtree, and gives its memory back to the heap or to the
  // arena it lives in (its class knows which); null is allowed.
  static void DeleteNode(ProdNavV4* node) {
    if (node) delete &Of(*node);
  }

  // Destroys every non-null node of nodes, then the collection; null is allowed.
  static void DeleteNodes(ZOTRawCollPV* nodes) {
    if (!nodes) return;
    const int count = nodes->Size();
    for (int i = 1; i <= count; ++i) {
      DeleteNode(static_cast<ProdNavV4*>((*nodes)[i]));
    }
    zot::platform::Delete(nodes->arena(), nodes);
  }

  // A new, empty collection with room for sizeHint items, in arena, or on the heap
  // when arena is null.
  static ZOTRawCollPV* NewCollection(zot::platform::Arena* arena, int sizeHint = 0) {
    if (!arena) return new ZOTRawCollPV(sizeHint);
    return zot::platform::New<ZOTRawCollPV>(arena, sizeHint, *arena);
  }

  // The arena that node's placement, records and collections come from, found from the
  // root of the tree it was built in, the nearest ancestor that owns an arena (a tree
  // may be made a child of a node of the heap); null for a node of the heap.
  static zot::platform::Arena* ArenaOf(const ProdNavV4& node) {
    const ProdNavV4Internals* at = &Of(node);
    if (!at->InArena()) return nullptr;
    while (!at->OwnedArena() && at->_Father) at = &Of(*at->_Father);
    return at->OwnedArena();
  }
  // ArenaOf(child) for a child of a node whose things come from arena: a node of the
  // heap keeps to the heap, a tree's root to its own arena.
  static zot::platform::Arena* ChildArena(const ProdNavV4& child, zot::platform::Arena* arena) {
    const ProdNavV4Internals& c = Of(child);
    if (!c.InArena()) return nullptr;
    if (zot::platform::Arena* owned = c.OwnedArena()) return owned;
    return arena;
  }

  // Read access for the export's sequences; the node keeps what they return.
  static int NumberOf(const ProdNavV4& node) { return Of(node)._Number; }
  static ZOTIProduct_var& ProductOf(ProdNavV4& node) { return Of(node)._Product; }
  static ZOTRawCollPV* ChildrenOf(const ProdNavV4& node) { return Of(node)._Children; }
  static ZOTRawCollPV* ListOf(const ProdNavV4& node) { return Of(node)._ListOfIds; }

  // Tree operations (NodeTree.cpp).

  // The last steps of Create once product's children are built: the representation
  // test of product, then null when there are no children and product carries no
  // representation; otherwise the new node, which takes children over and computes
  // its list when it has them. The node lives in arena (on the heap when null) and
  // takes what it caches from there. With lists, the node is at depth and its list
  // and its children's follow lists (see TransientLists).
  static zot::NodePtr FinishNode(ZOTIProduct_var& product, zot::NodeCollectionPtr children,
                                 zot::platform::Arena* arena, zot::TransientLists* lists,
                                 std::size_t depth);
  // FinishNode for the root of a tree: the node lives on the heap and, once made,
  // owns arena, in which its subtree lives. arena stays with the caller when no node
  // is made or an error is raised before.
  static zot::NodePtr FinishRoot(ZOTIProduct_var& product, zot::NodeCollectionPtr children,
                                 std::unique_ptr<zot::platform::Arena>& arena,
                                 zot::TransientLists* lists);

  // Create; with lists (non-null), the tree is the export's, whose lists below the
  // root are released once lifted, and whose nodes lists records.
  static zot::NodePtr BuildTree(ZOTIProduct_var& product, zot::TransientLists* lists);

  // CreateChildren, with the nodes and their collections made in arena (on the heap
  // when null); with lists, product is the root of a tree built for the export, and
  // the nodes made are recorded in lists.
  static ZOTRawCollPV* BuildChildren(ZOTIProduct_var& product, zot::platform::Arena* arena,
                                     zot::TransientLists* lists);

  // ComputeActiveObjectSequence, with the nodes looked up in index, which is root's.
  static _SEQUENCE_octet* ActiveObjectSequence(ProdNavV4* root, zot::NodeIndex& index);

  // Record operations (RepresentationRecords.cpp). arena is where the node's
  // placement, records and collections come from (null: the heap).

  // ComputeAllIds. With lists, node is at depth of a tree built for the export: its
  // list is made in the arena of its depth (the root's in arena), and its children's
  // lists are released once lifted.
  static void ComputeIds(ProdNavV4Internals& node, zot::platform::Arena* arena,
                         zot::TransientLists* lists = nullptr, std::size_t depth = 0);
  // GetMatrix.
  static ZOTMathTransformation* Matrix(ProdNavV4Internals& node, zot::platform::Arena* arena);
  // GetRepId, with the record made in arena.
  static _SEQUENCE_octet* RepId(ProdNavV4Internals& node, zot::platform::Arena* arena);
  // GetIdsForChild, with child's list and placement made in childArena and the lifted
  // records in arena; the collection itself comes from the heap. With lists, child's
  // list follows lists at childDepth, each of its records is released once lifted
  // (its slot left null), and the collection comes from the arena of that depth.
  static ZOTRawCollPV* IdsForChild(ProdNavV4Internals& node, ProdNavV4* child,
                                   zot::platform::Arena* childArena, zot::platform::Arena* arena,
                                   zot::TransientLists* lists = nullptr,
                                   std::size_t childDepth = 0);

 protected:
  explicit ProdNavV4Internals(ZOTIProduct_var& product) : ProdNavV4(product) {}
  ~ProdNavV4Internals() override = default;

 private:
  // The arena a root owns, in which its tree lives; null for every other node.
  virtual zot::platform::Arena* OwnedArena() const { return nullptr; }
  // Whether the node belongs to a tree that Create built, whose placements the arena
  // holds; false for a node of the heap.
  virtual bool InArena() const { return false; }

  // Whether product gets a node: the representation test, asked in every case, and
  // the node numbers left.
  static bool GetsNode(ZOTIProduct_var& product, const zot::NodeCollectionPtr& children);
  // How many children ahead ComputeIds asks for a child's product.
  static constexpr int kProductsAhead = 4;
  // Asks for the product of child i of children, when there is one.
  static void PrefetchProduct(const ZOTRawCollPV& children, int i);
  // Installs children and computes the list of a node just made.
  static void Complete(ProdNavV4Internals& node, zot::NodeCollectionPtr children,
                       zot::platform::Arena* arena, zot::TransientLists* lists, std::size_t depth);
};

inline void zot::NodeDeleter::operator()(ProdNavV4* node) const {
  ProdNavV4Internals::DeleteNode(node);
}

inline void zot::NodeCollectionDeleter::operator()(ZOTRawCollPV* nodes) const {
  ProdNavV4Internals::DeleteNodes(nodes);
}
