#include "ZOTListValZOTUnicodeString.h"

#include <new>

#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTListValZOTUnicodeString::ZOTListValZOTUnicodeString() { ++g_state.live.lists; }

ZOTListValZOTUnicodeString::~ZOTListValZOTUnicodeString() { --g_state.live.lists; }

ZOTUnicodeString& ZOTListValZOTUnicodeString::operator[](int i) {
  if (i < 1 || i > Size()) ZOTRaiseError("list index out of range");
  return items_[static_cast<std::size_t>(i - 1)];
}

const ZOTUnicodeString& ZOTListValZOTUnicodeString::operator[](int i) const {
  if (i < 1 || i > Size()) ZOTRaiseError("list index out of range");
  return items_[static_cast<std::size_t>(i - 1)];
}

void ZOTListValZOTUnicodeString::Append(const ZOTUnicodeString& item) {
  try {
    items_.push_back(item);
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a list");
  }
}
