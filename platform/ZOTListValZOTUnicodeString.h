// A 1-based list of strings. Lists handed out by the platform belong to the caller,
// who deletes them.
#pragma once

#include <cstddef>

#include "ZOTListVal.h"
#include "ZOTUnicodeString.h"

class ZOTListValZOTUnicodeString : public ZOTListVal<ZOTUnicodeString> {
 public:
  ZOTListValZOTUnicodeString();
  ~ZOTListValZOTUnicodeString();

  // The platform makes one list per call and its caller soon deletes it: lists reuse
  // a few kept blocks.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;
};
