/*
 * Counts live lists and draws their storage from blocks of exactly this class's size.
 */
#include "ZOTListValZOTBaseUnknown_var.h"

#include "BlockRecycler.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

namespace {
using Blocks = zot::platform::BlockRecycler<sizeof(ZOTListValZOTBaseUnknown_var)>;
}  // namespace

ZOTListValZOTBaseUnknown_var::ZOTListValZOTBaseUnknown_var() { ++g_state.live.lists; }

ZOTListValZOTBaseUnknown_var::~ZOTListValZOTBaseUnknown_var() { --g_state.live.lists; }

// Must stay paired with the operator delete below, so that a block returns to the recycler it came
// from.
void* ZOTListValZOTBaseUnknown_var::operator new(std::size_t size) { return Blocks::New(size); }

void ZOTListValZOTBaseUnknown_var::operator delete(void* p, std::size_t size) noexcept {
  Blocks::Delete(p, size);
}
