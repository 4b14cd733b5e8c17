/*
 * Keeps the counters, fault plan, call trace and observers behind the in-memory platform's
 * instrumentation. Enter, inline in the header, updates the counters in g_state directly and comes
 * here only when a call must be traced or when the running total reaches the planned fault. Tests
 * plan faults and read results through the free functions, which work on that same state. Counts
 * are reset before a fault is planned, since a reset also drops the plan.
 */
#include "host/Instrumentation.h"

#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

#include "ZOTPlatformError.h"

namespace zot::host {

namespace {

// These live until the process ends, past every other static object, so they are
// never destroyed.
SequenceObserver& Observer() {
  static auto* observer = new SequenceObserver();
  return *observer;
}

std::vector<Call>& TraceLog() {
  static auto* trace = new std::vector<Call>();
  return *trace;
}

CallObserver& CallWatcher() {
  static auto* observer = new CallObserver();
  return *observer;
}

std::vector<MetaObjectRequest>& Requests() {
  static auto* requests = new std::vector<MetaObjectRequest>();
  return *requests;
}

// Indexed by the value of Call, so the order must match the enum. A surplus name fails to compile,
// but a missing one leaves a null pointer at the end, which CallName would return.
constexpr const char* kCallNames[kCallCount] = {
    "QueryInterface",
    "ListChildProducts",
    "HasRepresentation",
    "GetDefiningProduct",
    "ResolveInstance",
    "GetRepresentation",
    "ListDocuments",
    "GetDocIdentifier",
    "ComputePlacement",
    "GetPersistentObject",
    "GetOwningDocument",
    "GetIdentifierBytes",
    "StorageName",
    "FindAttributeKey",
    "ReadIntegerAttribute",
    "GetBagRepFeature",
    "GetAllInstances",
    "GetProdListOfAllInstances",
    "NextElement",
    "GetProperties",
    "GetShowAttr",
    "GetCurrentEditor",
    "GetActivePath",
    "InitToLeafElement",
    "NextFatherElement",
    "RetrieveMetaObject",
    "EventSubscriberMetaObject",
    "Compare",
    "SequenceAllocate",
    "CollectionAppend",
};

}  // namespace

namespace detail {

// Constant-initialised: other libraries count calls during their own static
// initialisation.
State g_state;
static_assert(std::is_trivially_destructible_v<State>);

void RecordTrace(Call call) {
  TraceLog().push_back(call);
  const CallObserver& observer = CallWatcher();
  if (observer) observer(call);
}

// The plan is cleared before anything is raised, so it is spent even when an exception leaves
// here; k keeps the number for the message. With faultAt 3, the call that brings the total to 3
// lands here and the fourth passes normally.
bool Fire(Call call) {
  const std::uint64_t k = g_state.faultAt;
  g_state.faultAt = 0;
  if (g_state.faultKind == FaultKind::Throw) {
    ZOTRaiseError(
        ("injected fault at call " + std::to_string(k) + " (" + CallName(call) + ")").c_str());
  }
  // A Negative fault on an operation without a result code is used up, and the call proceeds as
  // usual.
  return HasResultCode(call);
}

void NotifySequenceDestroyed(const unsigned char* bytes, std::size_t length) {
  const SequenceObserver& observer = Observer();
  if (observer) observer(bytes, length);
}

void RecordMetaObjectRequest(MetaObjectRequest request) {
  Requests().push_back(std::move(request));
}

}  // namespace detail

// A field added to LiveCounts must be compared here too, or a leak in it goes unnoticed.
bool operator==(const LiveCounts& a, const LiveCounts& b) {
  return a.components == b.components && a.references == b.references && a.lists == b.lists &&
         a.iterators == b.iterators && a.sequences == b.sequences && a.strings == b.strings &&
         a.transformations == b.transformations && a.collections == b.collections;
}

const char* CallName(Call call) {
  const auto i = static_cast<std::size_t>(call);
  return i < kCallCount ? kCallNames[i] : "unknown call";
}

std::ostream& operator<<(std::ostream& out, Call call) { return out << CallName(call); }

// An operation missing from this list can't be made to answer negatively, by a planned fault or by
// SetAlwaysNegative.
bool HasResultCode(Call call) {
  switch (call) {
    case Call::QueryInterface:
    case Call::ListDocuments:
    case Call::GetDocIdentifier:
    case Call::GetAllInstances:
    case Call::NextElement:
    case Call::GetProperties:
    case Call::GetShowAttr:
      return true;
    default:
      return false;
  }
}

std::uint64_t CallCount(Call call) {
  const auto i = static_cast<std::size_t>(call);
  return i < kCallCount ? detail::g_state.perCall[i] : 0;
}

std::uint64_t TotalCalls() { return detail::g_state.total; }

// The plan goes too because it is a position in the total; alwaysNegative, the trace and the live
// counts stay.
void ResetCallCounts() {
  detail::g_state.perCall.fill(0);
  detail::g_state.total = 0;
  detail::g_state.faultAt = 0;
}

// k is compared with the running total for equality: with 5 calls already counted, k = 3 never
// fires.
void InjectFaultAt(std::uint64_t k, FaultKind kind) {
  detail::g_state.faultAt = k;
  detail::g_state.faultKind = kind;
}

void ClearFaults() {
  detail::g_state.faultAt = 0;
  detail::g_state.alwaysNegative.fill(false);
}

void SetAlwaysNegative(Call call, bool on) {
  const auto i = static_cast<std::size_t>(call);
  if (i < kCallCount && HasResultCode(call)) detail::g_state.alwaysNegative[i] = on;
}

void SetTracing(bool on) { detail::g_state.tracing = on; }

// Refers to the log itself, which grows with later traced calls; copy it to keep a snapshot.
const std::vector<Call>& Trace() { return TraceLog(); }

void ClearTrace() { TraceLog().clear(); }

void SetCallObserver(CallObserver observer) { CallWatcher() = std::move(observer); }

LiveCounts Live() { return detail::g_state.live; }

SequenceStats Sequences() { return detail::g_state.sequences; }

void ResetSequenceStats() { detail::g_state.sequences = SequenceStats{}; }

void SetSequenceDestructionObserver(SequenceObserver observer) { Observer() = std::move(observer); }

const std::vector<MetaObjectRequest>& MetaObjectRequests() { return Requests(); }

}  // namespace zot::host
