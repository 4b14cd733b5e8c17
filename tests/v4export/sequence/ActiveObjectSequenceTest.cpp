// ProdNavV4::ComputeActiveObjectSequence over trees that ProdNavV4::Create built:
// the active node, its child blocks, walks that disagree with each other, and the
// null-feature error.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "NodeIndex.h"
#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "SequenceTestSupport.h"
#include "ZOTPlatformError.h"
#include "ZOTRawCollPV.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using Inspector = ProdNavV4Inspector;

// P with X (reference Bolt) over a and b, and Y (reference Nut) over c and Z
// (reference Bolt). Post-order numbers a, b, X, c, Z, Y, P: base + 1 to base + 7.
// Nut's walks deliver the defining feature alone.
class ActiveObjectSequenceTest : public ::testing::Test {
 protected:
  // H is hidden and Odd lacks the product interface, so neither gets a node or a number, and P has
  // two child blocks, not four. Both serve the tests that make them the active object.
  void SetUp() override {
    auto& p = assembly_.Root("P");
    auto& x = p.Child("X", "Bolt");
    x.Child("a").Representation({{"ZOTPart", "a"}});
    x.Child("b").Representation({{"ZOTPart", "b"}});
    auto& y = p.Child("Y", "Nut");
    y.Child("c").Representation({{"ZOTPart", "c"}});
    y.Child("Z", "Bolt").Representation({{"ZOTPart", "z"}});
    p.Child("H").Hidden().Representation({{"ZOTPart", "h"}});
    p.Child("Odd").Without(host::Interface::Product);
    // With zero instances kept, the block of Y holds no numbers and is written as N(6), 0. If the
    // walks delivered Y itself, it would be N(6), 1, N(6), and the worked example would take 36
    // bytes instead of 32.
    assembly_.GetReference("Nut").ProductWalkKeep(0).FeatureWalkKeep(0);
  }

  // Builds the tree of the root product; base is the number before the first node.
  void Build() { Build(assembly_.RootProduct()); }
  void Build(ZOTIProduct_var product) {
    // Numbers continue from tree to tree within the process, so the count has to be read before
    // Create hands out new ones. Read afterwards, base_ would already include this tree and N(k)
    // would be too high by its node count.
    base_ = Inspector::ProdCount();
    tree_.reset(ProdNavV4::Create(product));
    ASSERT_NE(tree_, nullptr);
  }
  // k is the post-order position counted from 1: with base_ at 10, X is N(3) = 13 and the root P
  // is N(7) = 17. The names match only for a tree built from P.
  int N(int k) const { return base_ + k; }

  SequencePtr Compute() { return SequencePtr(Inspector::ComputeActiveObjectSequence(tree_.get())); }

  host::Assembly assembly_;
  TreePtr tree_;
  int base_ = 0;
};

// The layout is the active node's number, the number of its children, then one block per child:
// the child's number, a count and that many numbers. A block lists the nodes of instances sharing
// the child's reference wherever they sit in the tree, which is why X's block names Z, a
// grandchild of P under Y.
TEST_F(ActiveObjectSequenceTest, WorkedExampleIs32Bytes) {
  assembly_.SetActive(std::vector<std::string>{"P"});
  Build();
  SequencePtr sequence = Compute();
  ASSERT_NE(sequence, nullptr);
  // 7 at 0, 2 at 4, 3 at 8, 2 at 12, 3 at 16, 5 at 20, 6 at 24 and 0 at 28.
  EXPECT_EQ(BytesOf(*sequence), ByteImage()
                                    .Int32(N(7))
                                    .Int32(2)
                                    .Int32(N(3))
                                    .Int32(2)
                                    .Int32(N(3))
                                    .Int32(N(5))
                                    .Int32(N(6))
                                    .Int32(0)
                                    .bytes());
  EXPECT_EQ(sequence->length(), 32u);
  ExpectTight(*sequence);
}

// Each case breaks the path from editor to product at a later step: no editor, no path, no
// component, no product. All of them must end at the root, with the same result as if P were
// active.
TEST_F(ActiveObjectSequenceTest, NoActiveProductMeansTheRoot) {
  struct Case {
    const char* name;
    std::function<void(host::Assembly&)> arrange;
  };
  const Case cases[] = {
      {"no current editor", [](host::Assembly& a) { a.ClearEditor(); }},
      {"editor without active path", [](host::Assembly& a) { a.EditorWithoutPath(); }},
      {"path yielding no component", [](host::Assembly& a) { a.ActiveComponent(nullptr); }},
      {"component without the product interface",
       [](host::Assembly& a) {
         a.ActiveComponent(a.Find({"P", "Odd"})->component());
       }},
  };
  Build();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(assembly_);
    SequencePtr sequence = Compute();
    ASSERT_NE(sequence, nullptr);
    const ActiveSequence parsed = ParseActive(*sequence);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.number, N(7));
    EXPECT_EQ(parsed.blocks.size(), 2u);
    ExpectTight(*sequence);
  }
}

// The child blocks belong to the active node, not the root. For X they are N(1), 1, N(1) for a and
// N(2), 1, N(2) for b, so with the leading N(3), 2 the sequence has 8 values; a leaf such as Z has
// just its number and a zero.
TEST_F(ActiveObjectSequenceTest, ActiveNodeInsideTheTree) {
  Build();
  struct Case {
    std::vector<std::string> path;
    std::vector<std::int32_t> bytes;
  };
  // X's children a and b are the only instances of their references.
  const Case cases[] = {
      {{"P", "X"}, {N(3), 2, N(1), 1, N(1), N(2), 1, N(2)}},
      {{"P", "Y", "Z"}, {N(5), 0}},
      {{"P", "X", "b"}, {N(2), 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back());
    assembly_.SetActive(c.path);
    host::ResetCallCounts();
    SequencePtr sequence = Compute();
    ASSERT_NE(sequence, nullptr);
    ByteImage expected;
    for (std::int32_t v : c.bytes) expected.Int32(v);
    EXPECT_EQ(BytesOf(*sequence), expected.bytes());
    ExpectTight(*sequence);
    // Two values mean a node without children. With no block to fill there is no need for the
    // defining product, so it must not be asked for.
    if (c.bytes.size() == 2) {
      EXPECT_EQ(host::CallCount(host::Call::GetDefiningProduct), 0u);
    }
  }
}

// Makes every instance with a product active in turn and holds the result against the plain tree
// search, so held and unheld products are covered alike. For hidden H both sides must be null.
TEST_F(ActiveObjectSequenceTest, ActiveNodeIsTheFirstPreOrderHolder) {
  Build();
  std::vector<host::Instance*> pending = {&assembly_.root()};
  while (!pending.empty()) {
    host::Instance* instance = pending.back();
    pending.pop_back();
    for (host::Instance* child : instance->children()) pending.push_back(child);
    if (!instance->product()) continue;
    SCOPED_TRACE(instance->name());
    std::vector<host::Instance*> path;
    for (host::Instance* i = instance; i; i = i->parent()) path.insert(path.begin(), i);
    assembly_.SetActive(path);

    ZOTIProduct_var product(instance->product());
    ProdNavV4* holder = Inspector::FindInProductNav(tree_.get(), product);
    SequencePtr sequence = Compute();
    ASSERT_EQ(sequence != nullptr, holder != nullptr);
    if (holder) {
      EXPECT_EQ(Int32At(*sequence, 0), Inspector::Number(holder));
    }
  }
}

TEST(ActiveNodeLookupTest, SharedProductGoesToTheFirstNodeInPreOrder) {
  // Hand-made tree R(A(B), B): B is held twice; pre-order meets the deeper holder
  // under A before the later sibling.
  host::Assembly assembly;
  auto& r = assembly.Root("R");
  r.Child("A");
  r.Child("B");
  assembly.SetActive(std::vector<std::string>{"R", "B"});
  ZOTIProduct_var pr(assembly.Find({"R"})->product());
  ZOTIProduct_var pa(assembly.Find({"R", "A"})->product());
  ZOTIProduct_var pb(assembly.Find({"R", "B"})->product());

  // deep and later are separate nodes built from the same product. In the assembly B is only a
  // child of R; the holder under A exists in this tree alone.
  ProdNavV4* deep = Inspector::Construct(pb);
  ProdNavV4* a = Inspector::Construct(pa);
  ProdNavV4* later = Inspector::Construct(pb);
  TreePtr root(Inspector::Construct(pr));
  auto* under_a = new ZOTRawCollPV();
  under_a->Append(deep);
  Inspector::SetChildren(a, under_a);
  auto* under_root = new ZOTRawCollPV();
  under_root->Append(a);
  under_root->Append(later);
  Inspector::SetChildren(root.get(), under_root);
  ASSERT_EQ(Inspector::FindInProductNav(root.get(), pb), deep);

  SequencePtr sequence(Inspector::ComputeActiveObjectSequence(root.get()));
  ASSERT_NE(sequence, nullptr);
  // Neither B has children, so both would give a zero child count and only the leading number
  // shows which holder was chosen.
  EXPECT_EQ(BytesOf(*sequence), ByteImage().Int32(Inspector::Number(deep)).Int32(0).bytes());

  // Once the deeper B is found, the node next in pre-order is the later B, which
  // holds the same product: looked up again, the answer is still the first.
  NodeIndex index(root.get());
  EXPECT_EQ(index.Find(pb.get()), deep);
  EXPECT_EQ(index.Find(pb.get()), deep);
}

// The index answers as the pre-order search does, whatever the order of the lookups:
// in pre-order (as the walks mostly ask), backwards, and the same product twice.
TEST(ActiveNodeLookupTest, IndexAnswersAsThePreOrderSearchInAnyOrderOfLookups) {
  host::Assembly assembly;
  auto& r = assembly.Root("R");
  for (const char* name : {"A", "B", "C"}) {
    auto& child = r.Child(name);
    child.Child("Part").Representation({{"ZOTPart", name}});
    child.Child("Other").Representation({{"model", name}});
  }
  ZOTIProduct_var product = assembly.RootProduct();
  TreePtr tree(ProdNavV4::Create(product));
  ASSERT_NE(tree, nullptr);
  std::vector<ZOTIProduct_var> preOrder;
  for (const std::vector<std::string>& path :
       std::vector<std::vector<std::string>>{{"R"},
                                             {"R", "A"},
                                             {"R", "A", "Part"},
                                             {"R", "A", "Other"},
                                             {"R", "B"},
                                             {"R", "B", "Part"},
                                             {"R", "B", "Other"},
                                             {"R", "C"},
                                             {"R", "C", "Part"},
                                             {"R", "C", "Other"}})
    preOrder.emplace_back(assembly.Find(path)->product());
  // Backwards, each product lies before the previous hit, so an index that only moved forward from
  // its last answer would miss it.
  std::vector<ZOTIProduct_var> backwards(preOrder.rbegin(), preOrder.rend());
  std::vector<ZOTIProduct_var> twice;
  for (const ZOTIProduct_var& p : preOrder) twice.insert(twice.end(), {p, p});
  const ZOTIProduct_var stranger(assembly.root().Child("Stranger").product());

  const struct {
    const char* name;
    const std::vector<ZOTIProduct_var>& lookups;
  } orders[] = {{"pre-order", preOrder}, {"backwards", backwards}, {"twice", twice}};
  for (const auto& order : orders) {
    SCOPED_TRACE(order.name);
    NodeIndex index(tree.get());
    for (ZOTIProduct_var product : order.lookups) {
      EXPECT_EQ(index.Find(product.get()), Inspector::FindInProductNav(tree.get(), product));
      // The comparison above would also pass if both sides were null, so this rules that out.
      EXPECT_NE(index.Find(product.get()), nullptr);
    }
    EXPECT_EQ(index.Find(stranger.get()), nullptr);
    EXPECT_EQ(index.Find(nullptr), nullptr);
  }
}

// The nodes of tree in pre-order.
std::vector<ProdNavV4*> PreOrder(ProdNavV4* tree) {
  std::vector<ProdNavV4*> order{tree};
  for (int i = 1; i <= Inspector::ChildCount(tree); ++i) {
    const std::vector<ProdNavV4*> below = PreOrder(Inspector::Child(tree, i));
    order.insert(order.end(), below.begin(), below.end());
  }
  return order;
}

// The export's build records each node as it makes it, with its product and its place
// in pre-order, which the post-order of the build does not show: the nodes of a
// subtree that gets no node and the products that get none are left out.
TEST(ActiveNodeLookupTest, ExportBuildRecordsEveryNodeAtItsPlaceInPreOrder) {
  host::Assembly assembly;
  auto& r = assembly.Root("R");
  auto& a = r.Child("A");
  a.Child("Part").Representation({{"ZOTPart", "a"}});
  a.Child("Sub").Child("Deep").Representation({{"model", "d"}});
  r.Child("Bare");
  r.Child("B").Child("Part").Representation({{"ZOTPart", "b"}});
  r.Child("C").Representation({{"ZOTPart", "c"}});
  ZOTIProduct_var product = assembly.RootProduct();
  TransientLists lists;
  const NodePtr tree = ProdNavV4Internals::BuildTree(product, &lists);
  ASSERT_NE(tree, nullptr);

  const std::vector<ProdNavV4*> preOrder = PreOrder(tree.get());
  const NodeOrder& made = lists.nodes;
  ASSERT_EQ(made.Size(), preOrder.size());
  for (std::size_t i = 0; i < made.Size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(made.PreOrder(i), preOrder.size());
    EXPECT_EQ(made.Node(i), preOrder[made.PreOrder(i)]);
    EXPECT_EQ(made.Product(i), Inspector::Product(made.Node(i)).get());
  }
  EXPECT_EQ(made.Node(made.Size() - 1), tree.get());  // made last
}

// Over the recorded nodes, the index answers as the pre-order search, whether it
// scans or, past the scanned lookups, reads its table; of two nodes holding one
// product, the first in pre-order is found, though it was recorded after the other.
TEST(ActiveNodeLookupTest, RecordedIndexAnswersAsThePreOrderSearch) {
  host::Assembly assembly;
  auto& r = assembly.Root("R");
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    auto& child = r.Child(name);
    child.Child("Part").Representation({{"ZOTPart", name}});
    child.Child("Other").Representation({{"model", name}});
  }
  ZOTIProduct_var product = assembly.RootProduct();
  TransientLists lists;
  const NodePtr tree = ProdNavV4Internals::BuildTree(product, &lists);
  ASSERT_NE(tree, nullptr);
  const std::vector<ProdNavV4*> preOrder = PreOrder(tree.get());
  const ZOTIProduct_var stranger(assembly.root().Child("Stranger").product());

  // Two rounds of lookups, the second one from the table.
  ASSERT_GE(preOrder.size() + 1, static_cast<std::size_t>(NodeIndex::kScannedLookups));
  NodeIndex index(lists.nodes);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    for (auto node = preOrder.rbegin(); node != preOrder.rend(); ++node) {
      ZOTIProduct_var& held = Inspector::Product(*node);
      EXPECT_EQ(index.Find(held.get()), *node);
    }
    EXPECT_EQ(index.Find(stranger.get()), nullptr);
  }

  ZOTIProduct_var shared(assembly.root().Child("Shared").product());
  TreePtr first(Inspector::Construct(shared));
  TreePtr second(Inspector::Construct(shared));
  NodeOrder made;
  made.Add(second.get(), shared.get(), 7);
  made.Add(first.get(), shared.get(), 3);
  NodeIndex twice(made);
  for (int i = 0; i < NodeIndex::kScannedLookups + 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(twice.Find(shared.get()), first.get());
  }
}

// Differs from having no active product, which falls back to the root: here the product exists but
// the tree doesn't hold it, and the result is null. H has no node because it is hidden, Y because
// the tree starts at X.
TEST_F(ActiveObjectSequenceTest, ActiveProductHeldByNoNodeGivesNull) {
  struct Case {
    const char* name;
    std::vector<std::string> exported;
    std::vector<std::string> active;
  };
  const Case cases[] = {
      {"hidden instance", {"P"}, {"P", "H"}},
      {"outside the exported product", {"P", "X"}, {"P", "Y"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Build(ZOTIProduct_var(assembly_.Find(c.exported)->product()));
    assembly_.SetActive(c.active);
    // Taken after Build and SetActive so that what they create isn't counted. The temporary
    // SequencePtr in the next statement is gone by the second reading, so the two must match
    // exactly.
    const host::LiveCounts live = host::Live();
    EXPECT_EQ(Compute(), nullptr);
    EXPECT_EQ(host::Live(), live);
  }
}

TEST_F(ActiveObjectSequenceTest, NullRootGivesNull) {
  EXPECT_EQ(Inspector::ComputeActiveObjectSequence(nullptr), nullptr);
}

// P over X and Z, both of reference Bolt, with W, a hidden instance of Bolt, between
// them when asked for. Numbers X = base + 1, Z = base + 2, P = base + 3. The root is
// the active node.
struct BoltTree {
  BoltTree(bool hidden_between, const std::function<void(host::Assembly&)>& odd) {
    auto& p = assembly.Root("P");
    p.Child("X", "Bolt").Representation({{"ZOTPart", "x"}});
    if (hidden_between) p.Child("W", "Bolt").Hidden().Representation({{"ZOTPart", "w"}});
    p.Child("Z", "Bolt").Representation({{"ZOTPart", "z"}});
    // Runs when X, W and Z already exist and before Create, so the tree is built over the altered
    // walks. The test for an empty function matters because calling one throws, and the agreeing
    // case passes none.
    if (odd) odd(assembly);
    assembly.ClearEditor();
    base = Inspector::ProdCount();
    ZOTIProduct_var root = assembly.RootProduct();
    tree.reset(ProdNavV4::Create(root));
  }

  host::Assembly assembly;
  TreePtr tree;  // destroyed before the assembly
  int base = 0;
};

std::function<void(host::Assembly&)> OnBolt(std::function<void(host::Reference&)> odd) {
  return [odd](host::Assembly& a) { odd(a.GetReference("Bolt")); };
}

struct WalkCase {
  const char* name;
  bool hidden_between;
  std::function<void(host::Assembly&)> odd;
  std::vector<int> found;  // 1: X, 2: Z; the same for both blocks
};

// The product walk supplies the count and the feature walk the numbers, so the shorter one bounds
// the block: two against one gives {1} either way round. A hidden instance is delivered but has no
// node, so it is left out and the count is 2, not 3. A null or empty feature walk leaves an empty
// block, not an error.
TEST(DisagreeingWalksTest, BlockCountsTheNumbersItHolds) {
  const WalkCase cases[] = {
      {"walks agree", false, {}, {1, 2}},
      {"hidden instance has no node", true, {}, {1, 2}},
      {"feature walk shorter",
       false,
       OnBolt([](host::Reference& r) { r.FeatureWalkKeep(1); }),
       {1}},
      {"feature walk longer",
       false,
       OnBolt([](host::Reference& r) { r.FeatureWalkExtra(2); }),
       {1, 2}},
      {"product walk shorter",
       false,
       OnBolt([](host::Reference& r) { r.ProductWalkKeep(1); }),
       {1}},
      {"product walk without instances",
       false,
       OnBolt([](host::Reference& r) { r.ProductWalkKeep(0); }),
       {}},
      {"product walk longer",
       false,
       OnBolt([](host::Reference& r) { r.ProductWalkExtra(2); }),
       {1, 2}},
      {"no feature walk", false, OnBolt([](host::Reference& r) { r.FeatureWalkNull(); }), {}},
      {"feature walk delivers nothing",
       false,
       OnBolt([](host::Reference& r) { r.FeatureWalkEmpty(); }),
       {}},
      {"GetAllInstances fails",
       false,
       OnBolt([](host::Reference& r) { r.GetAllInstancesResult(E_FAIL); }),
       {}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoltTree t(c.hidden_between, c.odd);
    ASSERT_NE(t.tree, nullptr);
    SequencePtr sequence(Inspector::ComputeActiveObjectSequence(t.tree.get()));
    ASSERT_NE(sequence, nullptr);
    ExpectTight(*sequence);
    const ActiveSequence parsed = ParseActive(*sequence);
    ASSERT_TRUE(parsed.ok) << "a block's count differs from the numbers it holds";
    EXPECT_EQ(parsed.number, t.base + 3);
    std::vector<std::int32_t> found;
    for (int f : c.found) found.push_back(t.base + f);
    ASSERT_EQ(parsed.blocks.size(), 2u);
    EXPECT_EQ(parsed.blocks[0], (ActiveBlock{t.base + 1, found}));
    EXPECT_EQ(parsed.blocks[1], (ActiveBlock{t.base + 2, found}));
  }
}

// The count bounds what a block holds, not the walk: every element after the first is
// asked for its product, also past the count.
TEST(DisagreeingWalksTest, EveryInstanceTheFeatureWalkDeliversIsAskedForItsProduct) {
  struct Case {
    const char* name;
    std::function<void(host::Assembly&)> odd;
    // Z is asked once per block when delivered once: 1 x 2 = 2. With two extra deliveries the walk
    // meets it three times per block, 3 x 2 = 6. Cutting the product walk changes only the count,
    // so Z is still asked twice.
    std::uint64_t casts;  // of Z, over the two blocks
  };
  const Case cases[] = {
      {"walks agree", {}, 2},
      {"product walk shorter: Z past the count",
       OnBolt([](host::Reference& r) { r.ProductWalkKeep(1); }), 2},
      {"feature walk longer: Z twice more",
       OnBolt([](host::Reference& r) { r.FeatureWalkExtra(2); }), 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BoltTree t(false, c.odd);
    ASSERT_NE(t.tree, nullptr);
    host::Instance& z = *t.assembly.Find({"P", "Z"});
    // Counting starts once the tree exists, so the casts made while building it don't add to the
    // expected figures.
    z.CountCalls();
    SequencePtr sequence(Inspector::ComputeActiveObjectSequence(t.tree.get()));
    ASSERT_NE(sequence, nullptr);
    EXPECT_EQ(z.CallCount(host::Call::QueryInterface), c.casts);
  }
}

// The feature comes first in the product walk and, unlike the numbers, can't be left out: a null
// or empty product walk is an error, while one with zero instances but its defining feature is
// not. The first case gets there through the active node, whose missing defining product leaves
// its children without a product walk.
TEST(DisagreeingWalksTest, MissingFeatureRaisesThePlatformErrorAndLeaksNothing) {
  const WalkCase cases[] = {
      {"no defining product",
       false,
       [](host::Assembly& a) { a.GetReference("P").DefiningProductNull(); },
       {}},
      {"no product walk", false, OnBolt([](host::Reference& r) { r.ProductWalkNull(); }), {}},
      {"product walk delivers nothing",
       false,
       OnBolt([](host::Reference& r) { r.ProductWalkEmpty(); }),
       {}},
      {"defining feature missing",
       false,
       OnBolt([](host::Reference& r) { r.DefiningFeatureMissing(); }),
       {}},
      {"defining feature without the feature interface",
       false,
       OnBolt([](host::Reference& r) { r.DefiningFeatureWithoutInterface(); }),
       {}},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    BoltTree t(c.hidden_between, c.odd);
    ASSERT_NE(t.tree, nullptr);
    const host::LiveCounts live = host::Live();
    EXPECT_THROW(SequencePtr s(Inspector::ComputeActiveObjectSequence(t.tree.get())),
                 ZOTPlatformError);
    EXPECT_EQ(host::Live(), live);
  }
}

}  // namespace
}  // namespace zot::test
