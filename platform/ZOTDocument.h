// A document of the session.
#pragma once

#include "ZOTBaseUnknown.h"
#include "ZOTUnicodeString.h"

class ZOTDocument : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  virtual ZOTUnicodeString StorageName() = 0;
};
