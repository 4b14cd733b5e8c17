#include "ZOTListValZOTUnicodeString.h"

#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTListValZOTUnicodeString::ZOTListValZOTUnicodeString() { ++g_state.live.lists; }

ZOTListValZOTUnicodeString::~ZOTListValZOTUnicodeString() { --g_state.live.lists; }
