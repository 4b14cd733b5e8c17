// A feature of the specification tree.
#pragma once

#include "ZOTHandle.h"

class ZOTISpecObject : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();
};
