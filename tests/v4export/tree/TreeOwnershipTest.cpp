// What a tree holds is released when its root is deleted, and also when the
// platform raises its error, or answers negatively, at any call during the build.
// Only the node identifier records stay behind, in _ProdIds.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProdNavV4Inspector.h"
#include "TreeTestSupport.h"
#include "ZOTPlatformError.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Assembly;
using host::Instance;
using I = ProdNavV4Inspector;

// Records added to _ProdIds since position `from`; they are the only objects a build
// may leave.
std::int64_t RecordsAfter(int from) {
  std::int64_t records = 0;
  for (int k = from + 1; k <= I::ProdIdsSize(); ++k) records += I::ProdId(k) != nullptr;
  return records;
}

void BuildMixedAssembly(Assembly& assembly) {
  // A named document: the host makes its default one on first use, which the counts
  // would see.
  Instance& r =
      assembly.Root("R").Document("assembly").Representation({{"ZOTPart", "root"}}).Component(3);
  Instance& a = r.Child("A").Placement(host::Rotation(0, 0, 1, 0.5)).Position(4);
  a.Child("C").Placement(host::Translation(1, 2, 3)).Representation({{"model", "c"}});
  a.Child("E").Representation({{"VXDB", "e", /*hasDocId=*/false}});
  r.Child("H").Hidden().Child("D").Representation({{"ZOTPart", "d"}});
  r.Child("B").Representation({{"VXDBmodel", "b"}}).Child("F");
}

void BuildSingleNode(Assembly& assembly) {
  assembly.Root("S")
      .Document("single")
      .Representation({{"ZOTPart", "s"}})
      .Placement(host::Translation(0, 1, 0));
}

// Create, then read the root's list as the export does, then delete the tree.
void BuildReadAndDelete(ZOTIProduct_var& product) {
  Tree tree = Create(product);
  if (tree) I::GetListOfIds(tree.get());
}

// The mixed assembly, with the host's live counts and the node count before a test.
class MixedTreeOwnershipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureProdIds();
    BuildMixedAssembly(assembly);
    product = assembly.RootProduct();
    before = host::Live();
    base = I::ProdCount();
  }

  // Only the node identifier records made since SetUp are left, paired with _ProdCount.
  void ExpectOnlyIdentifierRecordsLeft() const {
    host::LiveCounts expected = before;
    expected.sequences += RecordsAfter(base);
    EXPECT_EQ(host::Live(), expected);
    EXPECT_EQ(I::ProdIdsSize(), I::ProdCount());
  }

  Assembly assembly;
  ZOTIProduct_var product;
  host::LiveCounts before;
  int base = 0;
};

TEST_F(MixedTreeOwnershipTest, DeletingTheRootReleasesAllButTheIdentifierRecords) {
  Tree tree = Create(product);
  ASSERT_NE(tree, nullptr);
  ASSERT_NE(I::ListOfIds(tree.get()), nullptr);
  tree.reset();

  EXPECT_EQ(I::ProdCount(), base + 5);  // C, E, A, B and R; F yields no node
  ExpectOnlyIdentifierRecordsLeft();
}

// A tree from Create keeps its nodes, records and placements in memory of its own,
// which ends with its root; nodes from CreateChildren are each the caller's. Either
// kind may be deleted in any order, alone or as the child of another node.
TEST_F(MixedTreeOwnershipTest, TreesAndChildNodesEndWithWhoeverDeletesThem) {
  Tree first = Create(product);
  Tree second = Create(product);
  ZOTRawCollPV* children = ProdNavV4::CreateChildren(product);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ASSERT_NE(children, nullptr);
  ASSERT_EQ(children->Size(), 2);  // A and B; H is hidden
  I::GetListOfIds(first.get());
  I::GetListOfIds(second.get());
  // The first tree and child A under a node of their own, deleted with it; the second
  // tree after the first is gone; child B alone, last.
  {
    ZOTIProduct_var a(assembly.Find({"R", "A"})->product());
    Tree holder(I::Construct(a));
    auto* held = new ZOTRawCollPV(0);
    held->Append(first.release());
    held->Append((*children)[1]);
    I::SetChildren(holder.get(), held);
    I::GetListOfIds(holder.get());
  }
  second.reset();
  I::Delete(static_cast<ProdNavV4*>((*children)[2]));
  delete children;

  ExpectOnlyIdentifierRecordsLeft();
}

TEST(TreeOwnershipTest, ErrorWhileBuildingARecordUsesNoNumber) {
  EnsureProdIds();
  Assembly assembly;
  Instance& r = assembly.Root("R").Document("assembly");
  r.Child("A").Representation({{"ZOTPart", "a"}});
  r.Child("B").Representation({{"ZOTPart", "b"}});
  ZOTIProduct_var product = assembly.RootProduct();

  // The first node's record asks for the identifier bytes; fail exactly there.
  host::ResetCallCounts();
  host::ClearTrace();
  host::SetTracing(true);
  Create(product);
  host::SetTracing(false);
  const std::vector<host::Call>& trace = host::Trace();
  std::uint64_t at = 0;
  while (at < trace.size() && trace[at] != host::Call::GetIdentifierBytes) ++at;
  ASSERT_LT(at, trace.size());

  const int base = I::ProdCount();
  host::ResetCallCounts();
  host::InjectFaultAt(at + 1, host::FaultKind::Throw);
  EXPECT_THROW(Create(product), ZOTPlatformError);
  host::ClearFaults();
  EXPECT_EQ(I::ProdCount(), base);
  EXPECT_EQ(I::ProdIdsSize(), base);

  // Later nodes keep their records at their own numbers.
  Tree tree = Create(product);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(I::Number(tree.get()), base + 3);
  for (int k = base + 1; k <= base + 3; ++k) EXPECT_NE(I::ProdId(k), nullptr);
  EXPECT_EQ(I::ProdId(I::Number(tree.get())), I::Id(tree.get()));
}

// An assembly node asks its representation test after its children's nodes and before
// its own: an error there reaches the caller with only the children numbered.
TEST(TreeOwnershipTest, ErrorInAnAssemblyNodesRepresentationTestUsesNoNumber) {
  EnsureProdIds();
  Assembly assembly;
  Instance& r = assembly.Root("R").Document("assembly");
  Instance& a = r.Child("A").Representation({{"model", "a"}}).CountCalls();
  a.Child("C").Representation({{"ZOTPart", "c"}});
  ZOTIProduct_var product = assembly.RootProduct();

  // The position of A's first representation test in a build.
  std::uint64_t at = 0;
  host::SetCallObserver([&](host::Call call) {
    if (at == 0 && call == host::Call::HasRepresentation &&
        a.CallCount(host::Call::HasRepresentation) == 1)
      at = host::Trace().size();
  });
  host::ResetCallCounts();
  host::ClearTrace();
  host::SetTracing(true);
  Create(product);
  host::SetTracing(false);
  host::SetCallObserver(nullptr);
  ASSERT_GT(at, 0u);

  const int base = I::ProdCount();
  const host::LiveCounts before = host::Live();
  host::ResetCallCounts();
  host::InjectFaultAt(at, host::FaultKind::Throw);
  EXPECT_THROW(Create(product), ZOTPlatformError);
  host::ClearFaults();
  // C's node was made and freed again; its record stays, A took no number.
  EXPECT_EQ(I::ProdCount(), base + 1);
  EXPECT_EQ(I::ProdIdsSize(), base + 1);
  ASSERT_NE(I::ProdId(base + 1), nullptr);
  EXPECT_EQ(TextAt(*I::ProdId(base + 1), format::node_record::kIdBytesOffset, 1), "C");
  host::LiveCounts expected = before;
  expected.sequences += 1;
  EXPECT_EQ(host::Live(), expected);

  Tree tree = Create(product);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(I::Number(I::Child(tree.get(), 1)), base + 3);
  EXPECT_EQ(I::Number(tree.get()), base + 4);
  EXPECT_EQ(I::ProdIdsSize(), I::ProdCount());
}

TEST(TreeOwnershipTest, PlatformFailureAtAnyCallLeavesNothingBehind) {
  EnsureProdIds();
  struct Fixture {
    const char* name;
    std::function<void(Assembly&)> build;
  };
  const Fixture fixtures[] = {{"mixed tree", BuildMixedAssembly}, {"single node", BuildSingleNode}};
  for (const Fixture& fixture : fixtures) {
    SCOPED_TRACE(fixture.name);
    Assembly assembly;
    fixture.build(assembly);
    ZOTIProduct_var product = assembly.RootProduct();

    host::ResetCallCounts();
    BuildReadAndDelete(product);
    const std::uint64_t calls = host::TotalCalls();
    ASSERT_GT(calls, 0u);

    for (const host::FaultKind kind : {host::FaultKind::Throw, host::FaultKind::Negative}) {
      for (std::uint64_t k = 1; k <= calls; ++k) {
        SCOPED_TRACE(std::string(kind == host::FaultKind::Throw ? "throw" : "negative") +
                     " at call " + std::to_string(k));
        const host::LiveCounts before = host::Live();
        const int base = I::ProdCount();
        host::ResetCallCounts();
        host::InjectFaultAt(k, kind);
        if (kind == host::FaultKind::Throw) {
          EXPECT_THROW(BuildReadAndDelete(product), ZOTPlatformError);
        } else {
          BuildReadAndDelete(product);
        }
        host::ClearFaults();

        // Every node constructed has its position, and nothing else is left.
        EXPECT_EQ(I::ProdIdsSize(), I::ProdCount());
        host::LiveCounts expected = before;
        expected.sequences += RecordsAfter(base);
        EXPECT_EQ(host::Live(), expected);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

}  // namespace
}  // namespace zot::test
