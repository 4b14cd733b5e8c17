// Meta-class registry and the class identity of components.
#include <gtest/gtest.h>

#include <cstring>

#include "ZOTBaseUnknown.h"
#include "ZOTEventSubscriber.h"
#include "ZOTMetaClass.h"
#include "host/Instrumentation.h"

using zot::host::Call;
using zot::host::CallCount;

namespace {

// Only the call counts are reset. Tests that register a class use names of their own, and tests of
// the request log compare it with its size at their start, so neither depends on which tests ran
// before.
class MetaClassTest : public ::testing::Test {
 protected:
  void SetUp() override { zot::host::ResetCallCounts(); }
};

TEST_F(MetaClassTest, OneMetaClassPerNameWhateverTheOtherArguments) {
  ZOTMetaClass* first = fct_RetrieveMetaObject("MetaTestFirst", TypeOfClass_Implementation, nullptr,
                                               "Late", "Fw", 16);
  // Kind, base, late name, framework and size all differ from the first request, yet the name
  // alone decides which object comes back. The first arguments win: the instance size stays 16,
  // not 99.
  ZOTMetaClass* again =
      fct_RetrieveMetaObject("MetaTestFirst", TypeOfClass_Interface, first, "Other", "Other", 99);
  ZOTMetaClass* other = fct_RetrieveMetaObject("MetaTestOther", TypeOfClass_Implementation, nullptr,
                                               "Late", "Fw", 16);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, other);
  EXPECT_STREQ(first->GetClassName(), "MetaTestFirst");
  EXPECT_EQ(first->GetInstanceSize(), 16);
  EXPECT_NE(first->GetClassId(), other->GetClassId());
  // Built directly and not through the registry, so it is a second object with the same name. Its
  // equal id shows that the id does not depend on the registry, and the request count below stays
  // at 3.
  ZOTMetaClass fresh("MetaTestFirst", TypeOfClass_Implementation, nullptr, "", "", 0);
  EXPECT_EQ(fresh.GetClassId(), first->GetClassId()) << "the id comes from the name alone";
  EXPECT_EQ(CallCount(Call::RetrieveMetaObject), 3u);
}

TEST_F(MetaClassTest, RequestsAreLoggedWithTheirArguments) {
  // Taken before MetaObject() is called, so the expected growth of one also shows that fetching
  // the subscriber's meta-class adds no log entry.
  const std::size_t before = zot::host::MetaObjectRequests().size();
  ZOTMetaClass* base = ZOTEventSubscriber::MetaObject();
  fct_RetrieveMetaObject("MetaTestLogged", TypeOfClass_Implementation, base, "LateName", "Frame",
                         42);
  const auto& log = zot::host::MetaObjectRequests();
  ASSERT_EQ(log.size(), before + 1);
  EXPECT_EQ(log.back().className, "MetaTestLogged");
  EXPECT_EQ(log.back().kind, TypeOfClass_Implementation);
  EXPECT_EQ(log.back().base, base);
  EXPECT_EQ(log.back().lateTypeName, "LateName");
  EXPECT_EQ(log.back().frameworkName, "Frame");
  EXPECT_EQ(log.back().instanceSize, 42);
}

TEST_F(MetaClassTest, IsAKindOfWalksTheBases) {
  ZOTMetaClass* subscriber = ZOTEventSubscriber::MetaObject();
  // Builds the chain MetaTestDerived, ZOTEventSubscriber, ZOTBaseUnknown. A name matches at any of
  // these levels; an unrelated, empty or null name matches none.
  ZOTMetaClass* derived =
      fct_RetrieveMetaObject("MetaTestDerived", TypeOfClass_Implementation, subscriber, "", "", 0);
  struct Case {
    const char* name;
    int expected;
  } cases[] = {{"MetaTestDerived", 1},
               {"ZOTEventSubscriber", 1},
               {"ZOTBaseUnknown", 1},
               {"ProdNav", 0},
               {"", 0},
               {nullptr, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Both sides are reduced to true or false, so any nonzero answer counts as a match.
    EXPECT_EQ(derived->IsAKindOf(c.name) != 0, c.expected != 0);
  }
}

TEST_F(MetaClassTest, ComponentIdentityIsNeitherCountedNorLogged) {
  const std::size_t logged = zot::host::MetaObjectRequests().size();
  ZOTBaseUnknown* c = new ZOTBaseUnknown;
  EXPECT_STREQ(c->IsA(), "ZOTBaseUnknown");
  EXPECT_TRUE(c->IsAKindOf("ZOTBaseUnknown"));
  EXPECT_FALSE(c->IsAKindOf("ZOTEventSubscriber"));
  // Kept past the Release below: the meta-class does not belong to the component instance, and it
  // is compared later with the base of the subscriber's meta-class.
  ZOTMetaClass* baseMeta = c->GetMetaObject();
  c->Release();

  ZOTEventSubscriber* s = new ZOTEventSubscriber;
  EXPECT_STREQ(s->IsA(), "ZOTEventSubscriber");
  EXPECT_TRUE(s->IsAKindOf("ZOTBaseUnknown"));
  EXPECT_EQ(s->GetMetaObject()->GetBaseMetaObject(), baseMeta);
  s->Release();

  // Identity questions put to an instance leave the counts at zero, unlike the static
  // ZOTEventSubscriber::MetaObject(), which is a counted call.
  EXPECT_EQ(zot::host::TotalCalls(), 0u);
  EXPECT_EQ(zot::host::MetaObjectRequests().size(), logged);
}

TEST_F(MetaClassTest, SubscriberMetaObjectIsCountedAndStable) {
  ZOTMetaClass* a = ZOTEventSubscriber::MetaObject();
  ZOTMetaClass* b = ZOTEventSubscriber::MetaObject();
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a->GetClassName(), "ZOTEventSubscriber");
  // Both calls count under their own kind, even though they return the same object, and neither
  // shows up as a RetrieveMetaObject request.
  EXPECT_EQ(CallCount(Call::EventSubscriberMetaObject), 2u);
  EXPECT_EQ(CallCount(Call::RetrieveMetaObject), 0u);
}

}  // namespace
