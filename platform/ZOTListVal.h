// The 1-based value lists of the platform share this storage and its checked access.
// The first element lives in the list itself: the lists of a representation's
// documents hold one, and need no storage of their own. Storage past it comes from
// the heap and grows by doubling.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "ZOTPlatformError.h"

template <class T>
class ZOTListVal {
  static_assert(std::is_nothrow_move_constructible_v<T>, "growth moves the elements");

 public:
  ZOTListVal(const ZOTListVal&) = delete;
  ZOTListVal& operator=(const ZOTListVal&) = delete;

  int Size() const { return static_cast<int>(size_); }
  // Element i, 1 <= i <= Size(); any other i raises the platform's error.
  T& operator[](int i) { return data_[Index(i)]; }
  const T& operator[](int i) const { return data_[Index(i)]; }
  void Append(const T& item) { Emplace(item); }
  // Appends the element made from args, without a temporary to copy from.
  template <class... Args>
  void Emplace(Args&&... args) {
    try {
      if (size_ == capacity_) {
        // The arguments may refer to elements, which growth moves: make the new one
        // first.
        T made(std::forward<Args>(args)...);
        Grow(2 * capacity_);
        ::new (static_cast<void*>(data_ + size_)) T(std::move(made));
      } else {
        ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
      }
    } catch (const std::bad_alloc&) {
      ZOTRaiseError("out of memory for a list");
    }
    ++size_;
  }
  // Room for n elements in all, so that appending up to n grows nothing.
  void Reserve(std::size_t n) {
    if (n <= capacity_) return;
    try {
      Grow(n);
    } catch (const std::bad_alloc&) {
      ZOTRaiseError("out of memory for a list");
    }
  }

 protected:
  ZOTListVal() = default;
  ~ZOTListVal() {
    for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
    Release();
  }

 private:
  T* Inline() noexcept { return reinterpret_cast<T*>(inline_); }

  std::size_t Index(int i) const {
    if (i < 1 || i > Size()) ZOTRaiseError("list index out of range");
    return static_cast<std::size_t>(i - 1);
  }

  // Moves the elements to storage for n; throws std::bad_alloc, and the list is then
  // unchanged.
  void Grow(std::size_t n) {
    T* const fresh = std::allocator<T>().allocate(n);
    for (std::size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    Release();
    data_ = fresh;
    capacity_ = n;
  }

  void Release() noexcept {
    if (data_ != Inline()) std::allocator<T>().deallocate(data_, capacity_);
  }

  alignas(T) unsigned char inline_[sizeof(T)];
  T* data_ = Inline();
  std::size_t size_ = 0;
  std::size_t capacity_ = 1;
};
