#include "ZOTListValZOTBaseUnknown_var.h"

#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTListValZOTBaseUnknown_var::ZOTListValZOTBaseUnknown_var() { ++g_state.live.lists; }

ZOTListValZOTBaseUnknown_var::~ZOTListValZOTBaseUnknown_var() { --g_state.live.lists; }
