// Fault injection and tracing of the host, and the editor's path.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ZOTFrmEditor.h"
#include "ZOTPathElement.h"
#include "ZOTPlatformError.h"
#include "ZOTVisPropertiesValues.h"
#include "host/Instrumentation.h"

using zot::host::Call;
using zot::host::FaultKind;

namespace {

// The host's counts, fault plans, tracing flag, observer and trace are reached through free
// functions and outlive a test. SetUp therefore starts counting at zero, and TearDown undoes
// whatever a test switched on, so that a plan no call has used up cannot fire in the next test.
class InstrumentationTest : public ::testing::Test {
 protected:
  void SetUp() override { zot::host::ResetCallCounts(); }
  void TearDown() override {
    zot::host::ClearFaults();
    zot::host::SetTracing(false);
    zot::host::SetCallObserver(nullptr);
    zot::host::ClearTrace();
  }
  // Three counted calls: two with a result code, then one without.
  static std::vector<HRESULT> ThreeCalls() {
    ZOTVisPropertiesValues values;
    // Marks the record as filled with a good result. An unfilled record makes GetShowAttr answer
    // negative by itself, and then a negative result would not prove that a fault fired.
    values.SetShowAttrResult(S_OK);
    ZOTShowAttribut show = ZOTNoShowAttr;
    std::vector<HRESULT> results;
    results.push_back(values.GetShowAttr(show));
    results.push_back(values.GetShowAttr(show));
    // The third call has no result code, so the returned vector holds two entries although three
    // calls were counted.
    ZOTFrmEditor::GetCurrentEditor();
    return results;
  }
};

TEST_F(InstrumentationTest, ThrowAtKHitsTheKthCallOnlyAndNamesIt) {
  // Call 2 is the second GetShowAttr inside ThreeCalls. It throws, so GetCurrentEditor is not
  // reached.
  zot::host::InjectFaultAt(2, FaultKind::Throw);
  try {
    ThreeCalls();
    FAIL() << "no fault raised";
  } catch (const ZOTPlatformError& e) {
    EXPECT_NE(std::string(e.what()).find("GetShowAttr"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find('2'), std::string::npos) << e.what();
  }
  // The call that throws is counted too: one good call plus the failing one gives 2.
  EXPECT_EQ(zot::host::TotalCalls(), 2u);
  // The counts are not reset here, so these are calls 3 to 5, and the used plan leaves them alone.
  EXPECT_NO_THROW(ThreeCalls()) << "the plan is used once";
}

TEST_F(InstrumentationTest, NegativeAtKAnswersOnceAndOnlyWithAResultCode) {
  struct Case {
    std::uint64_t k;
    // With k = 1 or 2 the matching GetShowAttr answers negative. With k = 3 the plan lands on
    // GetCurrentEditor, which has no result code to change, and k = 9 lies beyond the three calls,
    // so both leave the results good.
    std::vector<bool> negative;
  } cases[] = {{1, {true, false}}, {2, {false, true}}, {3, {false, false}}, {9, {false, false}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.k);
    // Positions are counted from the last reset. Without this, the second case would start at call
    // 4 and its k = 2 would have passed already.
    zot::host::ResetCallCounts();
    zot::host::InjectFaultAt(c.k, FaultKind::Negative);
    const std::vector<HRESULT> results = ThreeCalls();
    for (std::size_t i = 0; i < results.size(); ++i) {
      EXPECT_EQ(results[i] < 0, c.negative[i]) << "call " << i + 1;
    }
  }
}

TEST_F(InstrumentationTest, AlwaysNegativeUntilSwitchedOff) {
  // This switch goes by the kind of call and not by position, so it hits both GetShowAttr calls
  // and stays on until it is cleared.
  zot::host::SetAlwaysNegative(Call::GetShowAttr, true);
  zot::host::SetAlwaysNegative(Call::GetCurrentEditor, true);  // no result code: no effect
  for (HRESULT rc : ThreeCalls()) EXPECT_LT(rc, 0);
  zot::host::SetAlwaysNegative(Call::GetShowAttr, false);
  for (HRESULT rc : ThreeCalls()) EXPECT_GE(rc, 0);
}

TEST_F(InstrumentationTest, ResetClearsCountsAndThePlan) {
  ThreeCalls();
  EXPECT_EQ(zot::host::CallCount(Call::GetShowAttr), 2u);
  zot::host::InjectFaultAt(1, FaultKind::Throw);
  // The plan is armed for call 1 before the reset. If the reset kept it, the first call of the
  // next round would throw.
  zot::host::ResetCallCounts();
  EXPECT_EQ(zot::host::TotalCalls(), 0u);
  EXPECT_NO_THROW(ThreeCalls());
}

TEST_F(InstrumentationTest, TracingRecordsCallsInOrderWhileOn) {
  zot::host::SetTracing(true);
  ThreeCalls();
  // Switching off stops recording but keeps what was recorded, so the second round leaves the
  // trace at three entries.
  zot::host::SetTracing(false);
  ThreeCalls();
  EXPECT_EQ(zot::host::Trace(),
            (std::vector<Call>{Call::GetShowAttr, Call::GetShowAttr, Call::GetCurrentEditor}));
  EXPECT_STREQ(zot::host::CallName(Call::GetCurrentEditor), "GetCurrentEditor");
}

TEST_F(InstrumentationTest, ObserverSeesEachTracedCallBeforeItsFaultFires) {
  std::vector<std::pair<Call, std::size_t>> seen;  // the call, and the trace's length
  zot::host::SetCallObserver(
      [&](Call call) { seen.emplace_back(call, zot::host::Trace().size()); });
  ThreeCalls();  // not traced: not observed
  // The three untraced calls were counted. Without a reset the traced round would be calls 4 to 6,
  // and the fault at 3 would not fire.
  zot::host::ResetCallCounts();
  zot::host::SetTracing(true);
  // Call 3 is GetCurrentEditor: a Throw fault works there although a Negative one has no effect.
  zot::host::InjectFaultAt(3, FaultKind::Throw);
  EXPECT_THROW(ThreeCalls(), ZOTPlatformError);
  zot::host::SetTracing(false);
  ThreeCalls();
  // The lengths 1, 2, 3 show that a call is already in the trace when the observer runs. The last
  // pair shows that the observer also ran before the throw.
  EXPECT_EQ(seen,
            (std::vector<std::pair<Call, std::size_t>>{
                {Call::GetShowAttr, 1}, {Call::GetShowAttr, 2}, {Call::GetCurrentEditor, 3}}));
}

TEST_F(InstrumentationTest, ShowAttributeNeedsAFilledRecord) {
  struct Case {
    const char* what;
    // When false, neither setter is called and the rc and show of the case go unused.
    bool fill;
    HRESULT rc;
    int show;
    bool ok;
    ZOTShowAttribut expected;
  } cases[] = {
      {"unfilled record", false, S_OK, 0, false, ZOTNoShowAttr},
      {"shown", true, S_OK, 0, true, ZOTShowAttr},
      {"hidden", true, S_OK, 1, true, ZOTNoShowAttr},
      {"negative result", true, E_FAIL, 0, false, ZOTNoShowAttr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZOTVisPropertiesValues values;
    if (c.fill) {
      values.SetShowAttr(c.show);
      values.SetShowAttrResult(c.rc);
    }
    ZOTShowAttribut show = ZOTNoShowAttr;
    EXPECT_EQ(values.GetShowAttr(show) >= 0, c.ok);
    // The output value is compared only after a good result; nothing is expected of it after a
    // negative one.
    if (c.ok) {
      EXPECT_EQ(show, c.expected);
    }
  }
}

TEST_F(InstrumentationTest, ActivePathRunsFromLeafToRootThenNull) {
  const auto before = zot::host::Live();
  {
    std::vector<ZOTBaseUnknown_var> components(3);
    for (auto& c : components) c.Attach(new ZOTBaseUnknown);
    // Plain pointers serve for comparison only; components keeps the objects alive until the block
    // ends.
    std::vector<ZOTBaseUnknown*> raw;
    for (auto& c : components) raw.push_back(c.get());
    ZOTFrmEditor editor(std::make_unique<ZOTPathElement>(components));
    ZOTFrmEditor::SetCurrentEditor(&editor);
    ZOTPathElement* path = ZOTFrmEditor::GetCurrentEditor()->GetActivePath();
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->NextFatherElement(), nullptr) << "before InitToLeafElement";
    // Puts the walk at the leaf, the last element of the vector. Each NextFatherElement then steps
    // towards index 0, the root, and past the root it answers null.
    path->InitToLeafElement();
    EXPECT_EQ(path->NextFatherElement(), raw[2]);
    EXPECT_EQ(path->NextFatherElement(), raw[1]);
    EXPECT_EQ(path->NextFatherElement(), raw[0]);
    EXPECT_EQ(path->NextFatherElement(), nullptr);
    // One call before InitToLeafElement, three that return elements and one past the root make
    // five.
    EXPECT_EQ(zot::host::CallCount(Call::NextFatherElement), 5u);
    // The current editor points at a local object, so it has to be cleared before the block
    // destroys that object.
    ZOTFrmEditor::SetCurrentEditor(nullptr);
  }
  EXPECT_EQ(ZOTFrmEditor::GetCurrentEditor(), nullptr);
  EXPECT_EQ(zot::host::Live(), before);
}

}  // namespace
