// ProdNavV4::ComputeSequenceForV4 and ProdNavV4::TestSequence over the in-memory
// host: the worked example byte by byte, the failure results, null node records,
// and errors that pass through without leaking.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "ProdNavV4.h"
#include "SequenceTestSupport.h"
#include "ZOTMathTransformation.h"
#include "ZOTPlatformError.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using Inspector = ProdNavV4Inspector;

// Bytes that the node table items 1 to count take: a length and the record each.
std::size_t ItemBytes(int count) {
  std::size_t size = 0;
  for (int k = 1; k <= count; ++k) {
    const _SEQUENCE_octet* record = Inspector::ProdId(k);
    size += 4 + (record ? record->length() : 0);
  }
  return size;
}

// Product R: A (shown) with C (representation), H (hidden) with D (representation),
// and B (representation). Identifier and storage-name sizes give node records of 40
// (C), 44 (A), 40 (B) and 48 (R) bytes.
struct ExampleAssembly {
  host::Assembly assembly;
  const ZOTMathTransformation pa = host::Rotation(0, 0, 1, 0.5) * host::Translation(10, 0, 0);
  const ZOTMathTransformation pb = host::Translation(-4, 0.5, 2);
  const ZOTMathTransformation pc = host::Translation(1, 2, 3) * host::Rotation(1, 1, 0, 0.3);
  const std::string idC = "doc-C-012345";  // 12 bytes
  const std::string idB = "doc-B-01";      // 8 bytes

  ExampleAssembly() {
    auto& r = assembly.Root("R").Identifier("R-identifier-16b").Document("assembly.CATProd");
    auto& a = r.Child("A").Identifier("A-ident-12by").Placement(pa);
    a.Child("C").Identifier("C-ident8").Placement(pc).Representation({{"ZOTPart", idC}});
    r.Child("H").Hidden().Child("D").Representation({{"ZOTPart", "hidden"}});
    r.Child("B").Identifier("B-ident8").Placement(pb).Representation({{"ZOTPart", idB}});
  }

  ZOTIProduct_var Root() { return assembly.RootProduct(); }

  // The bytes of an export in which C, A, B and R took base + 1 to base + 4.
  ByteImage Expected(int base, bool activeInTree) const {
    ByteImage image = NodeTableImage();
    image.Int32(2)
        .Image(EntryImage({base + 1, base + 2, base + 4}, "PART", idC, pa * pc))
        .Image(EntryImage({base + 3, base + 4}, "PART", idB, pb));
    if (activeInTree) image.Int32(base + 3).Int32(0);
    return image;
  }
};

TEST(ExportSequenceTest, WorkedExampleFirstAndSecondExport) {
  ExampleAssembly example;
  example.assembly.SetActive(std::vector<std::string>{"R", "B"});
  ZOTIProduct_var root = example.Root();

  const int base = Inspector::ProdCount();
  const std::size_t earlier = ItemBytes(base);  // 0 in a fresh process
  SequencePtr first(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(Inspector::ProdCount(), base + 4);
  const std::size_t record_sizes[] = {40, 44, 40, 48};
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(Inspector::ProdId(base + 1 + i), nullptr);
    EXPECT_EQ(Inspector::ProdId(base + 1 + i)->length(), record_sizes[i]);
  }
  EXPECT_EQ(BytesOf(*first), example.Expected(base, true).bytes());
  EXPECT_EQ(first->length(), 460 + earlier);
  EXPECT_EQ(Int32At(*first, 0), base + 4);
  EXPECT_EQ(Int32At(*first, 192 + earlier), 2);
  EXPECT_EQ(Int32At(*first, 452 + earlier), base + 3);
  ExpectTight(*first);

  // The second export numbers C, A, B, R after the first's and carries all 8 records.
  SequencePtr second(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(BytesOf(*second), example.Expected(base + 4, true).bytes());
  EXPECT_EQ(second->length(), 648 + earlier);
  EXPECT_EQ(Int32At(*second, 0), base + 8);
  EXPECT_EQ(Int32At(*second, 380 + earlier), 2);
  ExpectTight(*second);
  // The first export's records are unchanged at the start of the second's table.
  EXPECT_TRUE(std::equal(first->data() + 4, first->data() + 192 + earlier, second->data() + 4));
}

TEST(ExportSequenceTest, ActiveProductOutsideTheTreeEndsAfterTheLastEntry) {
  ExampleAssembly example;
  example.assembly.SetActive(std::vector<std::string>{"R", "H"});  // hidden: no node holds it
  ZOTIProduct_var root = example.Root();

  const int base = Inspector::ProdCount();
  const std::size_t earlier = ItemBytes(base);
  SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(sequence, nullptr);
  EXPECT_EQ(BytesOf(*sequence), example.Expected(base, false).bytes());
  EXPECT_EQ(sequence->length(), 452 + earlier);
  ExpectTight(*sequence);
}

TEST(ExportSequenceTest, RootWithItsOwnRepresentationAndNoChild) {
  host::Assembly assembly;
  assembly.Root("Solo").Placement(host::Translation(5, 5, 5)).Representation({{"model", "s.m"}});
  assembly.ClearEditor();
  ZOTIProduct_var root = assembly.RootProduct();

  const int base = Inspector::ProdCount();
  SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(Inspector::ProdCount(), base + 1);
  // One entry with the root's number only, placed by the identity in its own frame.
  ByteImage expected = NodeTableImage();
  expected.Int32(1)
      .Image(EntryImage({base + 1}, "FILE", "s.m", ZOTMathTransformation()))
      .Int32(base + 1)
      .Int32(0);
  EXPECT_EQ(BytesOf(*sequence), expected.bytes());
  ExpectTight(*sequence);
}

// levels of width children below parent, every node placed by a rotation and a
// translation (so that the order of composition shows) and holding a representation.
void AddBalancedLevels(host::Instance& parent, const std::string& name, int levels, int width = 2) {
  for (int i = 0; i < width && levels > 0; ++i) {
    // A letter per child where there are few: "Ra", "Rab".
    const std::string child =
        width <= 26 ? name + static_cast<char>('a' + i) : name + "-" + std::to_string(i);
    const double turn = 0.1 * static_cast<double>(child.size() + static_cast<std::size_t>(i));
    auto& c =
        parent.Child(child)
            .Placement(host::Rotation(i % 2, 1, 1 - i % 2, turn) * host::Translation(i + 1, -2, 3))
            .Representation({{i % 2 ? "model" : "ZOTPart", "doc-" + child}});
    AddBalancedLevels(c, child, levels - 1, width);
  }
}

// Compares the export's entries of a balanced tree with the root's list of the same
// tree built to keep its lists.
void ExpectEntriesOfTheKeptRootList(int levels, int width, int expectedNodes) {
  host::Assembly assembly;
  AddBalancedLevels(assembly.Root("R").Representation({{"ZOTPart", "doc-R"}}), "R", levels, width);
  assembly.ClearEditor();
  ZOTIProduct_var root = assembly.RootProduct();

  const int base = Inspector::ProdCount();
  TreePtr kept(ProdNavV4::Create(root));
  ASSERT_NE(kept, nullptr);
  const int nodes = Inspector::ProdCount() - base;
  ASSERT_EQ(nodes, expectedNodes);
  // The export numbers the same nodes in the same order, nodes numbers later.
  namespace rec = format::rep_record;
  ZOTRawCollPV* list = Inspector::GetListOfIds(kept.get());
  ASSERT_NE(list, nullptr);
  ByteImage entries;
  entries.Int32(list->Size());
  for (int i = 1; i <= list->Size(); ++i) {
    const _SEQUENCE_octet& r = *Inspector::Record(list, i);
    const std::size_t idLength = static_cast<std::size_t>(Int32At(r, rec::kIdLengthOffset));
    const std::size_t numbersAt = rec::kIdOffset + idLength;
    entries.Int32(static_cast<std::int32_t>((r.length() - numbersAt) / 4));
    for (std::size_t at = numbersAt; at < r.length(); at += 4)
      entries.Int32(Int32At(r, at) + nodes);
    entries.Raw(r.data() + rec::kTagOffset, format::kTagSize)
        .Raw(r.data() + rec::kIdLengthOffset, 4 + idLength);
    if (r[rec::kFlagOffset] == rec::kFlagOwn) {
      entries.Placement(ZOTMathTransformation());
    } else {
      entries.Raw(r.data() + rec::kPlacementOffset, format::kPlacementSize);
    }
  }
  ASSERT_EQ(list->Size(), expectedNodes);

  SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(sequence, nullptr);
  const std::vector<unsigned char> bytes = BytesOf(*sequence);
  const std::size_t at = 4 + ItemBytes(Inspector::ProdCount());
  ASSERT_GE(bytes.size(), at + entries.bytes().size());
  EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                       bytes.begin() + static_cast<std::ptrdiff_t>(at) +
                                           static_cast<std::ptrdiff_t>(entries.bytes().size())),
            entries.bytes());
}

// The export's tree lets go of each list below the root once it is lifted; its entries
// are still those of the root's list in a tree that keeps every list. The wide tree's
// lists of depth 1 fill more than one arena of their depth, each given back once lifted.
TEST(ExportSequenceTest, EntriesAreTheRootListOfATreeThatKeepsItsLists) {
  struct Case {
    int levels;
    int width;
    int nodes;
  };
  const Case cases[] = {{3, 2, 15}, {2, 40, 1641}};
  for (const Case& row : cases) {
    SCOPED_TRACE(std::to_string(row.levels) + " levels of " + std::to_string(row.width));
    ExpectEntriesOfTheKeptRootList(row.levels, row.width, row.nodes);
  }
}

TEST(ExportSequenceTest, NullNodeRecordBecomesAnEmptyItem) {
  host::Assembly assembly;
  auto& r = assembly.Root("R");
  r.Child("A").NoPersistentObject().Representation({{"ZOTPart", "a"}});
  r.Child("B").NoDocument().Representation({{"ZOTPart", "b"}});
  r.Child("C").Representation({{"ZOTPart", "c"}});
  assembly.ClearEditor();
  ZOTIProduct_var root = assembly.RootProduct();

  const int base = Inspector::ProdCount();
  SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(sequence, nullptr);
  ASSERT_EQ(Inspector::ProdId(base + 1), nullptr);
  ASSERT_EQ(Inspector::ProdId(base + 2), nullptr);
  ASSERT_NE(Inspector::ProdId(base + 3), nullptr);

  // Items of A and B are four zero bytes each, C's item follows at once.
  const std::size_t a_item = 4 + ItemBytes(base);
  EXPECT_EQ(Int32At(*sequence, a_item), 0);
  EXPECT_EQ(Int32At(*sequence, a_item + 4), 0);
  EXPECT_EQ(static_cast<std::size_t>(Int32At(*sequence, a_item + 8)),
            Inspector::ProdId(base + 3)->length());
  const std::size_t entries = NodeTableImage().size();
  ASSERT_GE(sequence->length(), entries + 4);
  EXPECT_EQ(Int32At(*sequence, entries), 3);
  ExpectTight(*sequence);
}

TEST(ExportSequenceTest, NothingToExportGivesNullAndUsesNoNumber) {
  host::Assembly assembly;
  auto& r = assembly.Root("R");
  r.Child("Hidden").Hidden().Representation({{"ZOTPart", "h"}});
  r.Child("Plain");
  r.Child("Other").Representation({{"unknown-type", "x"}});
  ZOTIProduct_var root = assembly.RootProduct();
  ZOTIProduct_var none;

  struct Case {
    const char* name;
    ZOTIProduct_var* product;
  };
  const Case cases[] = {{"null handle", &none}, {"no node for the product", &root}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int base = Inspector::ProdCount();
    const host::LiveCounts live = host::Live();
    EXPECT_EQ(ProdNavV4::ComputeSequenceForV4(*c.product), nullptr);
    EXPECT_EQ(Inspector::ProdCount(), base);
    EXPECT_EQ(host::Live(), live);
  }
}

TEST(ExportSequenceTest, TestSequenceAnswersFalseForEverySequence) {
  ExampleAssembly example;
  ZOTIProduct_var root = example.Root();
  SequencePtr exported(ProdNavV4::ComputeSequenceForV4(root));
  ASSERT_NE(exported, nullptr);
  const std::vector<unsigned char> exported_bytes = BytesOf(*exported);
  _SEQUENCE_octet empty;

  _SEQUENCE_octet* cases[] = {nullptr, &empty, exported.get()};
  for (_SEQUENCE_octet* sequence : cases) {
    SCOPED_TRACE(sequence ? sequence->length() : 0);
    EXPECT_EQ(ProdNavV4::TestSequence(sequence), 0);
  }
  EXPECT_EQ(BytesOf(*exported), exported_bytes);
}

// What an export may leave behind: the node records it registered in _ProdIds.
class ExportLeakTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Make sure _ProdIds exists, so that only records are added later.
    ZOTIProduct_var root = example_.Root();
    SequencePtr warm_up(ProdNavV4::ComputeSequenceForV4(root));
    ASSERT_NE(warm_up, nullptr);
  }

  void Mark() {
    count_ = Inspector::ProdCount();
    live_ = host::Live();
  }
  // Live objects are as at Mark(), apart from the records of the nodes made since.
  void ExpectNothingLeaked() {
    host::LiveCounts expected = live_;
    for (int k = count_ + 1; k <= Inspector::ProdCount(); ++k)
      if (Inspector::ProdId(k)) ++expected.sequences;
    EXPECT_EQ(host::Live(), expected);
    EXPECT_EQ(Inspector::ProdIdsSize(), Inspector::ProdCount());
  }

  // Exports root once with a fault at each of its calls in turn, of either kind.
  void SweepFaults(ZOTIProduct_var& root) {
    host::ResetCallCounts();
    { SequencePtr clean(ProdNavV4::ComputeSequenceForV4(root)); }
    const std::uint64_t calls = host::TotalCalls();
    ASSERT_GT(calls, 0u);

    for (host::FaultKind kind : {host::FaultKind::Throw, host::FaultKind::Negative}) {
      for (std::uint64_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE(testing::Message() << (kind == host::FaultKind::Throw ? "throw" : "negative")
                                        << " at call " << k);
        Mark();
        host::ResetCallCounts();
        host::InjectFaultAt(k, kind);
        SequencePtr sequence;
        try {
          sequence.reset(ProdNavV4::ComputeSequenceForV4(root));
        } catch (const ZOTPlatformError&) {
        }
        host::ClearFaults();
        if (sequence) ExpectTight(*sequence);
        sequence.reset();
        ExpectNothingLeaked();
        if (HasFailure()) return;
      }
    }
  }

  ExampleAssembly example_;
  int count_ = 0;
  host::LiveCounts live_;
};

TEST_F(ExportLeakTest, NullFeatureErrorPassesOutAndReleasesEverything) {
  // The root is active; its defining product is null, so no child has a product walk
  // and the feature of the first child is null.
  example_.assembly.ClearEditor();
  example_.assembly.GetReference("R").DefiningProductNull();
  ZOTIProduct_var root = example_.Root();
  Mark();
  EXPECT_THROW(SequencePtr s(ProdNavV4::ComputeSequenceForV4(root)), ZOTPlatformError);
  EXPECT_EQ(Inspector::ProdCount(), count_ + 4);
  ExpectNothingLeaked();
}

TEST_F(ExportLeakTest, PlatformErrorAtAnyCallLeavesNothingBehind) {
  example_.assembly.SetActive(std::vector<std::string>{"R", "A"});
  ZOTIProduct_var root = example_.Root();
  SweepFaults(root);
}

// Deeper: the lists below the root are let go of level by level as they are lifted.
TEST_F(ExportLeakTest, PlatformErrorAtAnyCallInABalancedTreeLeavesNothingBehind) {
  host::Assembly assembly;
  AddBalancedLevels(assembly.Root("R"), "R", 3);
  assembly.SetActive(std::vector<std::string>{"R", "Ra"});
  ZOTIProduct_var root = assembly.RootProduct();
  SweepFaults(root);
}

}  // namespace
}  // namespace zot::test
