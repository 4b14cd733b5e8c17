// Display properties of a product.
#pragma once

#include "ZOTHandle.h"

class ZOTVisPropertiesValues;

class ZOTIVisProperties : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // Fills values with the properties of the given kind (7: visibility).
  virtual HRESULT GetProperties(ZOTVisPropertiesValues& values, int propertyKind, int geometryType,
                                int inheritance, int options) = 0;
};
