// The instance walks: defining feature first, then every instance of the reference in
// pre-order with hidden ones included, coherent with GetDefiningProduct and
// ResolveInstance; and the odd walks a host may give.
#include <gtest/gtest.h>

#include <functional>

#include "HostTestSupport.h"
#include "ZOTIProduct.h"
#include "ZOTISpecObject.h"
#include "ZOTPrdServices.h"
#include "ZOTSpecIterator.h"
#include "host/Assembly.h"

namespace zot::host {
namespace {

using testing::Drain;
using testing::Names;

// R { A:P { B:P hidden }, C:Q, D:P }: the instances of P in pre-order are A, B, D.
class InstanceWalkTest : public ::testing::Test {
 protected:
  InstanceWalkTest() {
    Instance& r = assembly.Root("R");
    Instance& a = r.Child("A", "P");
    a.Child("B", "P").Hidden();
    r.Child("C", "Q");
    r.Child("D", "P");
  }

  Instance& At(std::vector<std::string> path) { return *assembly.Find(path); }

  // The product walk the way the library reaches it from an instance.
  ZOTSpecIterator* ProductWalkOf(Instance& instance) {
    ZOTIProduct_var product(instance.product());
    ZOTIProduct_var resolved = product->ResolveInstance(product);
    ZOTSpecIterator* walk = nullptr;
    _GetProdListOfAllInstances(resolved, walk);
    return walk;
  }

  Assembly assembly;
};

TEST_F(InstanceWalkTest, BothWalksGiveTheFeatureThenEveryInstanceInPreOrderHiddenIncluded) {
  Reference& p = assembly.GetReference("P");
  std::vector<ZOTBaseUnknown_var> productWalk = Drain(ProductWalkOf(At({"R", "D"})));
  EXPECT_EQ(Names(productWalk, assembly, p), "F A B D");

  // The feature walk starts from the product walk's first element, as the library does.
  ZOTISpecObject_var feature(productWalk.front());
  ASSERT_NE(feature, nullptr);
  ZOTSpecIterator* walk = nullptr;
  ASSERT_GE(ZOTPrdServices::GetAllInstances(feature.get(), walk), 0);
  ASSERT_NE(walk, nullptr);
  std::vector<ZOTBaseUnknown_var> featureWalk = Drain(walk);
  EXPECT_EQ(Names(featureWalk, assembly, p), "F A B D");

  // The instances delivered are the instance components themselves.
  EXPECT_EQ(featureWalk[2], At({"R", "A", "B"}).component());
  EXPECT_EQ(ZOTIProduct_var(featureWalk[3]), At({"R", "D"}).product());

  std::vector<Instance*> expected{&At({"R", "A"}), &At({"R", "A", "B"}), &At({"R", "D"})};
  EXPECT_EQ(p.Instances(), expected);
}

TEST_F(InstanceWalkTest, DefiningAndResolvedProductAreTheInstancesReference) {
  ZOTIProduct_var other(At({"R", "C"}).product());
  for (const auto& path : std::vector<std::vector<std::string>>{{"R", "A"}, {"R", "A", "B"}}) {
    SCOPED_TRACE(path.back());
    ZOTIProduct_var product(At(path).product());
    EXPECT_EQ(product->GetDefiningProduct(), assembly.GetReference("P").product());
    // Whatever product it is resolved against.
    EXPECT_EQ(product->ResolveInstance(other), assembly.GetReference("P").product());
    EXPECT_EQ(&At(path).reference(), &assembly.GetReference("P"));
  }
  // A reference is its own defining product.
  ZOTIProduct_var reference(assembly.GetReference("Q").product());
  EXPECT_EQ(reference->GetDefiningProduct(), reference);
}

TEST_F(InstanceWalkTest, OnlyAReferenceAndItsFeatureHaveWalks) {
  ZOTIProduct_var instance(At({"R", "A"}).product());
  ZOTSpecIterator* walk = nullptr;
  _GetProdListOfAllInstances(instance, walk);
  EXPECT_EQ(walk, nullptr);
  ZOTIProduct_var none;
  _GetProdListOfAllInstances(none, walk);
  EXPECT_EQ(walk, nullptr);

  ZOTISpecObject_var ownFeature(At({"R", "A"}).component());
  ASSERT_NE(ownFeature, nullptr);
  EXPECT_LT(ZOTPrdServices::GetAllInstances(ownFeature.get(), walk), 0);
  EXPECT_EQ(walk, nullptr);
  EXPECT_LT(ZOTPrdServices::GetAllInstances(nullptr, walk), 0);
  EXPECT_EQ(walk, nullptr);
}

TEST_F(InstanceWalkTest, OddWalksDeliverWhatTheyAreSetTo) {
  struct Case {
    const char* name;
    std::function<void(Reference&)> set;
    const char* productWalk;  // "none": no iterator
    const char* featureWalk;  // "none": no iterator, "fail": negative result, "no feature"
  };
  const Case cases[] = {
      {"coherent", [](Reference&) {}, "F A B D", "F A B D"},
      {"product walk null", [](Reference& r) { r.ProductWalkNull(); }, "none", "F A B D"},
      {"product walk empty", [](Reference& r) { r.ProductWalkEmpty(); }, "", "F A B D"},
      {"product walk keep 1", [](Reference& r) { r.ProductWalkKeep(1); }, "F A", "F A B D"},
      {"product walk keep 0", [](Reference& r) { r.ProductWalkKeep(0); }, "F", "F A B D"},
      {"product walk extra 2", [](Reference& r) { r.ProductWalkExtra(2); }, "F A B D D D",
       "F A B D"},
      {"feature walk null", [](Reference& r) { r.FeatureWalkNull(); }, "F A B D", "none"},
      {"feature walk empty", [](Reference& r) { r.FeatureWalkEmpty(); }, "F A B D", ""},
      {"feature walk keep 2", [](Reference& r) { r.FeatureWalkKeep(2); }, "F A B D", "F A B"},
      {"feature walk extra 1", [](Reference& r) { r.FeatureWalkExtra(1); }, "F A B D", "F A B D D"},
      {"keep then extra", [](Reference& r) { r.FeatureWalkKeep(1).FeatureWalkExtra(2); }, "F A B D",
       "F A A A"},
      {"GetAllInstances fails", [](Reference& r) { r.GetAllInstancesResult(E_FAIL); }, "F A B D",
       "fail"},
      {"defining feature missing", [](Reference& r) { r.DefiningFeatureMissing(); }, "- A B D",
       "- A B D"},
      {"defining feature without interface",
       [](Reference& r) { r.DefiningFeatureWithoutInterface(); }, "F A B D", "no feature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Assembly a;
    Instance& r = a.Root("R");
    r.Child("A", "P").Child("B", "P").Hidden();
    r.Child("D", "P");
    Reference& p = a.GetReference("P");
    c.set(p);

    ZOTIProduct_var reference(p.product());
    ZOTSpecIterator* walk = nullptr;
    _GetProdListOfAllInstances(reference, walk);
    EXPECT_EQ(walk ? Names(Drain(walk), a, p) : "none", c.productWalk);

    // The feature is taken from the reference directly, so that every shape of the
    // product walk still reaches it.
    ZOTISpecObject_var feature(p.product());
    std::string got;
    if (feature == nullptr) {
      got = "no feature";
    } else {
      walk = nullptr;
      HRESULT rc = ZOTPrdServices::GetAllInstances(feature.get(), walk);
      if (rc < 0) {
        EXPECT_EQ(walk, nullptr);
        got = "fail";
      } else {
        got = walk ? Names(Drain(walk), a, p) : "none";
      }
    }
    EXPECT_EQ(got, c.featureWalk);
  }
}

TEST_F(InstanceWalkTest, DefiningProductNullLeavesResolveInstanceAnswering) {
  assembly.GetReference("P").DefiningProductNull();
  ZOTIProduct_var product(At({"R", "A"}).product());
  EXPECT_EQ(product->GetDefiningProduct(), nullptr);
  EXPECT_EQ(product->ResolveInstance(product), assembly.GetReference("P").product());
}

TEST_F(InstanceWalkTest, WalksFollowStructureChangesAndOldWalksStayUsable) {
  Reference& p = assembly.GetReference("P");
  ZOTSpecIterator* before = ProductWalkOf(At({"R", "A"}));
  ZOTBaseUnknown_var first;
  ASSERT_GE(before->NextElement(first), 0);

  // Made after D, but before it in pre-order.
  At({"R", "A"}).Child("X", "P");
  At({"R", "D"}).Child("E", "P");
  At({"R"}).Child("G", "P");
  EXPECT_EQ(Names(Drain(ProductWalkOf(At({"R", "A"}))), assembly, p), "F A B X D E G");
  EXPECT_EQ(p.Instances().size(), 6u);
  // A walk taken before the change delivers the list it was made with.
  EXPECT_EQ(Names(Drain(before), assembly, p), "A B D");
}

TEST(InstanceWalkDeepTest, ADeepChainWalksWithoutRecursion) {
  Assembly assembly;
  Instance* at = &assembly.Root("R");
  for (int i = 0; i < 200000; ++i) at = &at->Child("N" + std::to_string(i), "P");
  EXPECT_EQ(assembly.GetReference("P").Instances().size(), 200000u);
  EXPECT_EQ(assembly.GetReference("P").Instances().back(), at);
}

}  // namespace
}  // namespace zot::host
