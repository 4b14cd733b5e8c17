// The key of a feature attribute.
#pragma once

#include "ZOTHandle.h"

class ZOTISpecAttrKey : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();
};
