// Memory for objects that all end together: an arena hands out blocks from large
// chunks in order and takes nothing back one by one; destroying the arena releases
// every chunk at once. The library builds the objects of one export's tree in one
// arena, so that making and freeing them reaches the allocator once per chunk rather
// than once per object.
//
// Under AddressSanitizer every block is its own allocation, freed by Deallocate, so
// that a use after release and a block never given back (a leak) are still caught.
//
// Not thread-safe, like the rest of the platform: calls come from one thread at a
// time.
#pragma once

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "AddressSanitizer.h"

namespace zot::platform {

class Arena {
 public:
  // Every block is aligned to this; the objects made in an arena need no more.
  static constexpr std::size_t kAlignment = alignof(void*);

  Arena() noexcept = default;
  // Releases every chunk. REQUIRES: the objects made in the arena are destroyed.
  ~Arena();
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // A block of size bytes, valid until the arena is destroyed. Raises the platform's
  // error when no memory can be had. REQUIRES: every block is given back (Deallocate,
  // Recycle) before the arena ends; under AddressSanitizer one that is not is a leak.
  void* Allocate(std::size_t size) {
#if ZOT_ADDRESS_SANITIZER
    return AllocateAlone(size);
#else
    const std::size_t free = static_cast<std::size_t>(end_ - next_);
    // size <= free first, so that rounding cannot wrap.
    if (size <= free) {
      const std::size_t rounded = (size + kAlignment - 1) & ~(kAlignment - 1);
      if (rounded <= free) {
        void* block = next_;
        next_ += rounded;
        return block;
      }
    }
    return AllocateInNewChunk(size);
#endif
  }

  // The largest block an arena hands out; a larger request raises the platform's
  // error.
  static constexpr std::size_t kMaxBlock = std::size_t{1} << 48;

  // Gives back a block from Allocate (null is allowed). Its memory is reused only
  // once the arena is destroyed.
  // Static: no arena keeps track of what it handed out, so that the owner of a
  // block needs to know only that it came from an arena, not from which.
  static void Deallocate(void* block) noexcept {
#if ZOT_ADDRESS_SANITIZER
    ::operator delete(block);
#else
    (void)block;
#endif
  }

  // Gives back a block of size bytes from Allocate or AllocateRecycled, for the next
  // AllocateRecycled of that size to reuse: storage that grows by doubling would
  // otherwise leave each outgrown block unused until the arena ends. Only sizes that
  // are powers of two from kSmallestRecycled to kLargestRecycled are kept; others are
  // given back as by Deallocate.
  void Recycle(void* block, std::size_t size) noexcept {
#if ZOT_ADDRESS_SANITIZER
    (void)size;
    ::operator delete(block);
#else
    const int sizeClass = SizeClass(size);
    if (!block || sizeClass < 0) return;
    auto* kept = static_cast<Kept*>(block);
    kept->next = recycled_[sizeClass];
    recycled_[sizeClass] = kept;
#endif
  }

  // Allocate, taking a block that Recycle gave back when one of the size is kept.
  void* AllocateRecycled(std::size_t size) {
#if !ZOT_ADDRESS_SANITIZER
    const int sizeClass = SizeClass(size);
    if (sizeClass >= 0 && recycled_[sizeClass]) {
      Kept* kept = recycled_[sizeClass];
      recycled_[sizeClass] = kept->next;
      return kept;
    }
#endif
    return Allocate(size);
  }

  static constexpr std::size_t kSmallestRecycled = 16;
  static constexpr std::size_t kLargestRecycled = std::size_t{1} << 20;

 private:
  struct Kept {
    Kept* next;
  };
  static constexpr int kSizeClasses = 17;  // 2^4 to 2^20 bytes
  static_assert(kSmallestRecycled << (kSizeClasses - 1) == kLargestRecycled);

  // The class of a recycled size, or -1 for a size that is not kept.
  static int SizeClass(std::size_t size) noexcept {
    if (size < kSmallestRecycled || size > kLargestRecycled || (size & (size - 1)) != 0) return -1;
    return __builtin_ctzll(size) - 4;
  }

  struct Chunk {
    Chunk* previous;
    std::size_t size;  // bytes after the header
  };

  void* AllocateAlone(std::size_t size);
  void* AllocateInNewChunk(std::size_t size);

  Chunk* chunks_ = nullptr;  // the newest first
  char* next_ = nullptr;     // the free part of the newest chunk
  char* end_ = nullptr;
  std::size_t nextChunkSize_ = 0;
  // Unused under AddressSanitizer, where every block goes back to the allocator.
  [[maybe_unused]] Kept* recycled_[kSizeClasses] = {};
};

// A T made with args, in arena, or by new when arena is null. Raises what the
// allocation or T's constructor raises; nothing is left behind then.
template <class T, class... Args>
T* New(Arena* arena, Args&&... args) {
  static_assert(alignof(T) <= Arena::kAlignment, "the arena aligns for T");
  if (!arena) return new T(std::forward<Args>(args)...);
  struct Block {
    Arena* arena;
    void* memory;
    ~Block() { arena->Deallocate(memory); }
  } block{arena, arena->Allocate(sizeof(T))};
  T* made = ::new (block.memory) T(std::forward<Args>(args)...);
  block.memory = nullptr;
  return made;
}

// Destroys object, made by New with an arena; null is allowed.
template <class T>
void DeleteInArena(T* object) noexcept {
  if (!object) return;
  object->~T();
  Arena::Deallocate(object);
}

// Destroys object, made by New with the same arena (null: by new); null is allowed.
template <class T>
void Delete(Arena* arena, T* object) noexcept {
  if (!arena) {
    delete object;
    return;
  }
  DeleteInArena(object);
}

}  // namespace zot::platform
