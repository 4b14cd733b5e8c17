// Memory for the short-lived objects that the platform makes on every call and its
// caller deletes soon after (lists, persistent objects): a class's operator new and
// delete take blocks from, and give them back to, a few kept blocks of its size, so
// that most calls reach no allocator at all.
//
// Not thread-safe, like the rest of the platform: calls come from one thread at a
// time. Blocks kept when the process ends stay reachable, and are not leaks. Under
// AddressSanitizer nothing is kept, so that a use after release is still caught.
#pragma once

#include <cstddef>
#include <new>

#include "AddressSanitizer.h"
#include "ZOTPlatformError.h"

namespace zot::platform {

template <std::size_t Size>
class BlockRecycler {
 public:
  // For a class's operator new and delete: blocks of exactly Size bytes are recycled,
  // others (a derived class's) come from and go back to the allocator. Raises the
  // platform's error when no memory can be had.
  static void* New(std::size_t size) { return size == Size ? Take() : Allocate(size); }
  static void Delete(void* block, std::size_t size) noexcept {
    if (size == Size) {
      Give(block);
    } else {
      ::operator delete(block);
    }
  }

  // A block of Size bytes.
  static void* Take() {
    if (count_ > 0) return blocks_[--count_];
    return Allocate(Size);
  }
  // Takes back a block from Take (null is allowed).
  static void Give(void* block) noexcept {
    if (!block) return;
    if (count_ < kKept) {
      blocks_[count_++] = block;
      return;
    }
    ::operator delete(block);
  }

 private:
  static void* Allocate(std::size_t size) {
    try {
      return ::operator new(size);
    } catch (const std::bad_alloc&) {
      ZOTRaiseError("out of memory for a platform object");
    }
  }

  // Enough for the objects one call makes and its caller holds at once.
  static constexpr int kKept = ZOT_ADDRESS_SANITIZER ? 0 : 16;
  static inline void* blocks_[kKept > 0 ? kKept : 1] = {};
  static inline int count_ = 0;
};

}  // namespace zot::platform
