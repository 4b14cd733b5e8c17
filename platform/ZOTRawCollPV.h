// A 1-based collection of untyped pointers that keeps appending order. It owns none
// of the pointers it holds. A collection made with an arena keeps its storage in
// that arena, which must outlive it.
#pragma once

#include <cstddef>

#include "ZOTPlatformError.h"

namespace zot::platform {
class Arena;
}

class ZOTRawCollPV {
 public:
  // The size hint only reserves room; the collection starts empty.
  explicit ZOTRawCollPV(int sizeHint = 0);
  ZOTRawCollPV(int sizeHint, zot::platform::Arena& arena);
  ~ZOTRawCollPV();
  ZOTRawCollPV(const ZOTRawCollPV&) = delete;
  ZOTRawCollPV& operator=(const ZOTRawCollPV&) = delete;

  // Appends p (null included) and returns its 1-based position.
  int Append(void* p);
  // Element i, 1 <= i <= Size(); any other i raises the platform's error. Inline:
  // walks over a collection ask for every element.
  void*& operator[](int i) { return items_[Index(i)]; }
  void* operator[](int i) const { return items_[Index(i)]; }
  // 1-based position of the first p at or after position from, or 0.
  int Locate(void* p, int from = 1) const;
  // Removes the first p; returns the position it had, or 0 when p is absent.
  int RemoveValue(void* p);
  int Size() const { return static_cast<int>(size_); }
  // The arena holding the storage; null when it comes from the heap.
  zot::platform::Arena* arena() const { return arena_; }

 private:
  void Reserve(int sizeHint);
  // Moves the items to storage for capacity items; throws std::bad_alloc.
  void Reallocate(std::size_t capacity);
  void Release() noexcept;
  std::size_t Index(int i) const {
    if (i < 1 || i > Size()) ZOTRaiseError("collection index out of range");
    return static_cast<std::size_t>(i - 1);
  }

  // One pointer inline: most collections of records hold one.
  void* inline_[1];
  void** items_ = inline_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 1;
  zot::platform::Arena* arena_ = nullptr;
};
