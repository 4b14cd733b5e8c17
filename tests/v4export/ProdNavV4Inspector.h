// Test access to ProdNavV4's protected members and operations, as a derived class
// reaches them: static members directly, and the members of any node through
// pointers to members (which a derived class may form).
// Nodes are made as ProdNavV4Inspector objects, heap nodes of the library's own kind
// (the constructor is protected), and destroyed through the library's own helper.
#pragma once

#include <cstddef>
#include <vector>

#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTMathTransformation.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "ZOTUnicodeString.h"

// Pointers to ProdNavV4's protected members, formed where a derived class may form
// them, under names that the inspector's accessors below do not hide.
class ProdNavV4Members : public ProdNavV4Internals {
 protected:
  explicit ProdNavV4Members(ZOTIProduct_var& product) : ProdNavV4Internals(product) {}

  static constexpr auto kChildren = &ProdNavV4Members::_Children;
  static constexpr auto kFather = &ProdNavV4Members::_Father;
  static constexpr auto kId = &ProdNavV4Members::_Id;
  static constexpr auto kListOfIds = &ProdNavV4Members::_ListOfIds;
  static constexpr auto kMatrix = &ProdNavV4Members::_Matrix;
  static constexpr auto kNumber = &ProdNavV4Members::_Number;
  static constexpr auto kProduct = &ProdNavV4Members::_Product;
  static constexpr auto kComputeAllIds = &ProdNavV4Members::ComputeAllIds;
  static constexpr auto kDump = &ProdNavV4Members::Dump;
  static constexpr auto kFindInProductNav = &ProdNavV4Members::FindInProductNav;
  static constexpr auto kGetChildren = &ProdNavV4Members::GetChildren;
  static constexpr auto kGetId = &ProdNavV4Members::GetId;
  static constexpr auto kGetIdsForChild = &ProdNavV4Members::GetIdsForChild;
  static constexpr auto kGetListOfIds = &ProdNavV4Members::GetListOfIds;
  static constexpr auto kGetMatrix = &ProdNavV4Members::GetMatrix;
  static constexpr auto kGetProduct = &ProdNavV4Members::GetProduct;
  static constexpr auto kGetRepId = &ProdNavV4Members::GetRepId;
  static constexpr auto kGetTimeStamp = &ProdNavV4Members::GetTimeStamp;
  static constexpr auto kHasARep = &ProdNavV4Members::HasARep;
  static constexpr auto kSetChildren = &ProdNavV4Members::SetChildren;
  static constexpr auto kSetFather = &ProdNavV4Members::SetFather;
};

class ProdNavV4Inspector : public ProdNavV4Members {
 public:
  // Static state.
  static int ProdCount() { return _ProdCount; }
  static void SetProdCount(int count) { _ProdCount = count; }
  // Frees every node record and forgets the numbers, as in a fresh process.
  static void ResetNodeTable() {
    if (_ProdIds) {
      for (int k = 1; k <= _ProdIds->Size(); ++k) delete ProdId(k);
      delete _ProdIds;
      _ProdIds = nullptr;
    }
    _ProdCount = 0;
  }
  static ZOTRawCollPV* ProdIds() { return _ProdIds; }
  static int ProdIdsSize() { return _ProdIds ? _ProdIds->Size() : 0; }
  // Position k of _ProdIds (1-based).
  static _SEQUENCE_octet* ProdId(int k) { return static_cast<_SEQUENCE_octet*>((*_ProdIds)[k]); }

  // Construction and destruction, which are protected. A constructed node is a
  // ProdNavV4 in every respect: this class adds no state.
  static ProdNavV4* Construct(ZOTIProduct_var& product) { return new ProdNavV4Inspector(product); }
  static void Delete(ProdNavV4* node) { ProdNavV4Internals::DeleteNode(node); }
  // Destroys every node of a collection from CreateChildren, then the collection.
  static void DeleteNodes(ZOTRawCollPV* nodes) { ProdNavV4Internals::DeleteNodes(nodes); }

  // Members.
  static int Number(const ProdNavV4* node) { return node->*kNumber; }
  static ZOTIProduct_var& Product(ProdNavV4* node) { return node->*kProduct; }
  static ProdNavV4* Father(const ProdNavV4* node) { return node->*kFather; }
  static ZOTRawCollPV* Children(const ProdNavV4* node) { return node->*kChildren; }
  static int ChildCount(const ProdNavV4* node) {
    return Children(node) ? Children(node)->Size() : 0;
  }
  // Child i (1-based).
  static ProdNavV4* Child(const ProdNavV4* node, int i) {
    return static_cast<ProdNavV4*>((*Children(node))[i]);
  }
  static _SEQUENCE_octet* Id(const ProdNavV4* node) { return node->*kId; }
  static ZOTMathTransformation* Matrix(const ProdNavV4* node) { return node->*kMatrix; }
  static ZOTRawCollPV* ListOfIds(const ProdNavV4* node) { return node->*kListOfIds; }
  // The byte offsets of the members in node, in declaration order.
  static std::vector<std::ptrdiff_t> MemberOffsets(const ProdNavV4* node) {
    const auto at = [node](const void* member) {
      return static_cast<const char*>(member) - reinterpret_cast<const char*>(node);
    };
    return {at(&(node->*kNumber)),   at(&(node->*kProduct)), at(&(node->*kFather)),
            at(&(node->*kChildren)), at(&(node->*kId)),      at(&(node->*kMatrix)),
            at(&(node->*kListOfIds))};
  }
  // Record i (1-based) of a collection of records.
  static _SEQUENCE_octet* Record(ZOTRawCollPV* records, int i) {
    return static_cast<_SEQUENCE_octet*>((*records)[i]);
  }

  // Operations.
  static void ComputeAllIds(ProdNavV4* node) { (node->*kComputeAllIds)(); }
  static void Dump(ProdNavV4* node, ZOTUnicodeString& text) { (node->*kDump)(text); }
  static ProdNavV4* FindInProductNav(ProdNavV4* node, ZOTIProduct_var& product) {
    return (node->*kFindInProductNav)(product);
  }
  static ZOTRawCollPV* GetChildren(ProdNavV4* node) { return (node->*kGetChildren)(); }
  static _SEQUENCE_octet* GetId(ProdNavV4* node) { return (node->*kGetId)(); }
  static ZOTRawCollPV* GetIdsForChild(ProdNavV4* node, ProdNavV4* child) {
    return (node->*kGetIdsForChild)(child);
  }
  static ZOTRawCollPV* GetListOfIds(ProdNavV4* node) { return (node->*kGetListOfIds)(); }
  static ZOTMathTransformation* GetMatrix(ProdNavV4* node) { return (node->*kGetMatrix)(); }
  static ZOTIProduct_var& GetProduct(ProdNavV4* node) { return (node->*kGetProduct)(); }
  static _SEQUENCE_octet* GetRepId(ProdNavV4* node) { return (node->*kGetRepId)(); }
  static unsigned int GetTimeStamp(ProdNavV4* node) { return (node->*kGetTimeStamp)(); }
  static unsigned char HasARep(ProdNavV4* node) { return (node->*kHasARep)(); }
  static void SetChildren(ProdNavV4* node, ZOTRawCollPV* children) {
    (node->*kSetChildren)(children);
  }
  static void SetFather(ProdNavV4* node, ProdNavV4* father) { (node->*kSetFather)(father); }
  // The active object sequence for the tree of root, owned by the caller, or null.
  static _SEQUENCE_octet* ComputeActiveObjectSequence(ProdNavV4* root) {
    return ProdNavV4::ComputeActiveObjectSequence(root);
  }

 private:
  explicit ProdNavV4Inspector(ZOTIProduct_var& product) : ProdNavV4Members(product) {}
};
