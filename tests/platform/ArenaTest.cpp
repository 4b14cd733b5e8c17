// The arena: blocks that never overlap whatever their sizes, objects made and
// destroyed in it, and the platform's sequences and collections keeping their storage
// there.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Arena.h"
#include "ZOTMathTransformation.h"
#include "ZOTPlatformError.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "host/Instrumentation.h"

namespace {

using zot::platform::Arena;

// Every block is filled with the low byte of its index and checked only after the last one is
// written, so a later block that overlaps an earlier one leaves a wrong byte behind. Twenty rounds
// of twelve sizes make 240 blocks, fewer than 256, so no two blocks share a fill value.
TEST(ArenaTest, BlocksAreAlignedAndNeverOverlap) {
  Arena arena;
  struct Block {
    unsigned char* bytes;
    std::size_t size;
  };
  std::vector<Block> blocks;
  // Small and large sizes mixed, some past a chunk's size, so that blocks fill
  // chunks, start new ones and take chunks of their own.
  const std::size_t sizes[] = {1, 7, 8, 40, 136, 0, 4096, 100000, 3, 1 << 20, 24, 65536};
  for (int round = 0; round < 20; ++round) {
    for (std::size_t size : sizes) {
      auto* bytes = static_cast<unsigned char*>(arena.Allocate(size));
      ASSERT_NE(bytes, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % Arena::kAlignment, 0u);
      std::memset(bytes, static_cast<int>(blocks.size() & 0xff), size);
      blocks.push_back({bytes, size});
    }
  }
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    for (std::size_t b = 0; b < blocks[i].size; ++b) {
      if (blocks[i].bytes[b] != static_cast<unsigned char>(i & 0xff)) {
        ADD_FAILURE() << "block " << i << " was overwritten at byte " << b;
        // One report is enough; a large overwritten block would otherwise add a failure for each
        // of its bytes.
        return;
      }
    }
  }
  for (const Block& block : blocks) arena.Deallocate(block.bytes);
}

// Everything written in a round carries the round number. If a kept block shared storage with a
// recycled one, a later round would overwrite it with a higher number, which the loop after the
// rounds would find.
TEST(ArenaTest, RecycledBlocksNeverOverlapBlocksInUse) {
  Arena arena;
  // Storage growing by doubling, as collections grow, alongside blocks that stay.
  std::vector<std::vector<unsigned char*>> kept(2);
  for (int round = 0; round < 50; ++round) {
    void* grown = nullptr;
    std::size_t size = 0;
    // The new block is taken before the old one is given back, as a growing collection must do to
    // copy its elements, so two neighbouring sizes are in use at once. On the first pass grown is
    // null and size is 0, which Recycle must accept.
    for (std::size_t next = Arena::kSmallestRecycled; next <= 4096; next *= 2) {
      auto* block = static_cast<unsigned char*>(arena.AllocateRecycled(next));
      std::memset(block, round & 0xff, next);
      arena.Recycle(grown, size);
      grown = block;
      size = next;
    }
    // Gives back the largest block as well, so from the second round on every doubling size has a
    // block that can be reused.
    arena.Recycle(grown, size);
    // A size that is no power of two is not kept: nothing else may get this block.
    auto* odd = static_cast<unsigned char*>(arena.AllocateRecycled(48));
    std::memset(odd, round & 0xff, 48);
    kept[0].push_back(odd);
    auto* stays = static_cast<unsigned char*>(arena.Allocate(64));
    std::memset(stays, round & 0xff, 64);
    kept[1].push_back(stays);
  }
  // Entry i of both lists was made in round i, so one index serves for both and is also the
  // expected byte.
  for (std::size_t i = 0; i < kept[1].size(); ++i) {
    for (int b = 0; b < 48; ++b)
      ASSERT_EQ(kept[0][i][b], static_cast<unsigned char>(i & 0xff)) << "odd block " << i;
    for (int b = 0; b < 64; ++b)
      ASSERT_EQ(kept[1][i][b], static_cast<unsigned char>(i & 0xff)) << "block " << i;
  }
  for (const std::vector<unsigned char*>& blocks : kept)
    for (unsigned char* block : blocks) arena.Deallocate(block);
}

TEST(ArenaTest, RequestAboveTheLimitRaisesThePlatformsError) {
  Arena arena;
  EXPECT_THROW(arena.Allocate(Arena::kMaxBlock + 1), ZOTPlatformError);
  // The refused request must leave the arena usable, so an ordinary one has to succeed afterwards.
  void* block = arena.Allocate(16);
  EXPECT_NE(block, nullptr);
  arena.Deallocate(block);
}

TEST(ArenaTest, ObjectsMadeInTheArenaOrOnTheHeapAreDestroyed) {
  const zot::host::LiveCounts before = zot::host::Live();
  {
    Arena arena;
    // A null arena means the heap. The same New and Delete calls must work for both, so callers
    // need no separate path.
    for (Arena* where : {&arena, static_cast<Arena*>(nullptr)}) {
      SCOPED_TRACE(where ? "arena" : "heap");
      ZOTMathTransformation* placement = zot::platform::New<ZOTMathTransformation>(where);
      // The sequence also takes the arena as a constructor argument, because it needs it later for
      // its own buffer. On the heap it is built without one, and arena() then gives null.
      auto* sequence = where ? zot::platform::New<_SEQUENCE_octet>(where, *where)
                             : zot::platform::New<_SEQUENCE_octet>(where);
      EXPECT_EQ(sequence->arena(), where);
      zot::platform::Delete(where, sequence);
      zot::platform::Delete(where, placement);
      zot::platform::Delete(where, static_cast<_SEQUENCE_octet*>(nullptr));
      // Checked while the arena still exists, so the counts can only balance if Delete ran the
      // destructors; the end of the arena cannot hide a missed one.
      EXPECT_EQ(zot::host::Live(), before);
    }
  }
  EXPECT_EQ(zot::host::Live(), before);
}

TEST(ArenaTest, SequenceInTheArenaGrowsKeepingItsBytesAndCopiesToTheHeap) {
  Arena arena;
  _SEQUENCE_octet sequence(arena);
  std::vector<unsigned char> expected;
  // The added length grows from 1 to 4996 in steps of 37, which makes 136 growths and 339796 bytes
  // in the end.
  for (std::size_t n = 1; n <= 5000; n += 37) {
    const std::size_t end = sequence.length();
    // Capacity is raised before the length, and the check at the end of the pass expects exactly
    // the requested capacity with no slack.
    sequence.max(end + n);
    sequence.length(end + n);
    for (std::size_t i = 0; i < n; ++i) {
      sequence[end + i] = static_cast<unsigned char>(end + i);
      expected.push_back(static_cast<unsigned char>(end + i));
    }
    ASSERT_EQ(sequence.max(), sequence.length());
  }
  ASSERT_EQ(sequence.length(), expected.size());
  EXPECT_EQ(std::memcmp(sequence.data(), expected.data(), expected.size()), 0);
  EXPECT_EQ(sequence.arena(), &arena);

  const _SEQUENCE_octet copy(sequence);
  // A copy does not inherit the arena. It owns heap storage, so it does not depend on how long the
  // arena lives.
  EXPECT_EQ(copy.arena(), nullptr);
  EXPECT_EQ(std::memcmp(copy.data(), expected.data(), expected.size()), 0);
}

TEST(ArenaTest, CollectionInTheArenaKeepsItsOrder) {
  Arena arena;
  ZOTRawCollPV collection(0, arena);
  EXPECT_EQ(collection.arena(), &arena);
  // Sized once and not grown afterwards, because the collection stores the addresses of these
  // elements and a reallocation would leave them dangling.
  std::vector<int> values(10000);
  for (int& v : values) collection.Append(&v);
  ASSERT_EQ(collection.Size(), 10000);
  // Positions start at 1 while the vector starts at 0, hence values[i - 1].
  for (int i = 1; i <= collection.Size(); ++i) ASSERT_EQ(collection[i], &values[i - 1]);
  EXPECT_EQ(collection.RemoveValue(&values[0]), 1);
  EXPECT_EQ(collection[1], &values[1]);
  EXPECT_EQ(ZOTRawCollPV(0).arena(), nullptr);
}

}  // namespace
