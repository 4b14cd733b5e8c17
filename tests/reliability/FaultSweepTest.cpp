// The fault-injection sweep, a table over both hosts (the in-memory host's plant and,
// where Open CASCADE is built, the XCAF host over a small document): for every
// platform call that one export makes, the export runs again with that call raising
// the platform's error, and, for every call with a result code, with it answering a
// negative result. Each run must hand the error to the caller (or go on after the
// negative result), leave the host's live objects and references as they were, keep
// _ProdIds paired with _ProdCount, and leave the library able to make the next export
// exactly as before.

#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "LibraryState.h"
#include "PlantAssembly.h"
#include "ReliabilitySupport.h"
#include "SweepHost.h"
#include "TreeNavigator.h"
#include "ZOTPlatformError.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

namespace zot::test {
namespace {

using I = ProdNavV4Inspector;

// The in-memory host's plant.
class MemorySweepHost : public SweepHost {
 public:
  MemorySweepHost() { BuildPlant(assembly_); }
  ZOTIProduct_var RootProduct() override { return assembly_.RootProduct(); }
  std::size_t InstanceCount() const override { return assembly_.InstanceCount(); }

 private:
  host::Assembly assembly_;
};

std::unique_ptr<SweepHost> MakeMemorySweepHost() { return std::make_unique<MemorySweepHost>(); }

// A host of the sweep and what its clean export shows, so that the sweep is known to
// run over a realistic one.
struct SweepCase {
  const char* name;
  std::unique_ptr<SweepHost> (*make)();
  std::size_t minInstances;
  int nodes;
  std::size_t entries;  // one per node with a representation
  // The active object's child blocks: the related instances each lists.
  std::vector<std::size_t> blocks;
};

const SweepCase kSweepCases[] = {
    // Line1's three stations each list the stations of all three lines; its robot the
    // three robots.
    {"InMemory", &MakeMemorySweepHost, 50, 45, 33, {8, 8, 8, 3}},
#ifdef ZOT_SWEEP_XCAF
    // Each of the line's two cells lists both cells; its hidden plate has no block.
    {"Xcaf", &MakeXcafSweepHost, 12, 11, 7, {2, 2}},
#endif
};

void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

class FaultSweepTest : public ::testing::TestWithParam<SweepCase> {
 protected:
  void SetUp() override {
    host_ = GetParam().make();
    product_ = host_->RootProduct();
    // The registry of roots and the meta-class are not the export's; the records
    // of other tests are not this sweep's.
    I::Reset();

    host::ResetCallCounts();
    host::ClearTrace();
    host::SetTracing(true);
    SequencePtr sequence(ProdNavV4::ComputeSequenceForV4(product_));
    host::SetTracing(false);
    ASSERT_NE(sequence, nullptr);
    calls_ = host::Trace();
    ASSERT_EQ(calls_.size(), host::TotalCalls());
    nodes_ = I::ProdCount();
    clean_ = Bytes(*sequence);
    baseline_ = ShapeOf(DecodeValid(*sequence), nodes_);
    ASSERT_FALSE(HasFailure());
  }

  void TearDown() override {
    host::ClearFaults();
    host::ClearTrace();
    I::Reset();
  }

  // Runs the export with call k planned to fail in the given way. Returns what went
  // wrong, or "" when the run and the next, clean, export behave. `outcome` counts
  // how the faulted export ended.
  std::string RunWithFault(std::uint64_t k, host::FaultKind kind, std::string& outcome) {
    I::Reset();
    const LibrarySnapshot before = LibrarySnapshot::Take();
    host::ResetCallCounts();
    host::InjectFaultAt(k, kind);
    SequencePtr faulted;
    std::string error;
    try {
      faulted.reset(ProdNavV4::ComputeSequenceForV4(product_));
    } catch (const ZOTPlatformError& e) {
      error = e.what();
    }
    host::ClearFaults();

    std::string problem;
    if (kind == host::FaultKind::Throw) {
      outcome = "raised";
      if (error.empty()) problem += " the error did not reach the caller;";
    } else if (!error.empty()) {
      // The library goes on after a negative result; only a null handle it was led
      // to use may stop it, and that error passes through.
      outcome = "raised the null-handle error";
      if (error.find("null handle") == std::string::npos) problem += " raised " + error + ";";
    } else if (!faulted) {
      outcome = "returned null";
    } else {
      reader::DecodedExport decoded;
      const reader::ReadStatus status =
          reader::DecodeExport(faulted->data(), faulted->length(), &decoded);
      if (!status.ok()) problem += " the sequence does not decode: " + status.ToString() + ";";
      if (faulted->max() != faulted->length()) problem += " capacity differs from length;";
      // A negative answer when the representation is asked for a second time, to
      // build the record, leaves that node without a record of its own: the
      // sequence stays well formed, only the node lies on no entry's path.
      const reader::ValidationReport report = reader::ValidateExport(decoded);
      outcome = report.ok() ? "valid sequence" : "sequence with a node on no entry's path";
      for (const reader::Finding& finding : report.findings) {
        if (finding.message.find("on the path of an entry") == std::string::npos)
          problem += " invalid sequence: " + finding.message + ";";
      }
    }
    faulted.reset();
    if (I::ProdIdsSize() != I::ProdCount())
      problem += " _ProdIds has " + std::to_string(I::ProdIdsSize()) + " positions for " +
                 std::to_string(I::ProdCount()) + " nodes;";
    if (host::Live() != before.Expected()) problem += " live objects left behind;";

    SequencePtr next(ProdNavV4::ComputeSequenceForV4(product_));
    if (!next) return problem + " the next export returned null";
    if (!(ShapeOf(DecodeValid(*next), nodes_) == baseline_)) problem += " the next export differs;";
    next.reset();
    if (host::Live() != before.Expected()) problem += " the next export left objects behind;";
    // Numbered from 1 again, as the clean one was, it is the clean one byte for byte.
    I::Reset();
    SequencePtr fresh(ProdNavV4::ComputeSequenceForV4(product_));
    if (!fresh || Bytes(*fresh) != clean_) problem += " the export from node 1 differs;";
    return problem;
  }

  static std::string Bytes(const _SEQUENCE_octet& sequence) {
    return std::string(reinterpret_cast<const char*>(sequence.data()), sequence.length());
  }

  std::string Where(std::uint64_t k) const {
    return "call " + std::to_string(k) + " (" + host::CallName(calls_[k - 1]) + "):";
  }

  std::unique_ptr<SweepHost> host_;
  ZOTIProduct_var product_;
  std::vector<host::Call> calls_;
  int nodes_ = 0;
  std::string clean_;
  ExportShape baseline_;
};

TEST_P(FaultSweepTest, FixtureIsRealistic) {
  const SweepCase& c = GetParam();
  EXPECT_GE(host_->InstanceCount(), c.minInstances);
  EXPECT_GT(calls_.size(), 100u);
  EXPECT_EQ(nodes_, c.nodes);
  EXPECT_EQ(baseline_.entries.size(), c.entries);
  ASSERT_TRUE(baseline_.hasActive);
  std::vector<std::size_t> blocks;
  for (const ExportShape::Block& block : baseline_.blocks) blocks.push_back(block.instances.size());
  EXPECT_EQ(blocks, c.blocks);
}

TEST_P(FaultSweepTest, EveryCallRaisingTheErrorLeavesNothingBehind) {
  std::vector<std::string> problems;
  for (std::uint64_t k = 1; k <= calls_.size(); ++k) {
    std::string outcome;
    const std::string problem = RunWithFault(k, host::FaultKind::Throw, outcome);
    if (!problem.empty()) problems.push_back(Where(k) + problem);
  }
  std::printf("[  sweep   ] %zu calls raised the platform's error, one export each\n",
              calls_.size());
  RecordProperty("faults", static_cast<int>(calls_.size()));
  EXPECT_TRUE(problems.empty()) << problems.size() << " faulty runs, first: " << problems.front();
}

TEST_P(FaultSweepTest, EveryNegativeResultIsSurvived) {
  std::vector<std::string> problems;
  std::map<std::string, int> outcomes;
  std::size_t faults = 0;
  for (std::uint64_t k = 1; k <= calls_.size(); ++k) {
    if (!host::HasResultCode(calls_[k - 1])) continue;
    ++faults;
    std::string outcome;
    const std::string problem = RunWithFault(k, host::FaultKind::Negative, outcome);
    ++outcomes[outcome];
    if (!problem.empty()) problems.push_back(Where(k) + problem);
  }
  std::printf("[  sweep   ] %zu calls answered a negative result:", faults);
  for (const auto& [outcome, count] : outcomes) std::printf(" %d %s;", count, outcome.c_str());
  std::printf("\n");
  RecordProperty("faults", static_cast<int>(faults));
  EXPECT_GT(faults, 0u);
  EXPECT_TRUE(problems.empty()) << problems.size() << " faulty runs, first: " << problems.front();
}

// The navigator protocol over the same assembly: every call it makes raising the
// platform's error leaves no navigator, list or reference behind.
TEST_P(FaultSweepTest, EveryCallOfTheNavigatorProtocolRaisingTheErrorLeavesNothingBehind) {
  // The registry of roots is made once, as the process's lasting state.
  ProdNav::RemoveRoot(nullptr);
  ProdNav::AddRoot(nullptr);
  ProdNav::RemoveRoot(nullptr);
  const host::LiveCounts before = host::Live();
  auto run = [&] {
    NavigatorPtr root(new TreeNavigator(product_));
    ProdNav::AddRoot(root.get());
    struct Unregister {
      ProdNav* navigator;
      ~Unregister() { ProdNav::RemoveRoot(navigator); }
    } unregister{root.get()};
    EXPECT_EQ(root->CreateInformation(), root.get());
    return root->Count();
  };
  host::ResetCallCounts();
  EXPECT_EQ(run(), host_->InstanceCount());
  const std::uint64_t calls = host::TotalCalls();
  ASSERT_EQ(host::Live(), before);

  std::vector<std::uint64_t> leaking;
  std::vector<std::uint64_t> swallowed;
  for (std::uint64_t k = 1; k <= calls; ++k) {
    host::ResetCallCounts();
    host::InjectFaultAt(k, host::FaultKind::Throw);
    bool raised = false;
    try {
      run();
    } catch (const ZOTPlatformError&) {
      raised = true;
    }
    host::ClearFaults();
    if (!raised) swallowed.push_back(k);
    if (host::Live() != before) leaking.push_back(k);
  }
  std::printf("[  sweep   ] %llu calls of the navigator protocol raised the platform's error\n",
              static_cast<unsigned long long>(calls));
  EXPECT_TRUE(swallowed.empty()) << swallowed.size() << " faults did not reach the caller";
  EXPECT_TRUE(leaking.empty()) << leaking.size() << " runs left objects behind, first at call "
                               << leaking.front();
}

INSTANTIATE_TEST_SUITE_P(Hosts, FaultSweepTest, ::testing::ValuesIn(kSweepCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace zot::test
