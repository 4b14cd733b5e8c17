// The table of virtual operations is part of the binary interface: navigators of other
// modules are compiled against it. ProdNav's own operations follow the event
// subscriber's last one, in a fixed order, and its overrides take the inherited slots.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ProdNav.h"
#include "TestNavigators.h"

namespace zot::test {
namespace {

// The slot index a pointer to a virtual member function names, or -1 for a
// non-virtual one. In the Itanium C++ ABI on x86 the pointer's first word holds one
// plus the slot's byte offset in the table.
template <class Method>
std::ptrdiff_t SlotOf(Method method) {
  static_assert(sizeof(Method) == 2 * sizeof(std::uintptr_t), "Itanium member pointer");
  std::uintptr_t words[2];
  std::memcpy(words, &method, sizeof words);
  if ((words[0] & 1u) == 0) return -1;
  return static_cast<std::ptrdiff_t>((words[0] - 1) / sizeof(void*));
}

TEST(ProdNavVirtualTable, OwnOperationsFollowTheEventSubscribersInOrder) {
#if !(defined(__x86_64__) || defined(__i386__))
  GTEST_SKIP() << "member pointer layout checked on x86 only";
#endif
  using LastSubscriberOperation = void (ZOTEventSubscriber::*)(ZOTBaseUnknown*, char*);
  const std::ptrdiff_t last = SlotOf(
      static_cast<LastSubscriberOperation>(&ZOTEventSubscriber::RemoveInterfaceSubscriptions));
  ASSERT_GT(last, 0);

  struct Case {
    const char* operation;
    std::ptrdiff_t slot;
    std::ptrdiff_t expected;
  };
  const Case cases[] = {
      {"CreateChildren", SlotOf(&ProdNav::CreateChildren), last + 1},
      {"CreateChild", SlotOf(&ProdNav::CreateChild), last + 2},
      {"BuildInformation", SlotOf(&ProdNav::BuildInformation), last + 3},
      {"CheckConsistency", SlotOf(&ProdNav::CheckConsistency), last + 4},
      {"Initialize", SlotOf(&ProdNav::Initialize), last + 5},
      {"GetMetaObject", SlotOf(&ProdNav::GetMetaObject), SlotOf(&ZOTBaseUnknown::GetMetaObject)},
      {"IsA", SlotOf(&ProdNav::IsA), SlotOf(&ZOTBaseUnknown::IsA)},
      {"IsAKindOf", SlotOf(&ProdNav::IsAKindOf), SlotOf(&ZOTBaseUnknown::IsAKindOf)},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.operation);
    EXPECT_EQ(row.slot, row.expected);
  }
}

// A navigator that overrides only the pure operations: through the base pointers that
// other modules hold, the inherited operations answer with ProdNav's behaviour.
TEST(ProdNavVirtualTable, BasePointersReachProdNavsOperations) {
  class MinimalNavigator : public ProdNav {
   public:
    using ProdNav::ProdNav;
    ProdNav* CreateChild(ZOTIProduct_var&) override {
      ++children;
      return nullptr;
    }
    ProdNav* BuildInformation() override { return this; }
    int children = 0;
  };
  auto [child, childImpl] = MakeProduct();
  auto [product, impl] = MakeProduct();
  impl->children = {ZOTBaseUnknown_var(child)};
  ComponentPtr<MinimalNavigator> nav(new MinimalNavigator(product));

  ProdNav* asNavigator = nav.get();
  ZOTEventSubscriber* asSubscriber = nav.get();
  ZOTBaseUnknown* asComponent = nav.get();
  EXPECT_EQ(asNavigator->CheckConsistency(), 1);
  EXPECT_EQ(asNavigator->CreateInformation(), asNavigator);
  EXPECT_EQ(nav->children, 1);
  EXPECT_STREQ(asComponent->IsA(), "ProdNav");
  EXPECT_EQ(asSubscriber->GetMetaObject(), ProdNav::MetaObject());
  EXPECT_NE(asComponent->IsAKindOf("ProdNav"), 0);
}

}  // namespace
}  // namespace zot::test
