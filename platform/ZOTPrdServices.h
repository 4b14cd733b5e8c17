// Product services that are not reached through an interface: the instance walks
// and the representation-bag feature.
#pragma once

#include "ZOTHandle.h"

class ZOTSpecIterator;

enum ZOTRepMode { ZOTRepMode_Default = 0, ZOTRepMode_Visualization = 1 };

class ZOTPrdServices {
 public:
  // Walk over the instances of the reference that feature defines: its first element
  // is the defining feature, then every instance. iterator is null on failure.
  static HRESULT GetAllInstances(ZOTISpecObject* feature, ZOTSpecIterator*& iterator);
};

// Walk over the instances of a reference product: its first element is the defining
// feature, then every instance. iterator is null when the product has none.
void _GetProdListOfAllInstances(ZOTIProduct_var& product, ZOTSpecIterator*& iterator);

// The representation-bag feature of a product, or null. A null product handle raises
// the platform's null-handle error.
ZOTBaseUnknown_var GetBagRepFeature(ZOTISpecAttrAccess_var& product, ZOTRepMode mode,
                                    unsigned char create, unsigned char update, int options);
