#include "Arena.h"

#include <algorithm>
#include <new>

#include "ZOTPlatformError.h"

namespace zot::platform {

namespace {

// Chunks start small, so that a small tree costs little, and double up to a size that
// the allocator still serves from its heap rather than by mapping fresh pages: memory
// that the process freed before (and has touched already) is then reused, and a large
// tree does not take a page fault per 4 kB of its records.
constexpr std::size_t kFirstChunk = std::size_t{16} << 10;
constexpr std::size_t kLargestChunk = (std::size_t{64} << 10) - 64;

void* AllocateOrRaise(std::size_t size) {
  try {
    return ::operator new(size);
  } catch (const std::bad_alloc&) {
    ZOTRaiseError("out of memory for an arena");
  }
}

}  // namespace

Arena::~Arena() {
  while (chunks_) {
    Chunk* previous = chunks_->previous;
    ::operator delete(chunks_);
    chunks_ = previous;
  }
}

void* Arena::AllocateAlone(std::size_t size) {
  if (size > kMaxBlock) ZOTRaiseError("arena block above its limit");
  return AllocateOrRaise(size == 0 ? 1 : size);
}

void* Arena::AllocateInNewChunk(std::size_t size) {
  if (size > kMaxBlock) ZOTRaiseError("arena block above its limit");
  size = (size + kAlignment - 1) & ~(kAlignment - 1);
  // A block of more than half a chunk gets a chunk of its own; the current chunk
  // keeps serving the smaller ones.
  const std::size_t grown =
      nextChunkSize_ == 0 ? kFirstChunk : std::min(2 * nextChunkSize_, kLargestChunk);
  const bool alone = chunks_ != nullptr && size > grown / 2;
  if (!alone) nextChunkSize_ = grown;
  const std::size_t chunkSize = alone ? size : std::max(size, grown);
  auto* chunk = static_cast<Chunk*>(AllocateOrRaise(sizeof(Chunk) + chunkSize));
  chunk->size = chunkSize;
  char* memory = reinterpret_cast<char*>(chunk + 1);
  if (alone) {
    // Behind the newest chunk, so that the newest one stays the one being filled.
    chunk->previous = chunks_->previous;
    chunks_->previous = chunk;
    return memory;
  }
  chunk->previous = chunks_;
  chunks_ = chunk;
  next_ = memory + size;
  end_ = memory + chunkSize;
  return memory;
}

}  // namespace zot::platform
