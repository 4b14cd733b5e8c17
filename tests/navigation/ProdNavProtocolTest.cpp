// The children and information protocol: what CreateChildren hands to CreateChild,
// and which calls CreateInformation makes for each outcome of its two stages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ProdNav.h"
#include "TestNavigators.h"
#include "ZOTPlatformError.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using Calls = std::vector<std::string>;

// Each row drives the real CreateChildren over a FakeProduct, and the recording navigator logs the
// raw pointer that every CreateChild receives. Comparing that log as a vector checks order, count
// and null entries at once.
TEST(ProdNavChildren, EachListedElementReachesCreateChildInListOrder) {
  auto [a, aImpl] = MakeProduct();
  auto [b, bImpl] = MakeProduct();
  auto [c, cImpl] = MakeProduct();
  ComponentPtr<PlainComponent> plain(new PlainComponent);

  struct Case {
    const char* name;
    bool listsNull;
    std::vector<ZOTBaseUnknown_var> listed;
    unsigned char expected;
    // Compared by pointer identity. The handles a, b and c above keep these products alive for the
    // whole test, so an address cannot be reused by another product.
    std::vector<ZOTIProduct*> handedToCreateChild;
  };
  const std::vector<Case> cases = {
      {"null listing", true, {}, 0, {}},
      {"empty listing", false, {}, 1, {}},
      {"three products",
       false,
       {ZOTBaseUnknown_var(a), ZOTBaseUnknown_var(b), ZOTBaseUnknown_var(c)},
       1,
       {aImpl, bImpl, cImpl}},
      // An element without the product interface still gets its CreateChild, with a
      // null handle.
      {"elements that are not products",
       false,
       {ZOTBaseUnknown_var(b), ZOTBaseUnknown_var(), ZOTBaseUnknown_var(plain.get())},
       1,
       {bImpl, nullptr, nullptr}},
  };

  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto [parent, parentImpl] = MakeProduct();
    parentImpl->listsNull = row.listsNull;
    parentImpl->children = row.listed;
    CallLog log;
    auto nav = MakeNavigator(parent, "nav", log);
    // Taken once the parent, its listed handles and the navigator exist, so the comparison after
    // the call measures only what CreateChildren itself created or kept.
    const host::LiveCounts before = host::Live();

    // A null listing gives 0 but an empty one gives 1: having no children is a success, having no
    // list is not.
    EXPECT_EQ(nav->CreateChildren(), row.expected);

    EXPECT_EQ(parentImpl->listings, 1);
    EXPECT_EQ(parentImpl->askedInterface, "ZOTIProduct");
    EXPECT_EQ(log.children, row.handedToCreateChild);
    // The list is deleted and every child handle released.
    EXPECT_EQ(host::Live(), before);
  }
}

// The same protocol over the host's products: the listing is asked for once (never
// for a null product), and each child arrives as its own product interface.
TEST(ProdNavChildren, HostAssemblyListingReachesCreateChild) {
  host::Assembly assembly;
  host::Instance& root = assembly.Root("R");
  host::Instance& a = root.Child("A");
  host::Instance& b = root.Child("B");
  // Stays in the root's listing but cannot answer for the product interface, so it must arrive as
  // a null in third place instead of being dropped.
  root.Child("NoProduct").Without(host::Interface::Product);
  host::Instance& c = root.Child("C");
  host::Instance& leaf = a.Child("Leaf");
  // A grandchild of the root. Like Leaf it must not show up in the root's row, because one
  // CreateChildren call covers direct children only.
  host::Instance& unlisted = b.Child("X").ListingNull();

  struct Case {
    const char* name;
    host::Instance* instance;  // null: a navigator without product
    unsigned char expected;
    std::vector<ZOTIProduct*> handedToCreateChild;
    // How many times the row may ask for the listing. The null product expects 0 calls and still a
    // result of 1, unlike a product whose listing is null, which is asked once and gives 0.
    std::uint64_t listings;
  };
  const std::vector<Case> cases = {
      {"null product", nullptr, 1, {}, 0},
      {"null listing", &unlisted, 0, {}, 1},
      {"leaf", &leaf, 1, {}, 1},
      {"four children, one without product",
       &root,
       1,
       {a.product(), b.product(), nullptr, c.product()},
       1},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    ZOTIProduct_var product(row.instance ? row.instance->product() : nullptr);
    CallLog log;
    auto nav = MakeNavigator(product, "nav", log);
    // The counter keeps running from row to row and is not reset here, so each row compares the
    // difference.
    const std::uint64_t listingsBefore = host::CallCount(host::Call::ListChildProducts);
    const host::LiveCounts before = host::Live();

    EXPECT_EQ(nav->CreateChildren(), row.expected);

    EXPECT_EQ(host::CallCount(host::Call::ListChildProducts) - listingsBefore, row.listings);
    EXPECT_EQ(log.children, row.handedToCreateChild);
    EXPECT_EQ(host::Live(), before);
  }
}

TEST(ProdNavChildren, PlatformErrorFromTheListingPassesThrough) {
  host::Assembly assembly;
  host::Instance& root = assembly.Root("R");
  root.Child("A");
  ZOTIProduct_var product = assembly.RootProduct();
  CallLog log;
  auto nav = MakeNavigator(product, "nav", log);
  const host::LiveCounts before = host::Live();

  // The assembly and the navigator are built before the reset, so their calls do not use up the
  // fault: the first counted call that CreateChildren makes is the one that throws.
  host::ResetCallCounts();
  host::InjectFaultAt(1, host::FaultKind::Throw);
  EXPECT_THROW(nav->CreateChildren(), ZOTPlatformError);
  // Drops the plan so that a fault which was not consumed cannot hit a later call or another test.
  host::ClearFaults();

  // The failed call is counted too. A count of 1 shows that the fault landed on the listing itself
  // and that CreateChildren did not ask again.
  EXPECT_EQ(host::CallCount(host::Call::ListChildProducts), 1u);
  EXPECT_TRUE(log.children.empty());
  EXPECT_EQ(host::Live(), before);
}

TEST(ProdNavChildren, PlatformErrorFromCreateChildPassesThroughAndReleasesTheListing) {
  class ThrowingNavigator : public RecordingNavigator {
   public:
    using RecordingNavigator::RecordingNavigator;
    ProdNav* CreateChild(ZOTIProduct_var& child) override {
      // Logs before raising, so the test can tell how many children were reached when the error
      // left the loop.
      RecordingNavigator::CreateChild(child);
      ZOTRaiseError("child refused");
    }
  };
  auto [child, childImpl] = MakeProduct();
  auto [parent, parentImpl] = MakeProduct();
  // The same child is listed twice. If the loop went on after the first error, the log would hold
  // two entries instead of one.
  parentImpl->children = {ZOTBaseUnknown_var(child), ZOTBaseUnknown_var(child)};
  CallLog log;
  ComponentPtr<ThrowingNavigator> nav(new ThrowingNavigator(parent, "nav", log));
  const host::LiveCounts before = host::Live();

  EXPECT_THROW(nav->CreateChildren(), ZOTPlatformError);

  EXPECT_EQ(log.children, std::vector<ZOTIProduct*>{childImpl});
  // The list and its two child handles must be released while the exception unwinds, not only on
  // the normal path.
  EXPECT_EQ(host::Live(), before);
}

// Ownership is checked in steps: the caller's handle is cleared, the navigator must still reach
// the product and list its children, and the product must go away with the navigator.
TEST(ProdNavChildren, NavigatorHoldsTheProductItWasGiven) {
  auto [product, impl] = MakeProduct();
  CallLog log;
  // Counts the product but not yet the navigator. The live count can therefore end up below this
  // value only if the product itself was destroyed.
  const host::LiveCounts before = host::Live();
  {
    auto nav = MakeNavigator(product, "nav", log);
    EXPECT_TRUE(nav->GetProduct() == impl);
    // A reference of its own: the caller's handle can go.
    product = nullptr;
    EXPECT_TRUE(nav->GetProduct() == impl);
    EXPECT_EQ(nav->CreateChildren(), 1);
    EXPECT_EQ(impl->listings, 1);
  }
  // Destroying the navigator released its reference: the product is gone too.
  EXPECT_LT(host::Live().components, before.components);
}

// CreateInformation gives up only when both stages answer false; one true answer is enough to go
// on to BuildInformation. CheckConsistency is called even after CreateChildren has answered 0, so
// both calls appear in every row.
TEST(ProdNavInformation, CallsAndResultForEachStageOutcome) {
  struct Case {
    const char* name;
    bool listsNull;  // base CreateChildren: false for a null listing
    // Left empty, the stage runs ProdNav's own implementation. A value of 0 or 1 replaces the
    // answer without running it.
    std::optional<unsigned char> childrenResult;
    std::optional<unsigned char> consistencyResult;
    bool buildsNavigator;
    Calls calls;
  };
  // The product in these rows has no children, so no CreateChild entry ever appears between the
  // two stages.
  const Calls bothStages = {"nav.CreateChildren", "nav.CheckConsistency"};
  const Calls fullBuild = {"nav.CreateChildren", "nav.CheckConsistency", "nav.BuildInformation",
                           "built.Initialize"};
  const std::vector<Case> cases = {
      {"both stages true", false, {}, {}, true, fullBuild},
      {"children false, base consistency true", true, {}, {}, true, fullBuild},
      {"children true, consistency false", false, 1, 0, true, fullBuild},
      {"both stages false", false, 0, 0, true, bothStages},
      {"build gives null",
       false,
       {},
       {},
       false,
       {"nav.CreateChildren", "nav.CheckConsistency", "nav.BuildInformation"}},
  };

  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    auto [product, impl] = MakeProduct();
    impl->listsNull = row.listsNull;
    CallLog log;
    ZOTIProduct_var none;
    // Has no product of its own but shares the log, so its Initialize call is recorded as
    // "built.Initialize" and can be told apart from calls on nav.
    auto built = MakeNavigator(none, "built", log);
    auto nav = MakeNavigator(product, "nav", log);
    nav->childrenResult = row.childrenResult;
    nav->consistencyResult = row.consistencyResult;
    // A borrowed pointer: the built handle stays the owner, and CreateInformation must hand back
    // this same navigator.
    nav->built = row.buildsNavigator ? built.get() : nullptr;
    // Only a full build returns a navigator. In the row where both stages are false
    // BuildInformation would have had one to give, so the null result there shows that it was not
    // used.
    ProdNav* expected = row.calls == fullBuild ? built.get() : nullptr;

    // Through the base, as the caller of another module calls it.
    ProdNav* base = nav.get();
    EXPECT_EQ(base->CreateInformation(), expected);
    EXPECT_EQ(log.calls, row.calls);
  }
}

}  // namespace
}  // namespace zot::test
