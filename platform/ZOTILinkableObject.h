// Persistence of a product: its persistent object and the document that holds it.
#pragma once

#include "ZOTHandle.h"

class ZOTDocument;

class ZOTILinkableObject : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // The persistent object with one reference for the caller to release, or null.
  virtual ZOTIPersistentObject* GetPersistentObject() = 0;
  // The document holding the product, or null. No reference is handed out: the
  // document lives as long as the product.
  virtual ZOTDocument* GetOwningDocument() = 0;
};
