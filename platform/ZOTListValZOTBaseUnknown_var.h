// A 1-based list of component handles. Lists handed out by the platform belong to
// the caller, who deletes them.
#pragma once

#include "ZOTHandle.h"
#include "ZOTListVal.h"

class ZOTListValZOTBaseUnknown_var : public ZOTListVal<ZOTBaseUnknown_var> {
 public:
  ZOTListValZOTBaseUnknown_var();
  ~ZOTListValZOTBaseUnknown_var();
};
