// A 1-based list of strings. Lists handed out by the platform belong to the caller,
// who deletes them.
#pragma once

#include <vector>

#include "ZOTUnicodeString.h"

class ZOTListValZOTUnicodeString {
 public:
  ZOTListValZOTUnicodeString();
  ~ZOTListValZOTUnicodeString();
  ZOTListValZOTUnicodeString(const ZOTListValZOTUnicodeString&) = delete;
  ZOTListValZOTUnicodeString& operator=(const ZOTListValZOTUnicodeString&) = delete;

  int Size() const { return static_cast<int>(items_.size()); }
  // Element i, 1 <= i <= Size(); any other i raises the platform's error.
  ZOTUnicodeString& operator[](int i);
  const ZOTUnicodeString& operator[](int i) const;
  void Append(const ZOTUnicodeString& item);

 private:
  std::vector<ZOTUnicodeString> items_;
};
