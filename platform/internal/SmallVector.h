// The storage of the platform's lists and collections: a vector whose first N
// elements live in the object itself. Most lists the platform hands out hold one
// element (a representation's documents and their type names), and most collections
// an export makes hold one record, so that they need no storage of their own.
//
// Grows geometrically past N; std::bad_alloc passes to the caller, who reports it.
// A vector made with an arena takes its storage from that arena, which must outlive
// it (the arena raises the platform's error itself).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

#include "Arena.h"

namespace zot::platform {

template <class T, std::size_t N>
class SmallVector {
  static_assert(N > 0, "at least one element lives in the object");
  static_assert(std::is_nothrow_move_constructible_v<T>, "growth moves the elements");

 public:
  SmallVector() noexcept = default;
  explicit SmallVector(Arena* arena) noexcept : arena_(arena) {}
  SmallVector(const SmallVector&) = delete;
  SmallVector& operator=(const SmallVector&) = delete;
  ~SmallVector() {
    Destroy(data_, data_ + size_);
    Release();
  }

  Arena* arena() const noexcept { return arena_; }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + size_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + size_; }
  // REQUIRES: i < size().
  T& operator[](std::size_t i) noexcept { return data_[i]; }
  const T& operator[](std::size_t i) const noexcept { return data_[i]; }

  // Room for n elements in all; the elements stay where they are when they fit.
  void reserve(std::size_t n) {
    if (n > capacity_) Reallocate(n);
  }

  // The vector is unchanged when it throws.
  void push_back(const T& item) { emplace_back(item); }
  template <class... Args>
  void emplace_back(Args&&... args) {
    if (size_ == capacity_) {
      // The arguments may refer to elements, which growth moves: make the new one
      // first.
      T made(std::forward<Args>(args)...);
      Reallocate(2 * capacity_);
      ::new (static_cast<void*>(data_ + size_)) T(std::move(made));
    } else {
      ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
    }
    ++size_;
  }

  // Removes element i, moving the later ones down. REQUIRES: i < size().
  void erase(std::size_t i) noexcept {
    for (std::size_t k = i; k + 1 < size_; ++k) data_[k] = std::move(data_[k + 1]);
    --size_;
    data_[size_].~T();
  }

 private:
  T* Inline() noexcept { return reinterpret_cast<T*>(inline_); }

  static void Destroy(T* from, T* to) noexcept {
    for (; from != to; ++from) from->~T();
  }

  void Release() noexcept {
    if (data_ == Inline()) return;
    if (arena_) {
      arena_->Recycle(data_, capacity_ * sizeof(T));
    } else {
      std::allocator<T>().deallocate(data_, capacity_);
    }
  }

  void Reallocate(std::size_t n) {
    T* fresh = nullptr;
    if (arena_) {
      static_assert(alignof(T) <= Arena::kAlignment, "the arena aligns for T");
      if (n > Arena::kMaxBlock / sizeof(T)) throw std::bad_alloc();
      fresh = static_cast<T*>(arena_->AllocateRecycled(n * sizeof(T)));
    } else {
      fresh = std::allocator<T>().allocate(n);
    }
    for (std::size_t i = 0; i < size_; ++i) {
      ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
      data_[i].~T();
    }
    Release();
    data_ = fresh;
    capacity_ = n;
  }

  alignas(T) unsigned char inline_[N * sizeof(T)];
  T* data_ = Inline();
  std::size_t size_ = 0;
  std::size_t capacity_ = N;
  Arena* arena_ = nullptr;
};

}  // namespace zot::platform
