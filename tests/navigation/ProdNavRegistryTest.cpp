// The registry of root navigators: positions, duplicates, removal, the earliest match,
// null entries, and navigators destroyed while registered.
//
// The registry is process-wide and never reset. Tests that need it absent run in a
// fresh process of their own; the others assert on positions relative to what they
// registered and unregister everything before they end.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FreshProcess.h"
#include "ProdNav.h"
#include "TestNavigators.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

void RegistryFromFirstUse() {
  CallLog log;
  auto [product, impl] = MakeProduct();
  auto first = MakeNavigator(product, "first", log);
  auto second = MakeNavigator(product, "second", log);
  const host::LiveCounts start = host::Live();

  // Before any AddRoot: nothing found, nothing removed, no registry made.
  CHECK_OR_EXIT(ProdNav::FindRoot(product) == nullptr);
  CHECK_OR_EXIT(ProdNav::RemoveRoot(first.get()) == 0);
  CHECK_OR_EXIT(host::Live().collections == start.collections);
  // A destroyed navigator does not make one either.
  MakeNavigator(product, "unregistered", log).reset();
  CHECK_OR_EXIT(host::Live().collections == start.collections);

  CHECK_OR_EXIT(ProdNav::AddRoot(first.get()) == 1);
  CHECK_OR_EXIT(host::Live().collections == start.collections + 1);
  CHECK_OR_EXIT(ProdNav::AddRoot(first.get()) == 1);
  CHECK_OR_EXIT(ProdNav::AddRoot(second.get()) == 2);
  CHECK_OR_EXIT(ProdNav::AddRoot(nullptr) == 3);
  CHECK_OR_EXIT(ProdNav::AddRoot(nullptr) == 3);

  // Emptied, the registry stays and positions start again after what is left.
  CHECK_OR_EXIT(ProdNav::RemoveRoot(first.get()) == 1);
  CHECK_OR_EXIT(ProdNav::RemoveRoot(second.get()) == 1);
  CHECK_OR_EXIT(ProdNav::RemoveRoot(nullptr) == 1);
  CHECK_OR_EXIT(ProdNav::RemoveRoot(nullptr) == 0);
  CHECK_OR_EXIT(ProdNav::FindRoot(product) == nullptr);
  CHECK_OR_EXIT(host::Live().collections == start.collections + 1);
  CHECK_OR_EXIT(ProdNav::AddRoot(second.get()) == 1);
  CHECK_OR_EXIT(ProdNav::RemoveRoot(second.get()) == 1);
  std::exit(0);
}

TEST(ProdNavRegistryFreshProcess, PositionsFromFirstUse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RegistryFromFirstUse(), testing::ExitedWithCode(0), "");
}

TEST(ProdNavRegistry, SameNavigatorKeepsItsPositionAndRemovalShiftsLaterOnes) {
  CallLog log;
  auto [product, impl] = MakeProduct();
  auto a = MakeNavigator(product, "a", log);
  auto b = MakeNavigator(product, "b", log);
  auto c = MakeNavigator(product, "c", log);

  const int posA = ProdNav::AddRoot(a.get());
  EXPECT_EQ(ProdNav::AddRoot(b.get()), posA + 1);
  EXPECT_EQ(ProdNav::AddRoot(a.get()), posA);
  EXPECT_EQ(ProdNav::AddRoot(c.get()), posA + 2);
  EXPECT_EQ(ProdNav::AddRoot(b.get()), posA + 1);

  EXPECT_EQ(ProdNav::RemoveRoot(a.get()), posA);
  EXPECT_EQ(ProdNav::RemoveRoot(a.get()), 0);
  EXPECT_EQ(ProdNav::AddRoot(c.get()), posA + 1);
  EXPECT_EQ(ProdNav::AddRoot(a.get()), posA + 2);

  for (auto* nav : {a.get(), b.get(), c.get()}) EXPECT_NE(ProdNav::RemoveRoot(nav), 0);
}

TEST(ProdNavRegistry, FindRootGivesTheEarliestMatchAndSkipsNullEntries) {
  CallLog log;
  auto [p, pImpl] = MakeProduct();
  auto [q, qImpl] = MakeProduct();
  ZOTIProduct_var none;
  auto onP1 = MakeNavigator(p, "onP1", log);
  auto onP2 = MakeNavigator(p, "onP2", log);
  auto onNone = MakeNavigator(none, "onNone", log);

  // Registration order: a null entry, then onNone, onP1, onP2.
  ProdNav::AddRoot(nullptr);
  ProdNav::AddRoot(onNone.get());
  ProdNav::AddRoot(onP1.get());
  ProdNav::AddRoot(onP2.get());

  struct Case {
    const char* name;
    ZOTIProduct_var* product;
    ProdNav* expected;
  };
  const Case cases[] = {
      {"two on the same product", &p, onP1.get()},
      {"no navigator on it", &q, nullptr},
      {"a null handle matches a navigator without product", &none, onNone.get()},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ProdNav::FindRoot(*row.product), row.expected);
  }

  ProdNav::RemoveRoot(onP1.get());
  EXPECT_EQ(ProdNav::FindRoot(p), onP2.get());
  // A handle on the same product, held separately, finds the same navigator.
  ZOTIProduct_var sameP(pImpl);
  EXPECT_EQ(ProdNav::FindRoot(sameP), onP2.get());

  ProdNav::RemoveRoot(onP2.get());
  ProdNav::RemoveRoot(onNone.get());
  ProdNav::RemoveRoot(nullptr);
  EXPECT_EQ(ProdNav::FindRoot(p), nullptr);
}

// A navigator destroyed without RemoveRoot leaves the registry: FindRoot never reads
// a destroyed navigator (the address sanitizer would report it).
TEST(ProdNavRegistry, DestroyedNavigatorLeavesTheRegistry) {
  CallLog log;
  auto [p, pImpl] = MakeProduct();
  auto destroyed = MakeNavigator(p, "destroyed", log);
  auto later = MakeNavigator(p, "later", log);
  auto last = MakeNavigator(p, "last", log);

  const int position = ProdNav::AddRoot(destroyed.get());
  EXPECT_EQ(ProdNav::AddRoot(later.get()), position + 1);
  ProdNav* gone = destroyed.get();
  destroyed.reset();

  EXPECT_EQ(ProdNav::FindRoot(p), later.get());
  EXPECT_EQ(ProdNav::RemoveRoot(gone), 0);
  // Later navigators moved up into the freed position.
  EXPECT_EQ(ProdNav::AddRoot(later.get()), position);
  EXPECT_EQ(ProdNav::AddRoot(last.get()), position + 1);

  ProdNav::RemoveRoot(later.get());
  ProdNav::RemoveRoot(last.get());
}

}  // namespace
}  // namespace zot::test
