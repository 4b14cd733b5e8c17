// The allocation sweep: one export of the plant (PlantAssembly.h) again and again,
// with the k-th allocation made through operator new failing, for every k until an
// export makes fewer than k allocations. The library lets a failed allocation pass to
// its caller as it lets the platform's errors pass: as std::bad_alloc from its own
// allocations, or as the platform's error where a platform object or the tree's arena
// could not get memory. Each run must end that way, never with a null or partial
// sequence; leave the host's live objects as they were; keep _ProdIds paired with
// _ProdCount; and let the next export come out as before. Under AddressSanitizer the
// arena hands every block to the allocator, so that this sweep also runs through it
// and LeakSanitizer finds any block left behind.
//
// operator new is replaced for this test program only (FailingAllocator.h); it fails
// only while a run is armed.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "FailingAllocator.h"
#include "LibraryState.h"
#include "PlantAssembly.h"
#include "ReliabilitySupport.h"
#include "ZOTPlatformError.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using I = ProdNavV4Inspector;

// How one export under a planned failure ended.
enum class Ending { Completed, BadAlloc, OutOfMemory, OtherError };

struct FailedRun {
  Ending ending = Ending::Completed;
  std::string message;
  SequencePtr sequence;
  bool failed = false;  // the planned allocation was reached
};

FailedRun ExportFailingAt(ZOTIProduct_var& product, std::uint64_t k) {
  FailedRun run;
  failing::Arm(k);
  try {
    run.sequence.reset(ProdNavV4::ComputeSequenceForV4(product));
  } catch (const std::bad_alloc&) {
    run.ending = Ending::BadAlloc;
  } catch (const ZOTPlatformError& e) {
    run.message = e.what();
    const bool outOfMemory = run.message.find("out of memory") != std::string::npos;
    run.ending = outOfMemory ? Ending::OutOfMemory : Ending::OtherError;
  }
  run.failed = failing::Disarm() >= k;
  return run;
}

class ExportAllocationSweepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuildPlant(assembly_);
    product_ = assembly_.RootProduct();
    I::Reset();
    host::ResetCallCounts();
    SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(product_));
    ASSERT_NE(sequence, nullptr);
    nodes_ = I::ProdCount();
    baseline_ = ShapeOf(DecodeValid(*sequence), nodes_);
  }
  void TearDown() override { I::Reset(); }

  host::Assembly assembly_;
  ZOTIProduct_var product_;
  int nodes_ = 0;
  ExportShape baseline_;
};

TEST_F(ExportAllocationSweepTest, EveryFailedAllocationReachesTheCallerWithNothingLeftBehind) {
  std::vector<std::string> problems;
  std::uint64_t badAllocs = 0, outOfMemory = 0;
  std::uint64_t k = 1;
  // Bounded, so that an export that never stops allocating fails instead of hanging.
  constexpr std::uint64_t kMostAllocations = 1000000;
  for (; k <= kMostAllocations; ++k) {
    I::Reset();
    const LibrarySnapshot before = LibrarySnapshot::Take();
    FailedRun run = ExportFailingAt(product_, k);
    const std::string where = "allocation " + std::to_string(k) + ":";
    if (!run.failed) {
      // Past the export's last allocation: it must have come out whole.
      if (!run.sequence) problems.push_back(where + " the clean export returned null");
      break;
    }
    if (run.ending == Ending::BadAlloc) ++badAllocs;
    if (run.ending == Ending::OutOfMemory) ++outOfMemory;
    if (run.ending == Ending::Completed)
      problems.push_back(where + (run.sequence ? " the export succeeded" : " the export was null"));
    if (run.ending == Ending::OtherError) problems.push_back(where + " raised " + run.message);
    if (I::ProdIdsSize() != I::ProdCount())
      problems.push_back(where + " _ProdIds is not paired with _ProdCount");
    run.sequence.reset();
    if (host::Live() != before.Expected()) problems.push_back(where + " live objects left behind");

    SequencePtr next(ProdNavV4::ComputeSequenceForV4(product_));
    if (!next || !(ShapeOf(DecodeValid(*next), nodes_) == baseline_))
      problems.push_back(where + " the next export differs");
  }
  std::printf(
      "[  sweep   ] %llu allocations failed one by one: %llu raised std::bad_alloc, %llu the "
      "platform's out-of-memory error\n",
      static_cast<unsigned long long>(k - 1), static_cast<unsigned long long>(badAllocs),
      static_cast<unsigned long long>(outOfMemory));
  EXPECT_LT(k, kMostAllocations) << "the export did not stop allocating";
  EXPECT_GT(k, 1u) << "the export allocated nothing through operator new";
  EXPECT_TRUE(problems.empty()) << problems.size() << " faulty runs, first: " << problems.front();
}

}  // namespace
}  // namespace zot::test
