// Instrumentation of the in-memory platform: a count of calls per platform
// operation, counts of live objects and references, and fault injection.
//
// Every platform operation starts with Enter(call). It counts the call and applies
// the fault plan: the chosen call either raises the platform's error or, for an
// operation that has a result code, answers with a negative result.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace zot::host {

enum class Call : int {
  QueryInterface,
  ListChildProducts,
  HasRepresentation,
  GetDefiningProduct,
  ResolveInstance,
  GetRepresentation,
  ListDocuments,
  GetDocIdentifier,
  ComputePlacement,
  GetPersistentObject,
  GetOwningDocument,
  GetIdentifierBytes,
  StorageName,
  FindAttributeKey,
  ReadIntegerAttribute,
  GetBagRepFeature,
  GetAllInstances,
  GetProdListOfAllInstances,
  NextElement,
  GetProperties,
  GetShowAttr,
  GetCurrentEditor,
  GetActivePath,
  InitToLeafElement,
  NextFatherElement,
  RetrieveMetaObject,
  EventSubscriberMetaObject,
  Compare,           // ZOTUnicodeString::Compare
  SequenceAllocate,  // a sequence's capacity raised past its storage, or a new sequence
  CollectionAppend,
  kCount
};

constexpr std::size_t kCallCount = static_cast<std::size_t>(Call::kCount);

const char* CallName(Call call);
// Writes CallName(call), so that test failures name the calls.
std::ostream& operator<<(std::ostream& out, Call call);
// True for the operations that report through a result code (and so can be made to
// answer a negative one).
bool HasResultCode(Call call);

enum class FaultKind { Throw, Negative };

// Objects alive now. A balanced operation leaves every field as it found it.
struct LiveCounts {
  std::int64_t components = 0;       // ZOTBaseUnknown objects (each interface part counts)
  std::int64_t references = 0;       // AddRef minus Release over all components
  std::int64_t lists = 0;            // both list types
  std::int64_t iterators = 0;        // ZOTSpecIterator
  std::int64_t sequences = 0;        // _SEQUENCE_octet
  std::int64_t strings = 0;          // ZOTUnicodeString
  std::int64_t transformations = 0;  // ZOTMathTransformation
  std::int64_t collections = 0;      // ZOTRawCollPV

  friend bool operator==(const LiveCounts& a, const LiveCounts& b);
  friend bool operator!=(const LiveCounts& a, const LiveCounts& b) { return !(a == b); }
};

// Storage work done by sequences since the last ResetSequenceStats().
struct SequenceStats {
  std::uint64_t allocations = 0;  // storage (re)allocations
  std::uint64_t bytesMoved = 0;   // bytes copied from old storage into new
};

namespace detail {
// Constant-initialised and trivially destroyed: usable during every library's static
// initialisation and destruction.
struct State {
  std::array<std::uint64_t, kCallCount> perCall{};
  std::uint64_t total = 0;
  std::uint64_t faultAt = 0;  // 0: no fault planned
  FaultKind faultKind = FaultKind::Throw;
  std::array<bool, kCallCount> alwaysNegative{};
  bool tracing = false;
  LiveCounts live;
  SequenceStats sequences;
};
extern State g_state;
// Applies the planned fault to call; returns true when it must answer negatively.
bool Fire(Call call);
// Appends call to the trace.
void RecordTrace(Call call);
// Hooks for the platform's own objects.
void NotifySequenceDestroyed(const unsigned char* bytes, std::size_t length);
}  // namespace detail

// Counts one platform call. Returns true when the call must answer with a negative
// result; raises ZOTPlatformError when the fault plan says so.
inline bool Enter(Call call) {
  detail::State& s = detail::g_state;
  ++s.perCall[static_cast<std::size_t>(call)];
  if (s.tracing) detail::RecordTrace(call);
  if (++s.total == s.faultAt) return detail::Fire(call);
  return s.alwaysNegative[static_cast<std::size_t>(call)];
}

std::uint64_t CallCount(Call call);
// Calls counted since the last ResetCallCounts().
std::uint64_t TotalCalls();
// Zeroes the per-call counts and the total; clears any planned fault.
void ResetCallCounts();

// Plans a fault for the k-th call (1-based) counted after the last ResetCallCounts().
// The plan is used once. A Negative fault on an operation without a result code has
// no effect.
void InjectFaultAt(std::uint64_t k, FaultKind kind);
void ClearFaults();
// Makes every call of an operation with a result code answer negatively.
void SetAlwaysNegative(Call call, bool on);

// Records the sequence of calls from now on (off: stops and keeps what was recorded).
void SetTracing(bool on);
const std::vector<Call>& Trace();
void ClearTrace();

// Called with each call while tracing is on, once the call is in Trace() and before
// a fault planned for it fires (empty function: none). It sees the platform's state
// at the moment of the call; it must make no platform call itself.
using CallObserver = std::function<void(Call call)>;
void SetCallObserver(CallObserver observer);

LiveCounts Live();

SequenceStats Sequences();
void ResetSequenceStats();

// Called with a sequence's bytes just before it is destroyed (empty function: none).
using SequenceObserver = std::function<void(const unsigned char* bytes, std::size_t length)>;
void SetSequenceDestructionObserver(SequenceObserver observer);

// One recorded call of fct_RetrieveMetaObject, with its arguments.
struct MetaObjectRequest {
  std::string className;
  int kind;
  const void* base;
  std::string lateTypeName;
  std::string frameworkName;
  long instanceSize;
};
const std::vector<MetaObjectRequest>& MetaObjectRequests();

namespace detail {
// Appends one request to MetaObjectRequests().
void RecordMetaObjectRequest(MetaObjectRequest request);
}  // namespace detail

}  // namespace zot::host
