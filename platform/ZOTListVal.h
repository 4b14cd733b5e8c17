// The 1-based value lists of the platform share this storage and its checked access.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

#include "SmallVector.h"
#include "ZOTPlatformError.h"

template <class T>
class ZOTListVal {
 public:
  ZOTListVal(const ZOTListVal&) = delete;
  ZOTListVal& operator=(const ZOTListVal&) = delete;

  int Size() const { return static_cast<int>(items_.size()); }
  // Element i, 1 <= i <= Size(); any other i raises the platform's error.
  T& operator[](int i) { return items_[Index(i)]; }
  const T& operator[](int i) const { return items_[Index(i)]; }
  void Append(const T& item) { Emplace(item); }
  // Appends the element made from args, without a temporary to copy from.
  template <class... Args>
  void Emplace(Args&&... args) {
    try {
      items_.emplace_back(std::forward<Args>(args)...);
    } catch (const std::bad_alloc&) {
      ZOTRaiseError("out of memory for a list");
    }
  }
  // Room for n elements in all, so that appending up to n grows nothing.
  void Reserve(std::size_t n) {
    try {
      items_.reserve(n);
    } catch (const std::bad_alloc&) {
      ZOTRaiseError("out of memory for a list");
    }
  }

 protected:
  ZOTListVal() = default;
  ~ZOTListVal() = default;

 private:
  std::size_t Index(int i) const {
    if (i < 1 || i > Size()) ZOTRaiseError("list index out of range");
    return static_cast<std::size_t>(i - 1);
  }

  // One element inline: the lists of a representation's documents hold one.
  zot::platform::SmallVector<T, 1> items_;
};
