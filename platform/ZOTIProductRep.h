// Access from a product to its representation.
#pragma once

#include "ZOTHandle.h"

class ZOTIProductRep : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // Fills representation, or leaves it as it was (null) when there is none.
  virtual void GetRepresentation(ZOTIPrdRepresentation_var& representation) = 0;
};
