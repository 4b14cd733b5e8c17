// Building, numbering, searching and destroying the node tree.
//
// _ProdCount and _ProdIds grow across the tests of this process, so every test
// asserts on differences from the values it found.

#include <cstdlib>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ProdNavV4Inspector.h"
#include "TreeTestSupport.h"
#include "ZOTRawCollPV.h"
#include "ZOTUnicodeString.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Assembly;
using host::Call;
using host::Instance;
using I = ProdNavV4Inspector;

// R: A (shown) with C (representation), H (hidden) with D (representation, shown),
// B (representation).
void BuildNumberingExample(Assembly& assembly) {
  Instance& r = assembly.Root("R");
  r.Child("A").Child("C").Representation(kPart);
  r.Child("H").Hidden().Child("D").Representation(kPart);
  r.Child("B").Representation(kPart);
}

// A node is its table of virtual operations and its seven members, in declaration
// order: nothing else is kept per node.
TEST(NodeTreeTest, NodeHoldsItsSevenMembersInDeclarationOrder) {
  if (sizeof(void*) != 8 || sizeof(int) != 4) GTEST_SKIP() << "the figures are LP64's";
  EXPECT_EQ(sizeof(ProdNavV4), 64u);
  Assembly assembly;
  assembly.Root("R").Representation(kPart);
  ZOTIProduct_var product = assembly.RootProduct();
  Tree node(I::Construct(product));
  EXPECT_EQ(I::MemberOffsets(node.get()), (std::vector<std::ptrdiff_t>{8, 16, 24, 32, 40, 48, 56}));
}

TEST(NodeTreeTest, NumbersNodesInPostOrderAndPairsThemWithProdIds) {
  Assembly assembly;
  BuildNumberingExample(assembly);
  ZOTIProduct_var product = assembly.RootProduct();
  const int base = I::ProdCount();

  host::ResetCallCounts();
  Tree first = Create(product);
  ASSERT_NE(first, nullptr);
  // R, A, C and B are listed; H is skipped, so its listing (and D) is never asked for.
  EXPECT_EQ(host::CallCount(Call::ListChildProducts), 4u);

  ProdNavV4* r = first.get();
  ASSERT_EQ(I::ChildCount(r), 2);
  ProdNavV4* a = I::Child(r, 1);
  ProdNavV4* b = I::Child(r, 2);
  ASSERT_EQ(I::ChildCount(a), 1);
  ProdNavV4* c = I::Child(a, 1);
  EXPECT_EQ(I::Children(b), nullptr);
  EXPECT_EQ(I::Children(c), nullptr);

  struct Expected {
    ProdNavV4* node;
    std::vector<std::string> path;
    int number;
    ProdNavV4* father;
  };
  const Expected expected[] = {{c, {"R", "A", "C"}, 1, a},
                               {a, {"R", "A"}, 2, r},
                               {b, {"R", "B"}, 3, r},
                               {r, {"R"}, 4, nullptr}};
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.path.back());
    EXPECT_EQ(I::Number(e.node), base + e.number);
    EXPECT_EQ(I::Father(e.node), e.father);
    EXPECT_EQ(I::Product(e.node), assembly.Find(e.path)->product());
    ASSERT_NE(I::Id(e.node), nullptr);
    EXPECT_EQ(I::ProdId(I::Number(e.node)), I::Id(e.node));
  }
  EXPECT_EQ(I::ProdCount(), base + 4);
  EXPECT_EQ(I::ProdIdsSize(), I::ProdCount());

  // The records outlive the tree and are not copied or moved.
  std::vector<std::vector<unsigned char>> firstRecords;
  for (int k = base + 1; k <= base + 4; ++k) firstRecords.push_back(Bytes(*I::ProdId(k)));
  first.reset();
  EXPECT_EQ(I::ProdCount(), base + 4);

  Tree second = Create(product);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(I::Number(I::Child(I::Child(second.get(), 1), 1)), base + 5);  // C
  EXPECT_EQ(I::Number(I::Child(second.get(), 1)), base + 6);               // A
  EXPECT_EQ(I::Number(I::Child(second.get(), 2)), base + 7);               // B
  EXPECT_EQ(I::Number(second.get()), base + 8);                            // R
  EXPECT_EQ(I::ProdCount(), base + 8);
  EXPECT_EQ(I::ProdIdsSize(), base + 8);
  for (int k = base + 1; k <= base + 4; ++k) {
    SCOPED_TRACE(k);
    ASSERT_NE(I::ProdId(k), nullptr);
    EXPECT_EQ(Bytes(*I::ProdId(k)), firstRecords[static_cast<std::size_t>(k - base - 1)]);
  }
}

TEST(NodeTreeTest, SkipsChildrenThatAreNotShownWithoutVisitingBelowThem) {
  struct Case {
    const char* name;
    std::function<void(Instance&)> skip;
  };
  const Case cases[] = {
      {"no product interface", [](Instance& x) { x.Without(host::Interface::Product); }},
      {"no visual properties", [](Instance& x) { x.Without(host::Interface::VisProperties); }},
      {"GetProperties negative", [](Instance& x) { x.GetPropertiesResult(E_FAIL); }},
      {"GetShowAttr negative", [](Instance& x) { x.GetShowAttrResult(E_FAIL); }},
      {"show attribute 1", [](Instance& x) { x.ShowAttr(1); }},
      {"show attribute 2", [](Instance& x) { x.ShowAttr(2); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    // The skipped child carries a representation itself and has a shown child that
    // carries one: neither may yield a node.
    Assembly assembly;
    Instance& r = assembly.Root("R");
    Instance& x = r.Child("X").Representation(kPart);
    Instance& d = x.Child("D").Representation(kPart).CountCalls();
    row.skip(x);
    x.CountCalls();
    r.Child("B").Representation(kPart);
    ZOTIProduct_var product = assembly.RootProduct();
    const int base = I::ProdCount();

    host::ResetCallCounts();
    Tree tree = Create(product);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(host::CallCount(Call::ListChildProducts), 2u);  // R and B only
    EXPECT_EQ(x.CallCount(Call::ListChildProducts), 0u);
    EXPECT_EQ(x.CallCount(Call::HasRepresentation), 0u);
    EXPECT_EQ(d.CallCount(Call::QueryInterface), 0u);  // D is never even looked at
    ASSERT_EQ(I::ChildCount(tree.get()), 1);
    EXPECT_EQ(I::Product(I::Child(tree.get(), 1)), assembly.Find({"R", "B"})->product());
    EXPECT_EQ(I::ProdCount(), base + 2);
  }
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string("only child: ") + row.name);
    Assembly assembly;
    Instance& x = assembly.Root("R").Child("X").Representation(kPart);
    row.skip(x);
    ZOTIProduct_var product = assembly.RootProduct();
    const int base = I::ProdCount();
    const host::LiveCounts before = host::Live();

    EXPECT_EQ(ProdNavV4::CreateChildren(product), nullptr);
    EXPECT_EQ(ProdNavV4::Create(product), nullptr);
    EXPECT_EQ(I::ProdCount(), base);
    EXPECT_EQ(host::Live(), before);  // the listings are deleted
  }
}

TEST(NodeTreeTest, CreateReturnsNullWhenNothingYieldsANode) {
  const int base = I::ProdCount();
  ZOTIProduct_var none;
  EXPECT_EQ(ProdNavV4::Create(none), nullptr);
  EXPECT_EQ(ProdNavV4::CreateChildren(none), nullptr);

  Assembly empty;
  empty.Root("R");
  ZOTIProduct_var emptyProduct = empty.RootProduct();
  EXPECT_EQ(ProdNavV4::CreateChildren(emptyProduct), nullptr);
  EXPECT_EQ(ProdNavV4::Create(emptyProduct), nullptr);

  Assembly nullListing;
  nullListing.Root("R").ListingNull();
  ZOTIProduct_var nullListingProduct = nullListing.RootProduct();
  EXPECT_EQ(ProdNavV4::CreateChildren(nullListingProduct), nullptr);
  EXPECT_EQ(ProdNavV4::Create(nullListingProduct), nullptr);

  // Children without a representation or a child node yield nothing either.
  Assembly bare;
  bare.Root("R").Child("A").Child("B");
  ZOTIProduct_var bareProduct = bare.RootProduct();
  EXPECT_EQ(ProdNavV4::Create(bareProduct), nullptr);

  EXPECT_EQ(I::ProdCount(), base);
}

TEST(NodeTreeTest, ProductWithARepresentationAndNoChildNodeIsASingleNode) {
  for (const bool nullListing : {false, true}) {
    SCOPED_TRACE(nullListing ? "null listing" : "empty listing");
    Assembly assembly;
    Instance& r = assembly.Root("R").Representation(kPart);
    if (nullListing) r.ListingNull();
    ZOTIProduct_var product = assembly.RootProduct();
    const int base = I::ProdCount();

    Tree tree = Create(product);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(I::Number(tree.get()), base + 1);
    EXPECT_EQ(I::Children(tree.get()), nullptr);
    EXPECT_EQ(I::Father(tree.get()), nullptr);
    // Create leaves the list of a node without children to its first reader.
    EXPECT_EQ(I::ListOfIds(tree.get()), nullptr);
  }
}

TEST(NodeTreeTest, ProductHandedToCreateIsNotTestedForVisibility) {
  Assembly withRep;
  withRep.Root("R").Hidden().Representation(kPart);
  ZOTIProduct_var withRepProduct = withRep.RootProduct();
  Tree single = Create(withRepProduct);
  EXPECT_NE(single, nullptr);

  Assembly withChild;
  withChild.Root("R").Without(host::Interface::VisProperties).Child("C").Representation(kPart);
  ZOTIProduct_var withChildProduct = withChild.RootProduct();
  Tree parent = Create(withChildProduct);
  ASSERT_NE(parent, nullptr);
  EXPECT_EQ(I::ChildCount(parent.get()), 1);
}

// A tree put together by hand: nodes may share a product.
class HandBuiltTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Instance& r = assembly_.Root("R");
    r.Child("X");
    r.Child("Y");
    r_ = assembly_.Find({"R"})->product();
    x_ = assembly_.Find({"R", "X"})->product();
    y_ = assembly_.Find({"R", "Y"})->product();
  }

  ProdNavV4* Node(ZOTIProduct_var& product) { return I::Construct(product); }

  static ZOTRawCollPV* Collection(std::initializer_list<ProdNavV4*> nodes) {
    auto* collection = new ZOTRawCollPV(0);
    for (ProdNavV4* node : nodes) collection->Append(node);
    return collection;
  }

  Assembly assembly_;
  ZOTIProduct_var r_, x_, y_;
};

TEST_F(HandBuiltTreeTest, FindInProductNavSearchesDepthFirstInPreOrder) {
  // root(R): [ n1(X): [ n2(Y) ], n3(Y) ]
  Tree root(Node(r_));
  ProdNavV4* n1 = Node(x_);
  ProdNavV4* n2 = Node(y_);
  ProdNavV4* n3 = Node(y_);
  I::SetChildren(n1, Collection({n2}));
  I::SetChildren(root.get(), Collection({n1, n3}));

  EXPECT_EQ(I::FindInProductNav(root.get(), r_), root.get());
  EXPECT_EQ(I::FindInProductNav(root.get(), x_), n1);
  EXPECT_EQ(I::FindInProductNav(root.get(), y_), n2);  // an earlier child's subtree first
  EXPECT_EQ(I::FindInProductNav(n3, y_), n3);
  ZOTIProduct_var none;
  EXPECT_EQ(I::FindInProductNav(root.get(), none), nullptr);
  Assembly other;
  other.Root("R");
  ZOTIProduct_var outside = other.RootProduct();
  EXPECT_EQ(I::FindInProductNav(root.get(), outside), nullptr);

  // A node is tested before its descendants.
  Tree y1(Node(y_));
  ProdNavV4* y2 = Node(y_);
  I::SetChildren(y1.get(), Collection({y2}));
  EXPECT_EQ(I::FindInProductNav(y1.get(), y_), y1.get());
}

TEST_F(HandBuiltTreeTest, DumpAppendsOneMarkPerNode) {
  Tree root(Node(r_));
  ProdNavV4* n1 = Node(x_);
  I::SetChildren(n1, Collection({Node(y_)}));
  I::SetChildren(root.get(), Collection({n1, Node(y_)}));

  ZOTUnicodeString text("");
  I::Dump(root.get(), text);
  EXPECT_EQ(text.str(), ">>>>>>>>");
  I::Dump(n1, text);
  EXPECT_EQ(text.str(), ">>>>>>>>>>>>");
}

TEST_F(HandBuiltTreeTest, SetChildrenInstallsReplacesAndIgnoresNull) {
  Tree root(Node(r_));
  ProdNavV4* first = Node(x_);
  ZOTRawCollPV* children = Collection({first});
  I::SetChildren(root.get(), children);
  EXPECT_EQ(I::GetChildren(root.get()), children);
  EXPECT_EQ(I::Father(first), root.get());

  I::SetChildren(root.get(), nullptr);
  EXPECT_EQ(I::GetChildren(root.get()), children);
  EXPECT_EQ(I::Father(first), root.get());

  // The same collection again keeps it and its nodes alive.
  I::SetChildren(root.get(), children);
  EXPECT_EQ(I::GetChildren(root.get()), children);
  EXPECT_EQ(I::Child(root.get(), 1), first);

  // A new collection destroys the old children with their subtrees.
  const host::LiveCounts withFirst = host::Live();
  ProdNavV4* second = Node(y_);
  const host::LiveCounts withBoth = host::Live();
  I::SetChildren(root.get(), Collection({second}));
  EXPECT_EQ(I::Child(root.get(), 1), second);
  EXPECT_EQ(I::Father(second), root.get());
  host::LiveCounts expected = withFirst;
  expected.sequences = withBoth.sequences;  // the new node's record stays in _ProdIds
  EXPECT_EQ(host::Live(), expected);

  I::SetFather(second, nullptr);
  EXPECT_EQ(I::Father(second), nullptr);
  EXPECT_EQ(&I::GetProduct(root.get()), &I::Product(root.get()));
}

// Runs in a child process: it moves the process-wide counter to its end.
TEST(NodeTreeDeathTest, NoNodeIsMadeOnceNodeNumbersAreUsedUp) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Assembly assembly;
        assembly.Root("R").Child("C").Representation(kPart);
        ZOTIProduct_var product = assembly.RootProduct();
        const host::LiveCounts before = host::Live();
        // C takes the last number; R finds none left, so the whole tree is refused.
        I::SetProdCount(std::numeric_limits<int>::max() - 1);
        Tree tree = Create(product);
        const bool refused = tree == nullptr;
        const bool counted = I::ProdCount() == std::numeric_limits<int>::max();
        tree.reset();
        std::exit(refused && counted && host::Live().sequences == before.sequences + 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace zot::test
