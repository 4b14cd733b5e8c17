// A 1-based list of component handles. Lists handed out by the platform belong to
// the caller, who deletes them.
#pragma once

#include <cstddef>

#include "ZOTHandle.h"
#include "ZOTListVal.h"

class ZOTListValZOTBaseUnknown_var : public ZOTListVal<ZOTBaseUnknown_var> {
 public:
  ZOTListValZOTBaseUnknown_var();
  ~ZOTListValZOTBaseUnknown_var();

  // The platform makes one list per call and its caller soon deletes it: lists reuse
  // a few kept blocks.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};
