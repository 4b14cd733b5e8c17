// Placement of a product.
#pragma once

#include "ZOTHandle.h"
#include "ZOTMathTransformation.h"

class ZOTIMovable : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // The product's placement relative to the given product (null: its father's
  // frame). mode points to an integer the platform may update; upToDate asks for a
  // current answer.
  virtual ZOTMathTransformation ComputePlacement(ZOTIMovable_var& relative, int* mode,
                                                 unsigned char upToDate) = 0;
};
