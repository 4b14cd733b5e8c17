#include "ZOTSequenceOctet.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Arena.h"
#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

using zot::host::detail::g_state;

namespace {

void CheckSize(std::size_t n) {
  if (n > _SEQUENCE_octet::kMaxLength) ZOTRaiseError("sequence size above its limit");
}

void CountAllocation() { zot::host::Enter(zot::host::Call::SequenceAllocate); }

}  // namespace

_SEQUENCE_octet::_SEQUENCE_octet() { ++g_state.live.sequences; }

_SEQUENCE_octet::_SEQUENCE_octet(zot::platform::Arena& arena) : arena_(&arena) {
  ++g_state.live.sequences;
}

_SEQUENCE_octet::_SEQUENCE_octet(std::size_t max) {
  CheckSize(max);
  CountAllocation();
  Reserve(max);
  max_ = max;
  ++g_state.live.sequences;
}

_SEQUENCE_octet::_SEQUENCE_octet(std::size_t length, const unsigned char* bytes) {
  CheckSize(length);
  if (length != 0 && !bytes) ZOTRaiseError("sequence built from null bytes");
  CountAllocation();
  Reserve(length);
  if (length != 0) std::memcpy(bytes_, bytes, length);
  length_ = max_ = length;
  ++g_state.live.sequences;
}

_SEQUENCE_octet::_SEQUENCE_octet(const _SEQUENCE_octet& other) {
  CountAllocation();
  Reserve(other.max_);
  if (other.length_ != 0) std::memcpy(bytes_, other.bytes_, other.length_);
  length_ = other.length_;
  max_ = other.max_;
  ++g_state.live.sequences;
}

_SEQUENCE_octet& _SEQUENCE_octet::operator=(const _SEQUENCE_octet& other) {
  if (this == &other) return *this;
  if (other.max_ > storage_) {
    CountAllocation();
    length_ = 0;  // nothing to carry over into the new storage
    Reserve(other.max_);
  }
  if (other.length_ != 0) std::memcpy(bytes_, other.bytes_, other.length_);
  length_ = other.length_;
  max_ = other.max_;
  return *this;
}

_SEQUENCE_octet::~_SEQUENCE_octet() {
  zot::host::detail::NotifySequenceDestroyed(bytes_, length_);
  if (arena_) {
    arena_->Deallocate(bytes_);
  } else {
    std::free(bytes_);
  }
  --g_state.live.sequences;
}

void _SEQUENCE_octet::RaiseLengthAboveMax() {
  ZOTRaiseError("sequence length set above its capacity");
}

void _SEQUENCE_octet::Grow(std::size_t n) {
  CheckSize(n);
  if (n < length_) ZOTRaiseError("sequence capacity set below its length");
  if (n > storage_) {
    CountAllocation();
    // Geometric growth keeps field-by-field growth amortised O(1) per byte.
    const std::size_t doubled = storage_ > kMaxLength / 2 ? kMaxLength : storage_ * 2;
    const std::size_t grown = std::max(n, doubled);
    try {
      Reserve(grown);
    } catch (const ZOTPlatformError&) {
      if (grown == n) throw;
      Reserve(n);  // the headroom did not fit; the request itself may
    }
  }
  max_ = n;
}

// Replaces the storage by one of n bytes holding the first length_ bytes. Heap
// storage with kept contents is reallocated, which may grow them in place (or, for large storage,
// remap their pages) instead of copying them.
// REQUIRES: length_ <= n <= kMaxLength.
void _SEQUENCE_octet::Reserve(std::size_t n) {
  if (n == 0) return;
  void* fresh = nullptr;
  if (arena_) {
    // Raises the platform's error itself when no memory can be had.
    fresh = arena_->Allocate(n);
    if (length_ != 0) std::memcpy(fresh, bytes_, length_);
    arena_->Deallocate(bytes_);
  } else if (length_ == 0) {
    fresh = std::malloc(n);
    if (fresh) std::free(bytes_);
  } else {
    fresh = std::realloc(bytes_, n);
  }
  if (!fresh) ZOTRaiseError("out of memory for a sequence");
  bytes_ = static_cast<unsigned char*>(fresh);
  storage_ = n;
  ++g_state.sequences.allocations;
  g_state.sequences.bytesMoved += length_;
}
