// Reference counting, interface queries and handles.
#include <gtest/gtest.h>

#include <iterator>
#include <utility>

#include "TestComponents.h"
#include "ZOTDocument.h"
#include "ZOTIDocId.h"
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
#include "ZOTPlatformError.h"
#include "host/Instrumentation.h"

using zot::host::Live;
using zot::host::LiveCounts;

namespace {

// Every test here gets a leak check for free: live counts are saved before the body and must be
// the same after it. Tests therefore have to drop all their references before they return.
class ComponentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zot::host::ResetCallCounts();
    zot::host::ClearFaults();
    before_ = Live();
  }
  void TearDown() override {
    // Cleared first, so a fault left over from the test cannot reach the next one.
    zot::host::ClearFaults();
    EXPECT_EQ(Live(), before_) << "a component or reference leaked";
  }
  LiveCounts before_;
};

// A new component already carries one reference, owned by its creator. AddRef and Release return
// the new count, and the Release that returns 0 has deleted the object, so w must not be used
// after it.
TEST_F(ComponentTest, CountStartsAtOneAndLastReleaseDeletes) {
  auto* w = new Widget;
  EXPECT_EQ(Live().components, before_.components + 1);
  EXPECT_EQ(Live().references, before_.references + 1);
  EXPECT_EQ(w->AddRef(), 2u);
  EXPECT_EQ(Live().references, before_.references + 2);
  EXPECT_EQ(w->Release(), 1u);
  EXPECT_EQ(w->Release(), 0u);
  EXPECT_EQ(Live().components, before_.components);
}

TEST_F(ComponentTest, DeletingDirectlyTakesItsRemainingReferencesOut) {
  auto* w = new Widget;
  // Brings the count to 2, so the delete has to take two references out of the live total, not
  // just one.
  w->AddRef();
  delete w;
  // TearDown checks that both counts are back.
}

TEST_F(ComponentTest, BaseQueryAnswersOnlyTheBaseInterface) {
  ZOTBaseUnknown* c = new ZOTBaseUnknown;
  // Starts as a non-null value so that the null seen after the failed query proves that the query
  // cleared it.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_LT(c->QueryInterface(ZOTIProduct::ClassId(), &out), 0);
  EXPECT_EQ(out, nullptr);
  // A result of zero or more is success and hands over a new reference, which the Release below
  // gives back.
  ASSERT_GE(c->QueryInterface(ZOTBaseUnknown::ClassId(), &out), 0);
  EXPECT_EQ(out, c);
  static_cast<ZOTBaseUnknown*>(out)->Release();
  // The refused query is counted as well as the successful one.
  EXPECT_EQ(zot::host::CallCount(zot::host::Call::QueryInterface), 2u);
  EXPECT_TRUE(c->IsEqual(c));
  EXPECT_FALSE(c->IsNull());
  c->Release();
}

TEST_F(ComponentTest, InterfaceIdsAreDistinctAndDocIdMatchesItsConstant) {
  EXPECT_EQ(IID_ZOTIDocId, ZOTIDocId::ClassId());
  const GUID* ids[] = {&ZOTBaseUnknown::ClassId(),     &ZOTIProduct::ClassId(),
                       &ZOTIProductRep::ClassId(),     &ZOTIPrdRepresentation::ClassId(),
                       &ZOTIDocId::ClassId(),          &ZOTIMovable::ClassId(),
                       &ZOTILinkableObject::ClassId(), &ZOTIPersistentObject::ClassId(),
                       &ZOTDocument::ClassId(),        &ZOTISpecObject::ClassId(),
                       &ZOTISpecAttrAccess::ClassId(), &ZOTISpecAttrKey::ClassId(),
                       &ZOTIVisProperties::ClassId()};
  // Compares each pair once: 13 identifiers make 78 comparisons.
  for (std::size_t i = 0; i < std::size(ids); ++i) {
    for (std::size_t j = i + 1; j < std::size(ids); ++j) {
      EXPECT_NE(*ids[i], *ids[j]) << i << " and " << j;
    }
  }
}

TEST_F(ComponentTest, HandlesBalanceThroughCopiesMovesAndAssignment) {
  {
    ZOTHandle<ITestA> a;
    a.Attach(new Widget);
    ZOTHandle<ITestA> copy = a;
    ZOTHandle<ITestA> moved = std::move(copy);
    // Moving empties the source, so the reference passes to the new handle and the count does not
    // change.
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(moved, a.get());
    ZOTHandle<ITestA> other;
    other.Attach(new Widget);
    other = a;  // releases the second widget
    EXPECT_EQ(Live().components, before_.components + 1);
    moved = nullptr;
    // Both handles refer to the same widget and are its last two holders. The assignment must drop
    // one reference without letting the count reach zero in between.
    a = std::move(other);
    EXPECT_EQ(a->A(), 1);
  }
}

TEST_F(ComponentTest, TypedCastGivesTheInterfaceOrNull) {
  ZOTHandle<ITestA> a;
  a.Attach(new Widget);
  // Building a handle from one of another interface queries the component. The result holds a
  // reference of its own.
  ZOTHandle<ITestB> b(a);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->B(), 2);
  // The widget does not answer for this interface. The refusal shows as a null handle, not as an
  // exception, so callers have to test the handle.
  ZOTHandle<ITestC> c(b.get());
  EXPECT_EQ(c, nullptr);
  ZOTBaseUnknown_var base(a);  // a derived-to-base cast asks nothing
  EXPECT_EQ(base, static_cast<ZOTBaseUnknown*>(a.get()));
  a = nullptr;
  EXPECT_EQ(b->B(), 2) << "the part keeps the widget alive";
}

TEST_F(ComponentTest, NegativeQueryGivesNullHandleAndNoReference) {
  ZOTHandle<ITestA> a;
  a.Attach(new Widget);
  // Resets the counter after the widget is made, so that the first counted call is the query made
  // by the cast below.
  zot::host::ResetCallCounts();
  zot::host::InjectFaultAt(1, zot::host::FaultKind::Negative);
  ZOTHandle<ITestB> b(a);
  EXPECT_EQ(b, nullptr);
  ZOTHandle<ITestB> again(a);
  EXPECT_NE(again, nullptr) << "the plan is used once";
}

TEST_F(ComponentTest, NullHandleRaisesThePlatformError) {
  ZOTHandle<ITestA> a;
  // Going through a null handle raises the platform error instead of dereferencing null. The two
  // helpers below raise the same type.
  EXPECT_THROW(a->A(), ZOTPlatformError);
  EXPECT_THROW(ZOTHandle<ITestA>::ThrowErrorNullVar(), ZOTPlatformError);
  EXPECT_THROW(ZOTThrowErrorNullVar(), ZOTPlatformError);
  EXPECT_FALSE(a);
}

TEST_F(ComponentTest, ThrowingQueryLeavesNothingBehind) {
  ZOTHandle<ITestA> a;
  a.Attach(new Widget);
  zot::host::ResetCallCounts();
  zot::host::InjectFaultAt(1, zot::host::FaultKind::Throw);
  // The braces matter: with parentheses this statement would declare a new handle named a and make
  // no query. TearDown then checks that the interrupted cast left no extra reference on the
  // widget.
  EXPECT_THROW(ZOTHandle<ITestB>{a}, ZOTPlatformError);
}

}  // namespace
