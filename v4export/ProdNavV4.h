// ProdNavV4: a node of the tree that the V4 export walks, and the export's entries.
//
// Create builds, for a product, the post-order numbered tree of its shown child
// instances: a node for each instance that carries a representation or has a child
// node. Every node takes the next process-wide node number and appends its node
// identifier record to _ProdIds at the position equal to that number. Each node then
// holds the representation records of its whole subtree, placed in its own frame.
//
// ComputeSequenceForV4 builds the tree, writes the export sequence (node table,
// entry table, active object sequence) and deletes the tree.
//
// Not thread-safe: the static state is unsynchronised; calls come from one thread
// at a time.
#pragma once

#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTPrsExportApi.h"

class ZOTMathTransformation;
class ZOTRawCollPV;
class ZOTUnicodeString;
class _SEQUENCE_octet;

class ZOTPRSEXPORT_API ProdNavV4 {
 public:
  // The export sequence for product, owned by the caller; null for a null handle, a
  // product that yields no node, or a root without records. Errors the platform
  // raises pass through, and then everything built on the way is released; so does a
  // failed allocation (std::bad_alloc from the library's own, the platform's error
  // from the platform's objects and the tree's arena).
  static _SEQUENCE_octet* ComputeSequenceForV4(ZOTIProduct_var& product);
  // The tree for product, owned by the caller (who deletes the root), or null.
  static ProdNavV4* Create(ZOTIProduct_var& product);
  // One node, with its subtree, per shown child that yields one; the caller owns the
  // collection and its nodes. Null instead of an empty collection.
  static ZOTRawCollPV* CreateChildren(ZOTIProduct_var& product);
  // The check that goes with the export: false (0) for every sequence.
  static unsigned char TestSequence(_SEQUENCE_octet* sequence);

  ProdNavV4(const ProdNavV4&) = delete;
  ProdNavV4& operator=(const ProdNavV4&) = delete;

 protected:
  // Numbers the node and appends its identifier record (or null) to _ProdIds.
  ProdNavV4(ZOTIProduct_var& product);
  // Destroys the subtree, the placement and the representation records; the node
  // identifier record stays in _ProdIds.
  virtual ~ProdNavV4();

  // The active object sequence for the tree rooted at root, owned by the caller; null
  // when the active product is held by no node.
  static _SEQUENCE_octet* ComputeActiveObjectSequence(ProdNavV4* root);

  void ComputeAllIds();
  void Dump(ZOTUnicodeString& text);
  ProdNavV4* FindInProductNav(ZOTIProduct_var& product);
  ZOTRawCollPV* GetChildren();
  _SEQUENCE_octet* GetId();
  ZOTRawCollPV* GetIdsForChild(ProdNavV4* child);
  ZOTRawCollPV* GetListOfIds();
  ZOTMathTransformation* GetMatrix();
  ZOTIProduct_var& GetProduct();
  _SEQUENCE_octet* GetRepId();
  unsigned int GetTimeStamp();
  unsigned char HasARep();
  void SetChildren(ZOTRawCollPV* children);
  void SetFather(ProdNavV4* father);

  // Nodes constructed since load; equals the highest node number handed out.
  static int _ProdCount;
  // Position k holds the node identifier record of node k, or null. Never emptied.
  static ZOTRawCollPV* _ProdIds;

  int _Number;
  ZOTIProduct_var _Product;
  ProdNavV4* _Father;
  ZOTRawCollPV* _Children;         // of ProdNavV4*, owned; null when no child node
  _SEQUENCE_octet* _Id;            // owned by _ProdIds
  ZOTMathTransformation* _Matrix;  // owned
  ZOTRawCollPV* _ListOfIds;        // of _SEQUENCE_octet*, owned with the records
};
