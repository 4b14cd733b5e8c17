// A 1-based list of strings. Lists handed out by the platform belong to the caller,
// who deletes them.
#pragma once

#include "ZOTListVal.h"
#include "ZOTUnicodeString.h"

class ZOTListValZOTUnicodeString : public ZOTListVal<ZOTUnicodeString> {
 public:
  ZOTListValZOTUnicodeString();
  ~ZOTListValZOTUnicodeString();
};
