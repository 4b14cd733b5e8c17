#include "ZOTRawCollPV.h"

#include <algorithm>
#include <new>

#include "Arena.h"
#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTRawCollPV::ZOTRawCollPV(int sizeHint) {
  Reserve(sizeHint);
  // Counted only once Reserve has succeeded: when a constructor throws, the destructor does not
  // run to take the count back.
  ++g_state.live.collections;
}

ZOTRawCollPV::ZOTRawCollPV(int sizeHint, zot::platform::Arena& arena) : arena_(&arena) {
  Reserve(sizeHint);
  ++g_state.live.collections;
}

void ZOTRawCollPV::Reserve(int sizeHint) {
  if (sizeHint <= 0) return;
  try {
    const auto wanted = static_cast<std::size_t>(sizeHint);
    if (wanted > capacity_) Reallocate(wanted);
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a collection");
  }
}

ZOTRawCollPV::~ZOTRawCollPV() {
  Release();
  --g_state.live.collections;
}

void ZOTRawCollPV::Reallocate(std::size_t capacity) {
  using zot::platform::Arena;
  if (capacity > Arena::kMaxBlock / sizeof(void*)) throw std::bad_alloc();
  void** fresh = nullptr;
  if (arena_) {
    fresh = static_cast<void**>(arena_->AllocateRecycled(capacity * sizeof(void*)));
  } else {
    fresh = static_cast<void**>(::operator new(capacity * sizeof(void*)));
  }
  std::copy(items_, items_ + size_, fresh);
  Release();
  items_ = fresh;
  capacity_ = capacity;
}

void ZOTRawCollPV::Release() noexcept {
  if (items_ == inline_) return;
  if (arena_) {
    arena_->Recycle(items_, capacity_ * sizeof(void*));
  } else {
    ::operator delete(items_);
  }
}

int ZOTRawCollPV::Append(void* p) {
  (void)zot::host::Enter(zot::host::Call::CollectionAppend);
  try {
    if (size_ == capacity_) Reallocate(2 * capacity_);
    items_[size_++] = p;
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for a collection");
  }
  return Size();
}

int ZOTRawCollPV::Locate(void* p, int from) const {
  for (int i = std::max(from, 1); i <= Size(); ++i) {
    if (items_[i - 1] == p) return i;
  }
  return 0;
}

int ZOTRawCollPV::RemoveValue(void* p) {
  const int position = Locate(p);
  if (position != 0) {
    std::copy(items_ + position, items_ + size_, items_ + position - 1);
    --size_;
  }
  return position;
}
