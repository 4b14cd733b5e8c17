// Access to a feature's attributes.
#pragma once

#include "ZOTHandle.h"

class ZOTISpecAttrAccess : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // The key of the named attribute with one reference for the caller, or null.
  virtual ZOTISpecAttrKey* FindAttributeKey(const char* attributeName) = 0;
  // The attribute's 32-bit value; a null or foreign key raises the platform's error.
  virtual int ReadIntegerAttribute(ZOTISpecAttrKey* key) = 0;
};
