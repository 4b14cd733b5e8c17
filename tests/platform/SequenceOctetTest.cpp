// Length and capacity rules, storage growth and zeroed bytes of _SEQUENCE_octet.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "ZOTPlatformError.h"
#include "ZOTSequenceOctet.h"
#include "host/Instrumentation.h"

using zot::host::Call;

namespace {

// Each test doubles as a leak check: the live counts are noted before the body and compared after
// it, so every sequence a test makes must be gone by the time the body ends.
class SequenceOctetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zot::host::ResetCallCounts();
    zot::host::ResetSequenceStats();
    before_ = zot::host::Live();
  }
  void TearDown() override {
    zot::host::ClearFaults();
    EXPECT_EQ(zot::host::Live(), before_);
  }
  zot::host::LiveCounts before_;
};

TEST_F(SequenceOctetTest, MaxIsExactlyWhatWasAskedAndContentsStay) {
  _SEQUENCE_octet s(5);
  EXPECT_EQ(s.max(), 5u);
  EXPECT_EQ(s.length(), 0u);
  s.length(3);
  s[0] = 7;
  s[2] = 9;
  // The values shrink to the length, grow by one, grow far and shrink twice. 3 is the smallest max
  // allowed here, because max may not fall below length.
  for (std::size_t n : {3u, 4u, 100u, 6u, 3u}) {
    SCOPED_TRACE(n);
    s.max(n);
    EXPECT_EQ(s.max(), n);
    EXPECT_EQ(s.length(), 3u);
    EXPECT_EQ(s[0], 7);
    EXPECT_EQ(s[2], 9);
  }
}

TEST_F(SequenceOctetTest, RuleBreakingRequestsRaiseAndChangeNothing) {
  _SEQUENCE_octet s(4);
  s.length(2);
  // All cases run against the same sequence of length 2 and max 4, which works only because a
  // refused request changes nothing. Index 2 lies within max but not within length, so access is
  // bounded by length. The largest size is tried because adding anything to it wraps round to a
  // small number.
  struct Case {
    const char* what;
    std::function<void()> call;
  } cases[] = {
      {"max below length", [&] { s.max(1); }},
      {"length above max", [&] { s.length(5); }},
      {"max above the limit", [&] { s.max(_SEQUENCE_octet::kMaxLength + 1); }},
      {"max at the largest size", [&] { s.max(static_cast<std::size_t>(-1)); }},
      {"index at length", [&] { (void)s[2]; }},
      {"index far out", [&] { (void)s[static_cast<std::size_t>(-1)]; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(c.call(), ZOTPlatformError);
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(s.max(), 4u);
  }
  EXPECT_THROW(_SEQUENCE_octet(_SEQUENCE_octet::kMaxLength + 1), ZOTPlatformError);
  // A length of 3 with no bytes to copy from is refused.
  EXPECT_THROW(_SEQUENCE_octet(3, nullptr), ZOTPlatformError);
}

TEST_F(SequenceOctetTest, FromBytesHoldsACopy) {
  unsigned char bytes[3] = {1, 2, 3};
  _SEQUENCE_octet s(3, bytes);
  bytes[0] = 99;
  EXPECT_EQ(s.length(), 3u);
  EXPECT_EQ(s.max(), 3u);
  EXPECT_EQ(s[0], 1);
  EXPECT_EQ(s[2], 3);
}

TEST_F(SequenceOctetTest, BytesNotWrittenReadZeroAfterShrinkAndGrowth) {
  _SEQUENCE_octet s(8);
  s.length(8);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(s[i], 0) << i;
  // Fills all eight bytes so that old contents would show. After length(2) only bytes 0 and 1
  // count as written; bytes 2 to 7 must read zero again once the length grows back over them, as
  // must the new bytes 8 to 63.
  std::memset(s.data(), 0xab, 8);
  s.length(2);
  s.max(64);  // moves the storage
  s.length(64);
  EXPECT_EQ(s[1], 0xab);
  for (std::size_t i = 2; i < 64; ++i) EXPECT_EQ(s[i], 0) << i;
}

// The library's growth pattern: raise max by one field, set length to max, write.
TEST_F(SequenceOctetTest, FieldByFieldGrowthDoesNotCopyTheBufferEachTime) {
  constexpr std::size_t kFields = 1000000;
  _SEQUENCE_octet s;
  for (std::size_t i = 0; i < kFields; ++i) {
    s.max(s.max() + 4);
    s.length(s.max());
    // On a little-endian host these are the low four bytes of i, which suffice for values below
    // 1000000.
    std::memcpy(s.data() + s.length() - 4, &i, 4);
  }
  EXPECT_EQ(s.max(), 4 * kFields);
  EXPECT_EQ(s.length(), 4 * kFields);
  std::uint32_t last = 0;
  std::memcpy(&last, s.data() + s.length() - 4, 4);
  EXPECT_EQ(last, kFields - 1);
  const auto stats = zot::host::Sequences();
  // Growing to 4000000 bytes in steps of 4 stays within 64 allocations only if storage grows by a
  // factor. Doubling from 4 bytes takes 21 allocations and moves about 4.2 million bytes, under
  // the limit of 8 million; copying at every step would move about 2 * 10^12.
  EXPECT_LE(stats.allocations, 64u);
  EXPECT_LE(stats.bytesMoved, 2 * 4 * kFields);
  EXPECT_EQ(zot::host::CallCount(Call::SequenceAllocate), stats.allocations);
}

TEST_F(SequenceOctetTest, CopyAndAssignmentCarryLengthAndMax) {
  _SEQUENCE_octet a(10);
  a.length(2);
  a[0] = 5;
  a[1] = 6;
  _SEQUENCE_octet copy(a);
  _SEQUENCE_octet big(100);
  big.length(50);
  _SEQUENCE_octet small;
  // Assignment takes over max as well as length: big drops from 100 to 10 and small rises from 0
  // to 10.
  big = a;
  small = a;
  for (const _SEQUENCE_octet* s : {&copy, &big, &small}) {
    EXPECT_EQ(s->length(), 2u);
    EXPECT_EQ(s->max(), 10u);
    EXPECT_EQ((*s)[1], 6);
  }
  copy[0] = 1;
  EXPECT_EQ(a[0], 5) << "copies do not share storage";
  // Self-assignment through a reference must keep the bytes.
  _SEQUENCE_octet& alias = a;
  a = alias;
  EXPECT_EQ(a[1], 6);
}

TEST_F(SequenceOctetTest, GrowthIsACountedCallAndAFailedOneKeepsTheSequence) {
  _SEQUENCE_octet s(2);
  s.length(2);
  s[1] = 4;
  s.max(2);  // no new storage: not counted
  EXPECT_EQ(zot::host::CallCount(Call::SequenceAllocate), 1u);
  // Positions are absolute, so the next counted call is the total plus one. The constructor made
  // one allocation, which puts the fault on call 2, the storage that max(3) needs.
  zot::host::InjectFaultAt(zot::host::TotalCalls() + 1, zot::host::FaultKind::Throw);
  EXPECT_THROW(s.max(3), ZOTPlatformError);
  EXPECT_EQ(s.max(), 2u);
  EXPECT_EQ(s[1], 4);
  // The plan was used up by the failure, so the same request now succeeds.
  s.max(3);
  EXPECT_EQ(s.max(), 3u);
}

TEST_F(SequenceOctetTest, ObserverSeesTheBytesAtDestruction) {
  std::vector<unsigned char> seen;
  // The observer holds seen by reference and TearDown does not remove it, so the test has to unset
  // it itself before seen goes away.
  zot::host::SetSequenceDestructionObserver(
      [&](const unsigned char* bytes, std::size_t length) { seen.assign(bytes, bytes + length); });
  {
    const unsigned char bytes[3] = {4, 5, 6};
    _SEQUENCE_octet s(3, bytes);
    s.max(10);
    s.length(2);
  }
  zot::host::SetSequenceDestructionObserver(nullptr);
  // The observer gets length bytes, not max bytes, and gets them from the storage as it is after
  // max(10).
  EXPECT_EQ(seen, (std::vector<unsigned char>{4, 5}));
  { _SEQUENCE_octet quiet(3); }
  // If the destruction of quiet were still reported, its length of 0 would have emptied seen.
  EXPECT_EQ(seen.size(), 2u);
}

}  // namespace
