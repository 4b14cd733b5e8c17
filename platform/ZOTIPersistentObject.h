// The persistent object behind a product.
#pragma once

#include "ZOTHandle.h"
#include "ZOTSequenceOctet.h"

class ZOTIPersistentObject : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // The object's persistent identifier; format and scope select its form (1 and 0).
  virtual _SEQUENCE_octet GetIdentifierBytes(int format, int scope) = 0;
};
