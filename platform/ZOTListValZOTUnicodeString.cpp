/*
 * Counts string lists in the same live.lists total as the handle lists, but recycles their blocks
 * separately.
 */
#include "ZOTListValZOTUnicodeString.h"

#include "BlockRecycler.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

namespace {
using Blocks = zot::platform::BlockRecycler<sizeof(ZOTListValZOTUnicodeString)>;
}  // namespace

ZOTListValZOTUnicodeString::ZOTListValZOTUnicodeString() { ++g_state.live.lists; }

ZOTListValZOTUnicodeString::~ZOTListValZOTUnicodeString() { --g_state.live.lists; }

void* ZOTListValZOTUnicodeString::operator new(std::size_t size) { return Blocks::New(size); }

// Receives the size from the delete expression, which matches the one given to New.
void ZOTListValZOTUnicodeString::operator delete(void* p, std::size_t size) noexcept {
  Blocks::Delete(p, size);
}
