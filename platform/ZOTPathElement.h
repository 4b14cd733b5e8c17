// A path of components from a root down to a leaf, such as an editor's active path.
#pragma once

#include <vector>

#include "ZOTHandle.h"

class ZOTPathElement {
 public:
  // Components root first; the path holds a reference on each.
  explicit ZOTPathElement(std::vector<ZOTBaseUnknown_var> components);
  ~ZOTPathElement();
  ZOTPathElement(const ZOTPathElement&) = delete;
  ZOTPathElement& operator=(const ZOTPathElement&) = delete;

  // Places the cursor on the leaf.
  void InitToLeafElement();
  // The component under the cursor, then moves the cursor one step towards the root;
  // null past the root. No reference is handed out.
  ZOTBaseUnknown* NextFatherElement();

  int Size() const { return static_cast<int>(components_.size()); }

 private:
  std::vector<ZOTBaseUnknown_var> components_;
  int cursor_ = -1;
};
