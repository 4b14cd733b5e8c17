/*
 * Walks a stored component list backwards from leaf to root, using a cursor that InitToLeafElement
 * must set before NextFatherElement yields anything.
 */
#include "ZOTPathElement.h"

#include <utility>

#include "host/Instrumentation.h"

ZOTPathElement::ZOTPathElement(std::vector<ZOTBaseUnknown_var> components)
    : components_(std::move(components)) {}

ZOTPathElement::~ZOTPathElement() = default;

void ZOTPathElement::InitToLeafElement() {
  (void)zot::host::Enter(zot::host::Call::InitToLeafElement);
  // An empty path gives -1, which already counts as past the root.
  cursor_ = Size() - 1;
}

ZOTBaseUnknown* ZOTPathElement::NextFatherElement() {
  (void)zot::host::Enter(zot::host::Call::NextFatherElement);
  if (cursor_ < 0) return nullptr;
  return components_[static_cast<std::size_t>(cursor_--)].get();
}
