// zotprs under an allocator that fails: the global operator new of this binary (and so
// of every library in the process: the export library, the platform, tinygltf) fails
// at the N-th allocation of one run of the tool, for N swept over the run, once per
// output format. Every run ends cleanly: success, exit status 2 with a message (the
// tool's "out of memory", or a reader's error), or a failed export (status 1) where
// the platform raised its out-of-memory error;
// the --output file as it was and no temporary file left beside it. A failure inside a destructor
// or a noexcept function would end the process instead, and the sweep with it.
#include <dlfcn.h>
#include <execinfo.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "FailingAllocator.h"
#include "TestData.h"
#include "Zotprs.h"
#include "ZotprsFixture.h"

namespace {

// True when the allocation being made comes from tinygltf, other than to grow a
// string stream it writes to. tinygltf parses and writes through its own copy of
// nlohmann/json, whose destructors allocate (JsonRelease.h): failing one of its
// allocations may end any process, which is tinygltf's fault, not the tool's. A
// string stream swallows a failed growth into its state, which the glTF writer
// checks, so those allocations fail like any other. Reads only the stack.
bool InsideTinygltf() {
  void* frames[128];
  const int count = ::backtrace(frames, 128);
  for (int i = 0; i < count; ++i) {
    Dl_info info{};
    if (::dladdr(frames[i], &info) == 0) continue;
    if (info.dli_sname != nullptr && std::strstr(info.dli_sname, "basic_stringbuf") != nullptr) {
      return false;
    }
    if (info.dli_fname != nullptr && std::strstr(info.dli_fname, "libtinygltf") != nullptr) {
      return true;
    }
  }
  return false;
}

}  // namespace

namespace zot::tool {
namespace {

using ::testing::AnyOf;
using ::testing::HasSubstr;
namespace fs = std::filesystem;

constexpr char kUntouched[] = "what was there before\n";

// The most runs swept per format: points spread evenly over the run's allocations,
// the first and the last included, so that the sweep stays within seconds.
// ZOT_ALLOCATION_SWEEP_POINTS=N sweeps N instead (a large N: every allocation).
long MostPoints() {
  const char* points = std::getenv("ZOT_ALLOCATION_SWEEP_POINTS");
  return points != nullptr && std::atol(points) > 0 ? std::atol(points) : 120;
}

struct Outcome {
  int status = -1;
  std::string err;
};

// Runs zotprs in this process, counting its allocations and failing the failAt-th.
Outcome Counted(const std::vector<std::string>& args, long failAt, long& count) {
  std::istringstream in;
  std::ostringstream out;
  std::ostringstream err;
  Outcome run;
  test::failing::state.passOver = InsideTinygltf;
  test::failing::Arm(static_cast<std::uint64_t>(failAt));
  run.status = RunZotprs(args, CommandStreams{in, out, err});
  count = static_cast<long>(test::failing::Disarm());
  run.err = err.str();
  return run;
}

class ToolAllocationSweepTest : public testing::ZotprsTest {
 protected:
  // Sweeps the run of `args` with --format `format` and --output.
  void Sweep(std::vector<std::string> args, const std::string& format) {
    SCOPED_TRACE(format);
    const fs::path folder = dir_ / format;
    fs::create_directories(folder);
    const fs::path target = folder / ("export." + format);
    args.insert(args.end(), {"--format", format, "--output", target.string()});

    long total = 0;
    ASSERT_EQ(Counted(args, 0, total).status, kExitOk);  // also makes the statics
    ASSERT_EQ(Counted(args, 0, total).status, kExitOk);
    ASSERT_GT(total, 0);
    const long stride = std::max(1L, total / MostPoints());
    for (long n = 1; n <= total; n = n == total ? total + 1 : std::min(total, n + stride)) {
      SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total));
      testing::WriteFile(target, kUntouched);
      long count = 0;
      const Outcome run = Counted(args, n, count);
      if (run.status == kExitOk) continue;
      if (run.status == kExitFailed) {
        // Inside the export the platform's own calls turn a failed allocation into its
        // error, which passes through the library as every platform error does (or
        // the library returns no sequence): a failed export.
        EXPECT_THAT(run.err,
                    AnyOf(HasSubstr("the platform raised an error during the export: out of "
                                    "memory"),
                          HasSubstr("the export returned no sequence")));
      } else {
        // "out of memory" from the tool, or the error of the reader that failed (a
        // JSON parser under a failed allocation may say the text ends early).
        EXPECT_EQ(run.status, kExitUsage) << run.err;
        EXPECT_THAT(run.err, ::testing::StartsWith("zotprs"));
      }
      EXPECT_EQ(testing::ReadFile(target), kUntouched);
      // Nothing but the target: the temporary beside it is gone.
      for (const auto& file : fs::directory_iterator(folder)) EXPECT_EQ(file.path(), target);
    }
    RecordProperty(format + "_allocations", static_cast<int>(total));
    RecordProperty(format + "_passed_over_in_tinygltf",
                   static_cast<int>(test::failing::state.passedOver));
    test::failing::state.passedOver = 0;
  }
};

TEST_F(ToolAllocationSweepTest, EveryFormatOfTheSampleEndsCleanly) {
  for (const char* format : {"text", "json", "dot", "raw", "gltf", "glb", "svg"}) {
    Sweep({"export"}, format);
  }
}

// The drawings of a file with a mesh: tinygltf reads it and writes the scene.
TEST_F(ToolAllocationSweepTest, DrawingsOfAGltfFileEndCleanly) {
  const fs::path box = testdata::Path("glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf");
  ZOT_SKIP_WITHOUT(box);
  for (const char* format : {"gltf", "glb", "svg"}) Sweep({"export", box.string()}, format);
}

}  // namespace
}  // namespace zot::tool
