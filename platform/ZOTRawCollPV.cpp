/*
 * Implements a list of raw pointers with 1-based positions over zero-based storage, which leaves 0
 * free to mean absent. Running out of memory surfaces as the platform's error instead of
 * std::bad_alloc.
 */
#include "ZOTRawCollPV.h"

#include <algorithm>
#include <new>

#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTRawCollPV::ZOTRawCollPV(int sizeHint) {
  Reserve(sizeHint);
  // Counted only once Reserve has succeeded: when a constructor throws, the destructor does not
  // run to take the count back.
  ++g_state.live.collections;
}

ZOTRawCollPV::ZOTRawCollPV(int sizeHint, zot::platform::Arena& arena) : items_(&arena) {
  Reserve(sizeHint);
  ++g_state.live.collections;
}

void ZOTRawCollPV::Reserve(int sizeHint) {
  if (sizeHint <= 0) return;
  try {
    items_.reserve(static_cast<std::size_t>(sizeHint));
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a collection");
  }
}

ZOTRawCollPV::~ZOTRawCollPV() { --g_state.live.collections; }

int ZOTRawCollPV::Append(void* p) {
  (void)zot::host::Enter(zot::host::Call::CollectionAppend);
  try {
    items_.push_back(p);
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a collection");
  }
  return Size();
}

int ZOTRawCollPV::Locate(void* p, int from) const {
  // A start below 1 is lifted to 1; one beyond Size() finds nothing.
  for (int i = std::max(from, 1); i <= Size(); ++i) {
    if (items_[static_cast<std::size_t>(i - 1)] == p) return i;
  }
  return 0;
}

int ZOTRawCollPV::RemoveValue(void* p) {
  const int position = Locate(p);
  if (position != 0) items_.erase(static_cast<std::size_t>(position - 1));
  return position;
}
