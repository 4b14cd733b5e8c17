// The node identifier record: its layout at the edge sizes, the time stamp, and the
// nodes that get no record.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProdNavV4Inspector.h"
#include "TreeTestSupport.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Assembly;
using host::Call;
using host::Instance;
using I = ProdNavV4Inspector;

// The record is three fields in a row, each led by a four-byte length stored low byte first:
// identifier, time stamp, storage name. Here that gives 4 + 3, 4 + 4 and 4 + 5 bytes, 24 in all.
TEST(NodeIdRecordTest, ThreeIdentifierBytesAndAFiveCharacterNameMakeTwentyFourBytes) {
  Assembly assembly;
  // Four different bytes in the component show the byte order; with no position set, the time
  // stamp is the component alone.
  assembly.Root("R").Representation(kPart).Identifier("abc").Document("names").Component(
      0x01020304);
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  const _SEQUENCE_octet* record = I::Id(tree.get());
  ASSERT_NE(record, nullptr);

  const std::vector<unsigned char> expected = {
      3, 0, 0, 0, 'a',  'b',  'c',               // identifier length and bytes
      4, 0, 0, 0, 0x04, 0x03, 0x02, 0x01,        // time-stamp length and time stamp
      5, 0, 0, 0, 'n',  'a',  'm',  'e',  's'};  // storage-name length and name
  EXPECT_EQ(Bytes(*record), expected);
  EXPECT_EQ(record->max(), record->length());
}

TEST(NodeIdRecordTest, FieldsFollowTheLengthsAtTheEdgeSizes) {
  struct Case {
    const char* name;
    std::string identifier;
    std::string storageName;
  };
  const Case cases[] = {
      {"no identifier bytes", "", "doc"},
      {"empty storage name", "abc", ""},
      {"both empty", "", ""},
      {"identifier with a zero byte", std::string("a\0b", 3), "doc"},
      {"multi-byte storage name", "id", "d\xC3\xA9j\xC3\xA0"},  // "déjà": 6 bytes
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Assembly assembly;
    // No component is set, so the position alone makes the time stamp 77 in each case.
    assembly.Root("R")
        .Representation(kPart)
        .Identifier(row.identifier)
        .Document(row.storageName)
        .Position(77);
    Tree tree = Create(assembly.RootProduct());
    ASSERT_NE(tree, nullptr);
    const _SEQUENCE_octet* record = I::Id(tree.get());
    ASSERT_NE(record, nullptr);

    const std::size_t n = row.identifier.size();
    const std::size_t m = row.storageName.size();
    // The fixed part is three lengths and the stamp, 16 bytes. For the multi-byte name n is 2 and
    // m is 6, so the record has 24 bytes, with the stamp at offset 10 and the name at 18. A wrong
    // length must stop the test here, since the reads below use offsets derived from n and m.
    ASSERT_EQ(record->length(), 16 + n + m);
    EXPECT_EQ(record->max(), record->length());
    EXPECT_EQ(Int32At(*record, 0), static_cast<std::int32_t>(n));
    EXPECT_EQ(TextAt(*record, 4, n), row.identifier);
    EXPECT_EQ(Int32At(*record, 4 + n), 4);
    EXPECT_EQ(Int32At(*record, 8 + n), 77);
    EXPECT_EQ(Int32At(*record, 12 + n), static_cast<std::int32_t>(m));
    EXPECT_EQ(TextAt(*record, 16 + n, m), row.storageName);
  }
}

TEST(NodeIdRecordTest, NodeWithoutPersistenceKeepsItsNumberAndANullPosition) {
  struct Case {
    const char* name;
    std::function<void(Instance&)> configure;
  };
  const Case cases[] = {
      {"no linkable object", [](Instance& x) { x.Without(host::Interface::LinkableObject); }},
      {"no persistent object", [](Instance& x) { x.NoPersistentObject(); }},
      {"no owning document", [](Instance& x) { x.NoDocument(); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Assembly assembly;
    Instance& r = assembly.Root("R");
    Instance& x = r.Child("X").Representation(kPart);
    row.configure(x);
    r.Child("B").Representation(kPart);
    // Read anew for each case, because the numbers given to earlier trees stay used up.
    const int base = I::ProdCount();

    Tree tree = Create(assembly.RootProduct());
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(I::ChildCount(tree.get()), 2);
    ProdNavV4* xNode = I::Child(tree.get(), 1);
    EXPECT_EQ(I::Number(xNode), base + 1);
    EXPECT_EQ(I::Id(xNode), nullptr);
    // The table takes a null entry for X, so entry k still belongs to node number k; leaving it
    // out would put B's record under X's number.
    EXPECT_EQ(I::ProdId(base + 1), nullptr);
    // The next node keeps its pairing.
    ProdNavV4* bNode = I::Child(tree.get(), 2);
    EXPECT_EQ(I::Number(bNode), base + 2);
    EXPECT_EQ(I::ProdId(base + 2), I::Id(bNode));
    EXPECT_NE(I::Id(bNode), nullptr);
    EXPECT_EQ(I::ProdIdsSize(), I::ProdCount());
  }
}

// An absent attribute counts as zero and the sum is taken modulo 2^32: 0x7fffffff twice gives
// 0xfffffffe, and -1 plus 1 gives 0. Without attribute access both values are ignored, so 5 and 7
// give 0 rather than 12.
TEST(NodeIdRecordTest, TimeStampIsTheWrappingSumOfComponentAndPosition) {
  struct Case {
    const char* name;
    std::function<void(Instance&)> configure;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"both absent", [](Instance&) {}, 0},
      {"position only", [](Instance& x) { x.Position(7); }, 7},
      {"component only", [](Instance& x) { x.Component(7); }, 7},
      {"both", [](Instance& x) { x.Component(5).Position(7); }, 12},
      {"-1 and 1 wrap to 0", [](Instance& x) { x.Component(-1).Position(1); }, 0},
      {"sum above the signed range",
       [](Instance& x) { x.Component(0x7fffffff).Position(0x7fffffff); }, 0xfffffffeu},
      {"negative component", [](Instance& x) { x.Component(-3); }, 0xfffffffdu},
      {"no attribute access",
       [](Instance& x) { x.Component(5).Position(7).Without(host::Interface::SpecAttrAccess); }, 0},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    Assembly assembly;
    Instance& r = assembly.Root("R").Representation(kPart).Identifier("abc");
    row.configure(r);
    Tree tree = Create(assembly.RootProduct());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(I::Id(tree.get()), nullptr);
    // The three identifier bytes put the stamp at 4 + 3 + 4 = 11. The field is read as signed, so
    // the cast lets sums above the signed range be compared.
    EXPECT_EQ(static_cast<std::uint32_t>(Int32At(*I::Id(tree.get()), 11)), row.expected);
    EXPECT_EQ(I::GetTimeStamp(tree.get()), row.expected);
  }
}

TEST(NodeIdRecordTest, TimeStampDoesNotAskForTheBagWithoutAttributeAccess) {
  Assembly assembly;
  assembly.Root("R").Representation(kPart).Position(7).Without(host::Interface::SpecAttrAccess);
  // Cleared after the assembly is set up, so the counts cover only the building of the tree.
  host::ResetCallCounts();
  Tree tree = Create(assembly.RootProduct());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(host::CallCount(Call::GetBagRepFeature), 0u);
  EXPECT_EQ(host::CallCount(Call::FindAttributeKey), 0u);
}

}  // namespace
}  // namespace zot::test
