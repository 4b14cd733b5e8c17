// Deep trees: the recursive build, search, dump and destruction fit the default
// stack for a chain of ten thousand levels.

#include <string>

#include <gtest/gtest.h>

#include "ProdNavV4Inspector.h"
#include "TreeTestSupport.h"
#include "ZOTUnicodeString.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Assembly;
using host::Instance;
using I = ProdNavV4Inspector;

TEST(DeepTreeTest, ChainOfTenThousandLevelsIsBuiltSearchedAndFreed) {
  constexpr int kDepth = 10000;
  Assembly assembly;
  Instance* level = &assembly.Root("L0").Document("chain");
  for (int i = 1; i < kDepth; ++i) level = &level->Child("L" + std::to_string(i));
  // Only the deepest product has a representation; each level above becomes a node because its
  // child did, so without this call Create would return null.
  level->Representation({{"ZOTPart", "leaf"}});
  ZOTIProduct_var leaf(level->product());
  ZOTIProduct_var product = assembly.RootProduct();
  // Runs before the live counts are read, so anything it creates belongs to the baseline.
  EnsureProdIds();
  const host::LiveCounts before = host::Live();
  const int base = I::ProdCount();

  Tree tree = Create(product);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(I::ProdCount(), base + kDepth);
  const std::vector<_SEQUENCE_octet*> records = Records(I::ListOfIds(tree.get()));
  ASSERT_EQ(records.size(), 1u);
  const std::vector<int> numbers = RecordNumbers(*records[0]);
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kDepth));
  // Nodes are numbered after their children, so the leaf takes base + 1 and the root base + 10000,
  // and the record lists them from leaf to root.
  EXPECT_EQ(numbers.front(), base + 1);
  EXPECT_EQ(numbers.back(), base + kDepth);

  ProdNavV4* found = I::FindInProductNav(tree.get(), leaf);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(I::Number(found), base + 1);
  {
    ZOTUnicodeString text("");
    I::Dump(tree.get(), text);
    EXPECT_EQ(text.str().size(), 2u * kDepth);
  }

  tree.reset();
  host::LiveCounts expected = before;
  // Each node's identifier record stays in the process-wide table after the tree is gone; the
  // other counts must return to the baseline.
  expected.sequences += kDepth;
  EXPECT_EQ(host::Live(), expected);
}

}  // namespace
}  // namespace zot::test
