// An allocator that fails on purpose: the global operator new and delete of a test
// program, counting the allocations made while armed and failing the one numbered
// failAt (1-based). Include it in exactly one source file of a program of its own,
// since the replacement holds for the whole process and every library in it.
// Plain globals: a sweep runs on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace zot::test::failing {

struct State {
  bool armed = false;
  std::uint64_t count = 0;
  std::uint64_t failAt = 0;  // 0: never
  // When set and true for the allocation due to fail, that one is made and the next
  // fails instead; passedOver counts how often.
  bool (*passOver)() = nullptr;
  std::uint64_t passedOver = 0;
};

inline State state;

// Counts from zero and fails the failAt-th allocation from now on.
inline void Arm(std::uint64_t failAt) {
  state.count = 0;
  state.failAt = failAt;
  state.armed = true;
}

// Stops counting; returns the allocations made while armed.
inline std::uint64_t Disarm() {
  state.armed = false;
  state.failAt = 0;
  return state.count;
}

inline bool NextFails() {
  if (!state.armed) return false;
  ++state.count;
  if (state.failAt == 0 || state.count != state.failAt) return false;
  if (state.passOver != nullptr && state.passOver()) {
    ++state.failAt;
    ++state.passedOver;
    return false;
  }
  return true;
}

inline void* Allocate(std::size_t size, std::size_t alignment) {
  if (size == 0) size = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  void* p = nullptr;
  return ::posix_memalign(&p, alignment, size) == 0 ? p : nullptr;
}

inline void* Throwing(std::size_t size, std::size_t alignment) {
  void* p = NextFails() ? nullptr : Allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

inline void* Nothrow(std::size_t size, std::size_t alignment) noexcept {
  return NextFails() ? nullptr : Allocate(size, alignment);
}

}  // namespace zot::test::failing

void* operator new(std::size_t size) { return zot::test::failing::Throwing(size, 0); }
void* operator new[](std::size_t size) { return zot::test::failing::Throwing(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) {
  return zot::test::failing::Throwing(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a) {
  return zot::test::failing::Throwing(size, static_cast<std::size_t>(a));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return zot::test::failing::Nothrow(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return zot::test::failing::Nothrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return zot::test::failing::Nothrow(size, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return zot::test::failing::Nothrow(size, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
