#include "ZOTListValZOTBaseUnknown_var.h"

#include <new>

#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTListValZOTBaseUnknown_var::ZOTListValZOTBaseUnknown_var() { ++g_state.live.lists; }

ZOTListValZOTBaseUnknown_var::~ZOTListValZOTBaseUnknown_var() { --g_state.live.lists; }

ZOTBaseUnknown_var& ZOTListValZOTBaseUnknown_var::operator[](int i) {
  if (i < 1 || i > Size()) ZOTRaiseError("list index out of range");
  return items_[static_cast<std::size_t>(i - 1)];
}

const ZOTBaseUnknown_var& ZOTListValZOTBaseUnknown_var::operator[](int i) const {
  if (i < 1 || i > Size()) ZOTRaiseError("list index out of range");
  return items_[static_cast<std::size_t>(i - 1)];
}

void ZOTListValZOTBaseUnknown_var::Append(const ZOTBaseUnknown_var& item) {
  try {
    items_.push_back(item);
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a list");
  }
}
