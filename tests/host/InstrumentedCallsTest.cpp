// The host under instrumentation: per-instance call counts, live objects balancing over
// a full use of the model, and faults injected into the host's own operations.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "ZOTDocument.h"
#include "ZOTILinkableObject.h"
#include "ZOTIMovable.h"
#include "ZOTIPersistentObject.h"
#include "ZOTIPrdRepresentation.h"
#include "ZOTIProduct.h"
#include "ZOTIProductRep.h"
#include "ZOTISpecAttrAccess.h"
#include "ZOTISpecAttrKey.h"
#include "ZOTISpecObject.h"
#include "ZOTIVisProperties.h"
#include "ZOTListValZOTBaseUnknown_var.h"
#include "ZOTListValZOTUnicodeString.h"
#include "ZOTPlatformError.h"
#include "ZOTPrdServices.h"
#include "ZOTSpecIterator.h"
#include "ZOTVisPropertiesValues.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::host {
namespace {

class InstrumentedCallsTest : public ::testing::Test {
 protected:
  // R { A:P, H:P hidden }. Only H asks for counting. The reset comes last so that calls made while
  // building do not show up in a test's counts.
  InstrumentedCallsTest() {
    Instance& r = assembly.Root("R").Component(1).Position(2);
    r.Child("A", "P").Representation({{"ZOTPart", "p"}});
    r.Child("H", "P").Hidden().CountCalls();
    ResetCallCounts();
  }
  // Faults and always-negative settings belong to no assembly and would leak into the next test.
  // This body runs before the assembly member is destroyed, so teardown also runs without them.
  ~InstrumentedCallsTest() override {
    ClearFaults();
    for (std::size_t c = 0; c < kCallCount; ++c) SetAlwaysNegative(static_cast<Call>(c), false);
  }
  Instance& At(std::vector<std::string> path) { return *assembly.Find(path); }

  Assembly assembly;
};

TEST_F(InstrumentedCallsTest, ListingOfAHiddenChildIsCountedOnThatChild) {
  Instance& hidden = At({"R", "H"});
  // The caller owns the returned list, so it goes straight into a unique_ptr.
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> list(
      ZOTIProduct_var(assembly.root().product())->ListChildProducts("ZOTIProduct"));
  ZOTVisPropertiesValues values;
  ZOTIVisProperties_var(hidden.component())->GetProperties(values, 7, 0, 0, 0);
  // Listing the root's children is counted on the root and not on H. H's single QueryInterface
  // comes from the cast to ZOTIVisProperties_var, so the listing added none.
  EXPECT_EQ(hidden.CallCount(Call::ListChildProducts), 0u);
  EXPECT_EQ(hidden.CallCount(Call::GetProperties), 1u);
  EXPECT_EQ(hidden.CallCount(Call::QueryInterface), 1u);
  EXPECT_EQ(CallCount(Call::ListChildProducts), 1u);

  // Only when H itself is asked for its children does its own count go from 0 to 1.
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> own(
      ZOTIProduct_var(hidden.product())->ListChildProducts("ZOTIProduct"));
  EXPECT_EQ(hidden.CallCount(Call::ListChildProducts), 1u);
  // Counting must be asked for, so that a zero never means "not counted".
  EXPECT_THROW(At({"R", "A"}).CallCount(Call::ListChildProducts), std::logic_error);
}

// Takes everything the model hands out once, and lets it all go.
void UseEverything(Assembly& assembly) {
  Instance& a = *assembly.Find({"R", "A"});
  ZOTIProduct_var root(assembly.root().product());
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> children(root->ListChildProducts("ZOTIProduct"));
  ZOTIProduct_var product(a.product());
  ZOTIProduct_var defining = product->GetDefiningProduct();
  ZOTIProduct_var resolved = product->ResolveInstance(defining);
  ZOTSpecIterator* walk = nullptr;
  _GetProdListOfAllInstances(resolved, walk);
  // The walk must be owned before the pointer is used again: the GetAllInstances call below writes
  // its own iterator into the same variable.
  std::unique_ptr<ZOTSpecIterator> productWalk(walk);
  ZOTBaseUnknown_var first;
  productWalk->NextElement(first);
  // The first element of the product walk is the defining feature, which is what GetAllInstances
  // wants; an instance's own component would be refused.
  ZOTISpecObject_var feature(first);
  void* p = nullptr;
  feature->QueryInterface(ZOTISpecObject::ClassId(), &p);
  ZOTISpecObject_var held;
  // The raw QueryInterface hands its pointer out through a void*. Attaching it lets the handle
  // release it at the end, which the balance check of the caller depends on.
  held.Attach(static_cast<ZOTISpecObject*>(p));
  ZOTPrdServices::GetAllInstances(held.get(), walk);
  std::unique_ptr<ZOTSpecIterator> featureWalk(walk);
  ZOTBaseUnknown_var element;
  while (featureWalk->NextElement(element) >= 0) {
  }

  ZOTIPrdRepresentation_var rep;
  ZOTIProductRep_var(product)->GetRepresentation(rep);
  ZOTListValZOTBaseUnknown_var* documents = nullptr;
  ZOTListValZOTUnicodeString* typeNames = nullptr;
  rep->ListDocuments(documents, typeNames);
  // Both lists pass to the caller, and each needs its own owner; forgetting one would show as a
  // difference in the live counts.
  std::unique_ptr<ZOTListValZOTBaseUnknown_var> d(documents);
  std::unique_ptr<ZOTListValZOTUnicodeString> t(typeNames);

  ZOTIPersistentObject_var object;
  object.Attach(ZOTILinkableObject_var(product)->GetPersistentObject());
  _SEQUENCE_octet bytes = object->GetIdentifierBytes(1, 0);
  ZOTILinkableObject_var(root)->GetOwningDocument()->StorageName();
  ZOTILinkableObject_var(product)->GetOwningDocument()->StorageName();

  ZOTISpecAttrAccess_var access(root);
  ZOTISpecAttrKey_var key;
  key.Attach(access->FindAttributeKey("_Component"));
  access->ReadIntegerAttribute(key.get());
  ZOTBaseUnknown_var bag = GetBagRepFeature(access, ZOTRepMode_Default, 1, 0, 0);
}

TEST_F(InstrumentedCallsTest, LiveCountsBalanceOverUseAndOverAWholeAssembly) {
  // Two baselines are compared. The inner one, taken after building, shows that using the model
  // leaves nothing behind; the outer one shows that destroying the assembly gives back everything
  // it made. The inner block is needed so that the assembly is gone before the last check.
  const LiveCounts outside = Live();
  {
    Assembly other;
    Instance& r = other.Root("R").Component(1).Position(2);
    r.Child("A", "P").Representation({{"ZOTPart", "p"}, {"model", "m", false}});
    r.Child("H", "P").Hidden();
    other.SetActive({"R", "A"});
    const LiveCounts built = Live();
    UseEverything(other);
    EXPECT_EQ(Live(), built);
  }
  EXPECT_EQ(Live(), outside);
}

// One host operation on the fixture, reporting whether it answered negatively; whatever
// it obtained is released before it returns.
struct Operation {
  const char* name;
  // The call to be faulted. The operation may make other calls on its way there, which is why
  // RunFaulted first looks for its position.
  Call call;
  std::function<bool(Assembly&)> run;
};

std::vector<Operation> Operations() {
  // The lambdas below outlive this function, so they capture this helper by copy; a reference
  // would dangle once the vector is returned.
  auto productOf = [](Assembly& a) { return ZOTIProduct_var(a.Find({"R", "A"})->product()); };
  return {
      {"QueryInterface", Call::QueryInterface,
       [](Assembly& a) { return ZOTIMovable_var(a.root().component()) == nullptr; }},
      {"ListDocuments", Call::ListDocuments,
       [productOf](Assembly& a) {
         ZOTIPrdRepresentation_var rep;
         ZOTIProductRep_var(productOf(a))->GetRepresentation(rep);
         ZOTListValZOTBaseUnknown_var* d = nullptr;
         ZOTListValZOTUnicodeString* t = nullptr;
         HRESULT rc = rep->ListDocuments(d, t);
         // A negative result must come with both outputs null. This is noted before the deletes,
         // which leave the pointers' values unusable; deleting a null pointer does nothing.
         bool nothing = d == nullptr && t == nullptr;
         delete d;
         delete t;
         return rc < 0 && nothing;
       }},
      {"GetAllInstances", Call::GetAllInstances,
       [](Assembly& a) {
         ZOTISpecObject_var feature(a.GetReference("P").product());
         ZOTSpecIterator* walk = nullptr;
         HRESULT rc = ZOTPrdServices::GetAllInstances(feature.get(), walk);
         bool none = walk == nullptr;
         delete walk;
         return rc < 0 && none;
       }},
      {"NextElement", Call::NextElement,
       [](Assembly& a) {
         ZOTIProduct_var reference(a.GetReference("P").product());
         ZOTSpecIterator* walk = nullptr;
         _GetProdListOfAllInstances(reference, walk);
         // Here the walk already exists when the faulted call throws, so it needs an owner that
         // frees it during unwinding.
         std::unique_ptr<ZOTSpecIterator> owned(walk);
         ZOTBaseUnknown_var element;
         HRESULT rc = owned->NextElement(element);
         return rc < 0 && element == nullptr;
       }},
      {"GetProperties", Call::GetProperties,
       [](Assembly& a) {
         ZOTVisPropertiesValues values;
         return ZOTIVisProperties_var(a.root().component())->GetProperties(values, 7, 0, 0, 0) < 0;
       }},
      {"ListChildProducts", Call::ListChildProducts,
       [productOf](Assembly& a) {
         // Always reports false, so this row serves the throwing test but could not meet the
         // EXPECT_TRUE of the negatives test, which skips calls without a result code.
         delete productOf(a)->ListChildProducts("ZOTIProduct");
         return false;
       }},
      {"GetDefiningProduct", Call::GetDefiningProduct,
       [productOf](Assembly& a) { return productOf(a)->GetDefiningProduct() == nullptr; }},
      {"GetPersistentObject", Call::GetPersistentObject,
       [productOf](Assembly& a) {
         ZOTIPersistentObject_var o;
         o.Attach(ZOTILinkableObject_var(productOf(a))->GetPersistentObject());
         return o == nullptr;
       }},
      {"FindAttributeKey", Call::FindAttributeKey,
       [](Assembly& a) {
         ZOTISpecAttrKey_var key;
         key.Attach(ZOTISpecAttrAccess_var(a.root().component())->FindAttributeKey("_Component"));
         return key == nullptr;
       }},
      {"GetBagRepFeature", Call::GetBagRepFeature,
       [](Assembly& a) {
         ZOTISpecAttrAccess_var access(a.root().component());
         return GetBagRepFeature(access, ZOTRepMode_Default, 1, 0, 0) == nullptr;
       }},
  };
}

// Runs op with a fault planned on the first call of its operation.
void RunFaulted(Assembly& assembly, const Operation& op, FaultKind kind, bool& negative) {
  // Count the calls the operation makes before reaching its own call.
  SetTracing(true);
  // A rehearsal without faults records the order of calls. Trace and counts are cleared first so
  // that positions start at the operation's own first call.
  ClearTrace();
  ResetCallCounts();
  op.run(assembly);
  SetTracing(false);
  std::uint64_t k = 0;
  for (std::size_t i = 0; i < Trace().size(); ++i)
    if (Trace()[i] == op.call) {
      // Positions count from 1, which leaves 0 for "never called". With a trace of QueryInterface,
      // then ListDocuments, the call ListDocuments gives k = 2.
      k = i + 1;
      break;
    }
  // A failed ASSERT leaves only this helper, with negative still false and nothing thrown, so the
  // calling test fails too.
  ASSERT_NE(k, 0u);
  // The second run must count from zero, as the rehearsal did, or call number k would be a
  // different one.
  ResetCallCounts();
  InjectFaultAt(k, kind);
  negative = op.run(assembly);
}

TEST_F(InstrumentedCallsTest, InjectedThrowsPassOutAndLeaveNothingHeld) {
  for (const Operation& op : Operations()) {
    SCOPED_TRACE(op.name);
    const LiveCounts before = Live();
    bool negative = false;
    EXPECT_THROW(RunFaulted(assembly, op, FaultKind::Throw, negative), ZOTPlatformError);
    EXPECT_EQ(Live(), before);
  }
}

TEST_F(InstrumentedCallsTest, InjectedNegativesAnswerNegativelyWithOutputsNull) {
  for (const Operation& op : Operations()) {
    // A negative answer can only be injected into calls that return a result code; the others are
    // covered by the throwing test.
    if (!HasResultCode(op.call)) continue;
    SCOPED_TRACE(op.name);
    const LiveCounts before = Live();
    bool negative = false;
    RunFaulted(assembly, op, FaultKind::Negative, negative);
    EXPECT_TRUE(negative);
    EXPECT_EQ(Live(), before);

    // With the counts back at zero the second run passes call number k again, so a fault still
    // planned would strike here.
    ResetCallCounts();
    EXPECT_FALSE(op.run(assembly)) << "the fault is used once";
  }
}

TEST_F(InstrumentedCallsTest, AlwaysNegativeQueriesMakeEveryTypedCastNull) {
  SetAlwaysNegative(Call::QueryInterface, true);
  // component() still gives a pointer while queries fail; it is the typed handle that queries the
  // interface and becomes null on a negative answer.
  ZOTBaseUnknown* c = At({"R", "A"}).component();
  EXPECT_EQ(ZOTIProduct_var(c), nullptr);
  EXPECT_EQ(ZOTISpecObject_var(c), nullptr);
  EXPECT_EQ(ZOTISpecObject_var(assembly.GetReference("P").product()), nullptr);
  SetAlwaysNegative(Call::QueryInterface, false);
  EXPECT_EQ(ZOTIProduct_var(c), At({"R", "A"}).product());
}

}  // namespace
}  // namespace zot::host
