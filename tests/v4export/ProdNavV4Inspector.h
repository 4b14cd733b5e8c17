// Test access to ProdNavV4's protected members and operations.
#pragma once

#include "ProdNavV4.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTMathTransformation.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "ZOTUnicodeString.h"

class ProdNavV4Inspector {
 public:
  // Static state.
  static int ProdCount() { return ProdNavV4::_ProdCount; }
  static void SetProdCount(int count) { ProdNavV4::_ProdCount = count; }
  static ZOTRawCollPV* ProdIds() { return ProdNavV4::_ProdIds; }
  static int ProdIdsSize() { return ProdNavV4::_ProdIds ? ProdNavV4::_ProdIds->Size() : 0; }
  // Position k of _ProdIds (1-based).
  static _SEQUENCE_octet* ProdId(int k) {
    return static_cast<_SEQUENCE_octet*>((*ProdNavV4::_ProdIds)[k]);
  }

  // Construction and destruction, which are protected.
  static ProdNavV4* Construct(ZOTIProduct_var& product) { return new ProdNavV4(product); }
  static void Delete(ProdNavV4* node) { delete node; }
  // Destroys every node of a collection from CreateChildren, then the collection.
  static void DeleteNodes(ZOTRawCollPV* nodes) {
    if (!nodes) return;
    for (int i = 1; i <= nodes->Size(); ++i) delete static_cast<ProdNavV4*>((*nodes)[i]);
    delete nodes;
  }

  // Members.
  static int Number(const ProdNavV4* node) { return node->_Number; }
  static ZOTIProduct_var& Product(ProdNavV4* node) { return node->_Product; }
  static ProdNavV4* Father(const ProdNavV4* node) { return node->_Father; }
  static ZOTRawCollPV* Children(const ProdNavV4* node) { return node->_Children; }
  static int ChildCount(const ProdNavV4* node) {
    return node->_Children ? node->_Children->Size() : 0;
  }
  // Child i (1-based).
  static ProdNavV4* Child(const ProdNavV4* node, int i) {
    return static_cast<ProdNavV4*>((*node->_Children)[i]);
  }
  static _SEQUENCE_octet* Id(const ProdNavV4* node) { return node->_Id; }
  static ZOTMathTransformation* Matrix(const ProdNavV4* node) { return node->_Matrix; }
  static ZOTRawCollPV* ListOfIds(const ProdNavV4* node) { return node->_ListOfIds; }
  // Record i (1-based) of a collection of records.
  static _SEQUENCE_octet* Record(ZOTRawCollPV* records, int i) {
    return static_cast<_SEQUENCE_octet*>((*records)[i]);
  }

  // Operations.
  static void ComputeAllIds(ProdNavV4* node) { node->ComputeAllIds(); }
  static void Dump(ProdNavV4* node, ZOTUnicodeString& text) { node->Dump(text); }
  static ProdNavV4* FindInProductNav(ProdNavV4* node, ZOTIProduct_var& product) {
    return node->FindInProductNav(product);
  }
  static ZOTRawCollPV* GetChildren(ProdNavV4* node) { return node->GetChildren(); }
  static _SEQUENCE_octet* GetId(ProdNavV4* node) { return node->GetId(); }
  static ZOTRawCollPV* GetIdsForChild(ProdNavV4* node, ProdNavV4* child) {
    return node->GetIdsForChild(child);
  }
  static ZOTRawCollPV* GetListOfIds(ProdNavV4* node) { return node->GetListOfIds(); }
  static ZOTMathTransformation* GetMatrix(ProdNavV4* node) { return node->GetMatrix(); }
  static ZOTIProduct_var& GetProduct(ProdNavV4* node) { return node->GetProduct(); }
  static _SEQUENCE_octet* GetRepId(ProdNavV4* node) { return node->GetRepId(); }
  static unsigned int GetTimeStamp(ProdNavV4* node) { return node->GetTimeStamp(); }
  static unsigned char HasARep(ProdNavV4* node) { return node->HasARep(); }
  static void SetChildren(ProdNavV4* node, ZOTRawCollPV* children) { node->SetChildren(children); }
  static void SetFather(ProdNavV4* node, ProdNavV4* father) { node->SetFather(father); }
  // The active object sequence for the tree of root, owned by the caller, or null.
  static _SEQUENCE_octet* ComputeActiveObjectSequence(ProdNavV4* root) {
    return ProdNavV4::ComputeActiveObjectSequence(root);
  }
};
