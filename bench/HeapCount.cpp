// Allocation functions counting the live heap, forwarding to glibc's own (its
// documented way of replacing malloc: an executable's definitions take the place of
// libc's for every library of the process).
#include "HeapCount.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
void __libc_free(void* block);
}

namespace {

// Constant-initialized, so allocations made before any constructor runs already read false.
std::atomic<bool> counting{false};
// Goes below zero when blocks older than the count are freed.
std::atomic<long long> live{0};
std::atomic<long long> peak{0};

// The usable size, not the requested one, so that a block's free subtracts what its allocation
// added.
long long Size(void* block) {
  return block ? static_cast<long long>(malloc_usable_size(block)) : 0;
}

// With live at 100 and peak at 120, adding 50 raises both to 150; a later -50 lowers only live.
void Add(long long bytes) {
  const long long now = live.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  long long seen = peak.load(std::memory_order_relaxed);
  // A failed exchange reloads seen, so the loop ends once another thread has stored a peak at
  // least as high.
  while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
  }
}

// A failed allocation passes through as null and counts as 0 bytes.
void* Made(void* block) {
  if (counting.load(std::memory_order_relaxed)) Add(Size(block));
  return block;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) noexcept { return Made(__libc_malloc(size)); }

void* calloc(std::size_t count, std::size_t size) noexcept {
  return Made(__libc_calloc(count, size));
}

void* realloc(void* block, std::size_t size) noexcept {
  if (!counting.load(std::memory_order_relaxed)) return __libc_realloc(block, size);
  // Read before the call, which may free the block. Only the net change is added, so the peak
  // omits the moment when a move holds both copies.
  const long long before = Size(block);
  void* moved = __libc_realloc(block, size);
  // A null result frees the block only when asked for no bytes; otherwise it stays.
  if (moved || size == 0) Add(Size(moved) - before);
  return moved;
}

void free(void* block) noexcept {
  // The size must be read while the block is still allocated.
  if (block && counting.load(std::memory_order_relaxed)) Add(-Size(block));
  __libc_free(block);
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
  return Made(__libc_memalign(alignment, size));
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
  return Made(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) noexcept {
  // With 8-byte pointers, 24 passes the first test but fails the second, since 24 & 23 is 16.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* made = Made(__libc_memalign(alignment, size));
  if (!made) return ENOMEM;
  *block = made;
  return 0;
}

void* valloc(std::size_t size) noexcept { return Made(__libc_valloc(size)); }

void* pvalloc(std::size_t size) noexcept { return Made(__libc_pvalloc(size)); }

}  // extern "C"

namespace zot::bench {

void StartHeapCount() {
  // Off while the counters are cleared, and on again only once both are zero.
  counting.store(false);
  live.store(0);
  peak.store(0);
  counting.store(true);
}

double StopHeapCount() {
  counting.store(false);
  // Never negative, as the peak starts at zero and only rises.
  return static_cast<double>(peak.load());
}

}  // namespace zot::bench
