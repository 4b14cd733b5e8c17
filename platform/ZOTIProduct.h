// A product instance of an assembly, or a reference product that instances instantiate.
#pragma once

#include "ZOTHandle.h"

class ZOTListValZOTBaseUnknown_var;

class ZOTIProduct : public ZOTBaseUnknown {
 public:
  static const GUID& ClassId();

  // The direct child instances in listing order, each given as the component that
  // offers interfaceName ("ZOTIProduct"), or null. The caller deletes the list.
  virtual ZOTListValZOTBaseUnknown_var* ListChildProducts(const char* interfaceName) = 0;
  // Non-zero when the product carries a representation; mode is 0.
  virtual int HasRepresentation(int mode) = 0;
  // The product this instance instantiates, possibly null.
  virtual ZOTIProduct_var GetDefiningProduct() = 0;
  // The reference product of this instance, resolved against the given product.
  virtual ZOTIProduct_var ResolveInstance(ZOTIProduct_var& product) = 0;
};
