// The class identity: one meta-class retrieval per process, with the class's own
// arguments, whichever identity member comes first; and what each member answers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FreshProcess.h"
#include "ProdNav.h"
#include "TestNavigators.h"
#include "ZOTMetaClass.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

// Picks ProdNav's requests out of the host's process-wide record, which can also hold those of
// other classes. Its size is the number of retrievals so far, and the order of the record is kept.
std::vector<host::MetaObjectRequest> ProdNavRequests() {
  std::vector<host::MetaObjectRequest> found;
  for (const host::MetaObjectRequest& request : host::MetaObjectRequests()) {
    if (request.className == "ProdNav") found.push_back(request);
  }
  return found;
}

// Three static members and three called through the object. The answers are dropped, as only the
// host's counts matter to the caller.
void CallEveryIdentityMember(const ProdNav& nav) {
  ProdNav::MetaObject();
  ProdNav::ClassId();
  ProdNav::ClassName();
  nav.GetMetaObject();
  nav.IsA();
  nav.IsAKindOf("ProdNav");
}

// In a fresh process: first is the first identity call made.
void RetrievedOnceWhicheverComesFirst(const std::function<void(const ProdNav&)>& first) {
  CallLog log;
  ZOTIProduct_var none;
  auto nav = MakeNavigator(none, "nav", log);
  // Constructing a navigator retrieves nothing.
  CHECK_OR_EXIT(ProdNavRequests().empty());
  // The base's meta-class is an argument of the retrieval, so it must be asked for just as late
  // and just as often: not at construction, once with the first identity call.
  CHECK_OR_EXIT(host::CallCount(host::Call::EventSubscriberMetaObject) == 0);

  first(*nav);
  CHECK_OR_EXIT(ProdNavRequests().size() == 1);
  CHECK_OR_EXIT(host::CallCount(host::Call::EventSubscriberMetaObject) == 1);
  // This count covers every class, so it is taken as a baseline after the first call instead of
  // being expected to be 1.
  const std::uint64_t retrievals = host::CallCount(host::Call::RetrieveMetaObject);

  // Twelve more calls, two by each member, must leave all three counts where they were.
  for (int i = 0; i < 2; ++i) CallEveryIdentityMember(*nav);
  CHECK_OR_EXIT(ProdNavRequests().size() == 1);
  CHECK_OR_EXIT(host::CallCount(host::Call::RetrieveMetaObject) == retrievals);
  CHECK_OR_EXIT(host::CallCount(host::Call::EventSubscriberMetaObject) == 1);

  const host::MetaObjectRequest request = ProdNavRequests().front();
  CHECK_OR_EXIT(request.kind == TypeOfClass_Implementation);
  // The test calls the base's MetaObject itself here, which is why this stands after the last
  // check of that call's count.
  CHECK_OR_EXIT(request.base == ZOTEventSubscriber::MetaObject());
  CHECK_OR_EXIT(request.lateTypeName == "ZOTNull");
  CHECK_OR_EXIT(request.frameworkName == "ProductStructure");
  CHECK_OR_EXIT(request.instanceSize == static_cast<long>(sizeof(ProdNav)));
  // The death test needs the process to end: a plain return would count as a failure even with
  // every check passed.
  std::exit(0);
}

TEST(ProdNavIdentityFreshProcess, MetaClassRetrievedOnceWithItsArgumentsWhicheverComesFirst) {
  // The "threadsafe" style runs the binary anew for each death test. A plain fork would inherit a
  // meta-class already retrieved by an earlier test in this process, and the first checks would
  // fail.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* first;
    std::function<void(const ProdNav&)> call;
  };
  const Case cases[] = {
      {"MetaObject", [](const ProdNav&) { ProdNav::MetaObject(); }},
      {"ClassId", [](const ProdNav&) { ProdNav::ClassId(); }},
      {"ClassName", [](const ProdNav&) { ProdNav::ClassName(); }},
      {"GetMetaObject", [](const ProdNav& nav) { nav.GetMetaObject(); }},
      {"IsA", [](const ProdNav& nav) { nav.IsA(); }},
      {"IsAKindOf", [](const ProdNav& nav) { nav.IsAKindOf("ZOTEventSubscriber"); }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.first);
    // The exit status carries the verdict, 0 for all checks passed and 1 for the first that
    // failed; the empty pattern accepts any text on stderr.
    EXPECT_EXIT(RetrievedOnceWhicheverComesFirst(row.call), testing::ExitedWithCode(0), "");
  }
}

// Runs in the shared process, where the meta-class may already exist, so it compares answers and
// counts no retrievals.
TEST(ProdNavIdentity, MembersAnswerFromTheOneMetaClass) {
  CallLog log;
  ZOTIProduct_var none;
  auto nav = MakeNavigator(none, "nav", log);
  // Calls through the base pointer show that the virtual members reach ProdNav's overrides.
  const ZOTBaseUnknown* asComponent = nav.get();

  ZOTMetaClass* meta = ProdNav::MetaObject();
  ASSERT_NE(meta, nullptr);
  EXPECT_EQ(asComponent->GetMetaObject(), meta);
  EXPECT_STREQ(ProdNav::ClassName(), "ProdNav");
  EXPECT_STREQ(asComponent->IsA(), ProdNav::ClassName());
  // Addresses are compared, not values: a copy of the class id would fail.
  EXPECT_EQ(&ProdNav::ClassId(), &ProdNav::ClassId());
  EXPECT_EQ(&ProdNav::ClassId(), &meta->GetClassId());
  EXPECT_EQ(ProdNav::CreateItself(), nullptr);
}

TEST(ProdNavIdentity, IsAKindOfGivesTheMetaClassAnswer) {
  CallLog log;
  ZOTIProduct_var none;
  auto nav = MakeNavigator(none, "nav", log);
  const ZOTBaseUnknown* asComponent = nav.get();
  ZOTMetaClass* meta = ProdNav::MetaObject();

  struct Case {
    const char* className;
    bool kind;
  };
  // "ProdNavV4" begins with the class's own name and must still be refused, so the whole name has
  // to match.
  const Case cases[] = {
      {"ProdNav", true},
      {"ZOTEventSubscriber", true},
      {"ProdNavV4", false},
      {"RecordingNavigator", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.className);
    const int answer = asComponent->IsAKindOf(row.className);
    // Agreement with the meta-class would also hold if both were wrong, so the expected answer is
    // checked as well.
    EXPECT_EQ(answer, meta->IsAKindOf(row.className));
    EXPECT_EQ(answer != 0, row.kind);
  }
}

}  // namespace
}  // namespace zot::test
