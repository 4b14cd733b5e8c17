// A 1-based list of component handles. Lists handed out by the platform belong to
// the caller, who deletes them.
#pragma once

#include <vector>

#include "ZOTHandle.h"

class ZOTListValZOTBaseUnknown_var {
 public:
  ZOTListValZOTBaseUnknown_var();
  ~ZOTListValZOTBaseUnknown_var();
  ZOTListValZOTBaseUnknown_var(const ZOTListValZOTBaseUnknown_var&) = delete;
  ZOTListValZOTBaseUnknown_var& operator=(const ZOTListValZOTBaseUnknown_var&) = delete;

  int Size() const { return static_cast<int>(items_.size()); }
  // Element i, 1 <= i <= Size(); any other i raises the platform's error.
  ZOTBaseUnknown_var& operator[](int i);
  const ZOTBaseUnknown_var& operator[](int i) const;
  void Append(const ZOTBaseUnknown_var& item);

 private:
  std::vector<ZOTBaseUnknown_var> items_;
};
