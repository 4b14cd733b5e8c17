// Huge and deep hosts: a chain of ten thousand levels and a flat product with very
// many children export, are freed and validate on the default stack. The flat
// product runs with 10^4 children; ZOT_RELIABILITY_FULL=1 runs it with 10^5.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "LibraryState.h"
#include "ReliabilitySupport.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using host::Assembly;
using host::Instance;
using I = ProdNavV4Inspector;

bool FullSize() {
  const char* full = std::getenv("ZOT_RELIABILITY_FULL");
  return full && std::string(full) == "1";
}

// Exports assembly's root once from a fresh library state, checks the sequence
// with the reader and that only the node records stay alive, and returns it decoded.
reader::DecodedExport ExportAndCheck(Assembly& assembly) {
  I::Reset();
  ZOTIProduct_var product = assembly.RootProduct();
  const LibrarySnapshot before = LibrarySnapshot::Take();
  SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(product));
  EXPECT_NE(sequence, nullptr);
  if (!sequence) return {};
  reader::DecodedExport decoded = DecodeValid(*sequence);
  sequence.reset();
  EXPECT_EQ(I::ProdIdsSize(), I::ProdCount());
  EXPECT_EQ(host::Live(), before.Expected());
  I::Reset();
  return decoded;
}

TEST(SizeTest, ChainOfTenThousandLevelsExportsWithTheDeepestActive) {
  constexpr int kDepth = 10000;
  Assembly assembly;
  std::vector<Instance*> path{&assembly.Root("L0")};
  for (int i = 1; i < kDepth; ++i) path.push_back(&path.back()->Child("L" + std::to_string(i)));
  path.back()->Representation({{"ZOTPart", "leaf.prt"}});
  // The parent of the leaf is active: the lookup goes all the way down.
  path.pop_back();
  assembly.SetActive(path);

  const reader::DecodedExport decoded = ExportAndCheck(assembly);
  ASSERT_EQ(decoded.node_count, kDepth);
  ASSERT_EQ(decoded.entries.size(), 1u);
  const std::vector<std::int32_t>& numbers = decoded.entries[0].node_numbers;
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(kDepth));
  EXPECT_EQ(numbers.front(), 1);
  EXPECT_EQ(numbers.back(), kDepth);
  ASSERT_TRUE(decoded.active);
  EXPECT_EQ(decoded.active->active_number, 2);
  ASSERT_EQ(decoded.active->children.size(), 1u);
  EXPECT_EQ(decoded.active->children[0].child_number, 1);
}

TEST(SizeTest, FlatProductWithManyChildrenExports) {
  const int children = FullSize() ? 100000 : 10000;
  Assembly assembly;
  Instance& root = assembly.Root("R");
  for (int i = 0; i < children; ++i) {
    // Every thousandth child is an instance of one shared part, so the active root's
    // blocks list related instances.
    Instance& child = root.Child("C" + std::to_string(i), i % 1000 == 0 ? "Shared" : "");
    child.Representation({{"ZOTPart", "p" + std::to_string(i)}});
  }
  assembly.ClearEditor();

  const reader::DecodedExport decoded = ExportAndCheck(assembly);
  ASSERT_EQ(decoded.node_count, children + 1);
  ASSERT_EQ(decoded.entries.size(), static_cast<std::size_t>(children));
  EXPECT_EQ(decoded.entries.back().node_numbers,
            (std::vector<std::int32_t>{children, children + 1}));
  ASSERT_TRUE(decoded.active);
  EXPECT_EQ(decoded.active->active_number, children + 1);
  ASSERT_EQ(decoded.active->children.size(), static_cast<std::size_t>(children));
  EXPECT_EQ(decoded.active->children[0].instance_numbers.size(),
            static_cast<std::size_t>(children / 1000));
  EXPECT_EQ(decoded.active->children[1].instance_numbers.size(), 1u);
}

}  // namespace
}  // namespace zot::test
