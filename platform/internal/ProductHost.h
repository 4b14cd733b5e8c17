// The product services a host answers for the objects it made, as one table per host.
// The free functions of ZOTPrdServices.h find the host that owns the object asked and
// call its table, so that several hosts live side by side in one process and each one's
// objects reach only it.
#pragma once

#include "ZOTPrdServices.h"

namespace zot::platform {

struct ProductHost {
  // True when p is one of this host's objects (p may be null).
  bool (*owns)(const ZOTBaseUnknown* p);
  HRESULT (*getAllInstances)(ZOTISpecObject* feature, ZOTSpecIterator*& iterator);
  void (*getProdListOfAllInstances)(ZOTIProduct_var& product, ZOTSpecIterator*& iterator);
  ZOTBaseUnknown_var (*getBagRepFeature)(ZOTISpecAttrAccess_var& product, ZOTRepMode mode,
                                         unsigned char create, unsigned char update, int options);
};

// Adds a host to those asked (once per table; again has no effect). The table lives as
// long as the process. The in-memory host is always there and answers every object no
// other host owns, null and foreign ones included.
void RegisterProductHost(const ProductHost* host);

// The host that owns p: a registered one that claims it, else the in-memory host.
const ProductHost& HostOf(const ZOTBaseUnknown* p);

}  // namespace zot::platform

namespace zot::host {
// The in-memory host's table.
extern const platform::ProductHost kMemoryHost;
}  // namespace zot::host
