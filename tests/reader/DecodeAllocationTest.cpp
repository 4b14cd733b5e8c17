// Decoding or indexing hostile counts must not allocate by what the counts claim. This binary
// replaces the global allocation functions to record the largest single request.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "ExportBytes.h"
#include "ExportDecoder.h"
#include "ExportIndex.h"
#include "ExportValidator.h"

namespace {
// Holds the largest single request, not a sum. The test sets it to zero just before each stretch
// it measures.
std::size_t g_largest_request = 0;

// A size of zero is raised to one because malloc(0) may return null, while operator new has to
// return a usable pointer or throw.
void* Allocate(std::size_t size) {
  if (size > g_largest_request) g_largest_request = size;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace

// Memory from these comes from malloc, so the delete forms below must be replaced along with them
// and hand it to free. The replacement holds for the whole binary, the test framework included.
void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zot::reader {
namespace {

using testing::ExportBytes;

struct HostileCase {
  const char* name;
  ExportBytes bytes;
};

TEST(DecodeAllocationTest, HugeCountsAllocateInProportionToTheInput) {
  const std::int32_t kHuge = 0x7fffffff;
  ExportBytes empty_record_table;
  // One node with an empty item: a valid node table of 8 bytes, after which the entry count
  // follows at once.
  empty_record_table.Int32(1).Int32(0);
  // Each input is at most 28 bytes long and ends at or soon after the false count, so decoding has
  // to fail for lack of bytes. A length of -1 would be 4294967295 if it were read as unsigned.
  const HostileCase kCases[] = {
      {"huge node count", ExportBytes().Int32(kHuge).Int32(0).Int32(0)},
      {"huge item length", ExportBytes().Int32(1).Int32(kHuge)},
      {"item length -1 (4 GiB unsigned)", ExportBytes().Int32(1).Int32(-1)},
      {"huge record identifier length", ExportBytes().Int32(1).Int32(8).Int32(kHuge).Int32(0)},
      {"huge storage-name length",
       ExportBytes().Int32(1).Int32(16).Int32(0).Int32(4).Int32(0).Int32(kHuge)},
      {"huge entry count", ExportBytes(empty_record_table).Int32(kHuge).Int32(1).Int32(1)},
      {"huge number count", ExportBytes(empty_record_table).Int32(1).Int32(kHuge).Int32(1)},
      {"huge entry identifier length",
       ExportBytes(empty_record_table).Int32(1).Int32(0).Text("PART").Int32(kHuge)},
      {"huge child count", ExportBytes(empty_record_table).Int32(0).Int32(1).Int32(kHuge).Int32(1)},
      {"huge instance count",
       ExportBytes(empty_record_table).Int32(0).Int32(1).Int32(1).Int32(1).Int32(kHuge)},
  };
  for (const HostileCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // The case is const and bytes() is not, hence the copy.
    std::vector<unsigned char> bytes = ExportBytes(c.bytes).bytes();
    DecodedExport decoded;
    // Reset only after the input is built, so that the test's own buffers are not measured.
    g_largest_request = 0;
    ReadStatus status = DecodeExport(bytes.data(), bytes.size(), &decoded);
    // Runs on the partly decoded result, so validation is held to the same limit.
    ValidateExport(decoded);
    // Read before the checks below, whose messages could allocate memory themselves.
    std::size_t largest = g_largest_request;
    EXPECT_FALSE(status.ok());
    // Reserving room for 2147483647 elements, or for that many bytes, would exceed this limit by
    // far.
    EXPECT_LT(largest, 4096u);

    g_largest_request = 0;
    ExportIndex index;
    EXPECT_FALSE(ExportIndex::Build(bytes.data(), bytes.size(), &index).ok());
    EXPECT_LT(g_largest_request, 4096u) << "the index";
  }
}

}  // namespace
}  // namespace zot::reader
