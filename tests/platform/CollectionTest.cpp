// Pointer collections, lists and strings.
#include <gtest/gtest.h>

#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTListValZOTUnicodeString.h"
#include "ZOTPlatformError.h"
#include "ZOTRawCollPV.h"
#include "ZOTUnicodeString.h"
#include "host/Instrumentation.h"

namespace {

// Only the addresses matter: they serve as distinct pointers to store and look up.
int a, b, c;

TEST(RawCollPVTest, PositionsAreOneBasedInAppendingOrder) {
  ZOTRawCollPV coll;
  EXPECT_EQ(coll.Append(&a), 1);
  // Null is an ordinary element here: it takes position 2 and counts towards the size.
  EXPECT_EQ(coll.Append(nullptr), 2);
  EXPECT_EQ(coll.Append(&b), 3);
  EXPECT_EQ(coll.Size(), 3);
  EXPECT_EQ(coll[1], &a);
  EXPECT_EQ(coll[2], nullptr);
  coll[2] = &c;
  EXPECT_EQ(static_cast<const ZOTRawCollPV&>(coll)[2], &c);
  // With three elements the valid positions are 1 to 3, so these are the values just outside both
  // ends and a negative one.
  for (int bad : {0, -1, 4}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(coll[bad], ZOTPlatformError);
  }
}

TEST(RawCollPVTest, LocateFromAPositionAndRemoveValue) {
  ZOTRawCollPV coll;
  // The casts give the braced list a single element type, void*. The first pointer is stored twice
  // so that searching from a later position can find a different match.
  for (void* p : {static_cast<void*>(&a), static_cast<void*>(&b), static_cast<void*>(&a)}) {
    coll.Append(p);
  }
  struct Case {
    void* p;
    int from;
    // The search starts at from and includes it: in a, b, a the pointer a is found at 1 from
    // position 1 but at 3 from position 2. Starting past the end gives 0 for not found, and
    // starting at 0 behaves like starting at 1.
    int expected;
  } cases[] = {{&a, 1, 1}, {&a, 2, 3}, {&a, 4, 0}, {&b, 3, 0}, {&c, 1, 0}, {&a, 0, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "from " << k.from << " expecting " << k.expected);
    EXPECT_EQ(coll.Locate(k.p, k.from), k.expected);
  }
  EXPECT_EQ(coll.RemoveValue(&c), 0);
  // Returns the position it removed and takes out only the first match; the second a moves from
  // position 3 to 2.
  EXPECT_EQ(coll.RemoveValue(&a), 1);
  ASSERT_EQ(coll.Size(), 2);
  EXPECT_EQ(coll[1], &b) << "later elements move up";
  EXPECT_EQ(coll[2], &a);
}

TEST(RawCollPVTest, AppendIsACountedCallThatCanFail) {
  zot::host::ResetCallCounts();
  ZOTRawCollPV coll;
  // The second counted call fails. The refused append still counts as a call but stores nothing,
  // so the count is 2 and the size stays 1.
  zot::host::InjectFaultAt(2, zot::host::FaultKind::Throw);
  coll.Append(&a);
  EXPECT_THROW(coll.Append(&b), ZOTPlatformError);
  EXPECT_EQ(coll.Size(), 1);
  EXPECT_EQ(zot::host::CallCount(zot::host::Call::CollectionAppend), 2u);
}

TEST(ListTest, ListsAreOneBasedAndCounted) {
  const auto before = zot::host::Live();
  {
    ZOTListValZOTUnicodeString names;
    names.Append("x");
    names.Append(ZOTUnicodeString("y"));
    EXPECT_STREQ(names[2].ConvertToChar(), "y");
    EXPECT_THROW(names[0], ZOTPlatformError);
    EXPECT_THROW(names[3], ZOTPlatformError);

    ZOTListValZOTBaseUnknown_var items;
    ZOTBaseUnknown_var c;
    // Attach takes over the reference the new component starts with. Adding another one here would
    // leak the component and fail the live count check at the end.
    c.Attach(new ZOTBaseUnknown);
    items.Append(c);
    items.Append(nullptr);
    EXPECT_EQ(items[1], c);
    EXPECT_EQ(items[2], nullptr);
    EXPECT_THROW(items[3], ZOTPlatformError);
    // Both lists are alive at this point, which accounts for the 2.
    EXPECT_EQ(zot::host::Live().lists, before.lists + 2);
  }
  EXPECT_EQ(zot::host::Live(), before);
}

// The result is the reverse of strcmp: 0 means different. A null pointer makes a string equal to
// the empty one.
TEST(UnicodeStringTest, CompareIsNonZeroOnlyWhenEqual) {
  struct Case {
    const char* x;
    const char* y;
    bool equal;
  } cases[] = {{"abc", "abc", true}, {"abc", "abd", false}, {"", "", true},
               {"abc", "ab", false}, {nullptr, "", true},   {"\xc3\xa9", "\xc3\xa9", true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << (k.x ? k.x : "(null)") << " / " << k.y);
    EXPECT_EQ(ZOTUnicodeString(k.x).Compare(ZOTUnicodeString(k.y)) != 0, k.equal);
  }
}

TEST(UnicodeStringTest, ConversionsAreZeroTerminatedAndAppendJoins) {
  ZOTUnicodeString s("doc");
  s.Append("-").Append(ZOTUnicodeString("1"));
  s += ZOTUnicodeString("\xc3\xa9");
  EXPECT_STREQ(s.ConvertToChar(), "doc-1\xc3\xa9");
  EXPECT_STREQ(s.CastToCharPtr(), "doc-1\xc3\xa9");
  // Counts bytes, not characters: five for doc-1 and two for the accented letter in UTF-8.
  EXPECT_EQ(s.ByteLength(), 7u);
  // The cast selects the const char* overload; appending null leaves the string unchanged.
  s.Append(static_cast<const char*>(nullptr));
  EXPECT_EQ(s.ByteLength(), 7u);
}

}  // namespace
