// Export benchmarks: the export of synthetic assemblies against two floors measured in
// the same run, the platform floor (a bare walk making the same platform calls) and
// the byte floor (memcpy of as many bytes as the export writes).
//
//   zot_export_bench [benchmark flags]   the suite, then a table of ratios
//   zot_export_bench --peak=flat|balanced [--size=N] [--build-only]
//                                        one export (10^6 nodes by default) or the
//                                        assembly alone, for /usr/bin/time -v or a
//                                        profiler
//
// Absolute times on a shared machine are noise; the ratios are the results.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "BenchAssemblies.h"
#include "BenchFigures.h"
#include "NodeTableReset.h"
#include "PlatformFloor.h"
#include "ProdNavV4.h"
#include "ZOTSequenceOctet.h"
#include "host/Instrumentation.h"

namespace zot::bench {
namespace {

// One assembly at a time stays built: the largest take seconds to make and a few
// hundred MB to hold.
BenchAssembly& CachedAssembly(Shape shape, std::size_t size) {
  // These statics hold the one cached assembly and the key it was built for. The returned
  // reference stays the same object, but a call with another shape or size replaces its contents,
  // so a caller must be done with the old assembly by then.
  static Shape cachedShape;
  static std::size_t cachedSize = 0;
  static BenchAssembly cached;
  if (!cached.assembly || cachedShape != shape || cachedSize != size) {
    // Frees the old assembly before the new one is built; with the assignment below alone, both
    // would be in memory during the build.
    cached = BenchAssembly();
    cached = MakeAssembly(shape, size);
    cachedShape = shape;
    cachedSize = size;
  }
  return cached;
}

// Takes ownership of the raw pointer, so each exported sequence is freed when its holder goes out
// of scope. BM_Export and RunPeak allow for a null result.
std::unique_ptr<_SEQUENCE_octet> Export(ZOTIProduct_var& product) {
  return std::unique_ptr<_SEQUENCE_octet>(ProdNavV4::ComputeSequenceForV4(product));
}

// The platform calls of the export and of the floor, per operation, without the
// object services the export uses to build (sequence growth, collection appends).
// Empty when both make the same calls; otherwise the first operation that differs.
std::string CompareCalls(ZOTIProduct_var& product) {
  using host::Call;
  // Copies the counters out, because the reset before the floor's walk clears the export's counts.
  auto snapshot = [] {
    std::array<std::uint64_t, host::kCallCount> counts{};
    for (std::size_t c = 0; c < host::kCallCount; ++c) counts[c] = host::CallCount(Call(c));
    return counts;
  };
  // The export appends to a node table that outlives it, so the comparison starts from an empty
  // one and leaves an empty one behind.
  ProdNavV4Inspector::ResetNodeTable();
  host::ResetCallCounts();
  // The unused result is destroyed at the end of this statement, before the snapshot is taken.
  Export(product);
  const auto exported = snapshot();
  host::ResetCallCounts();
  WalkPlatformFloor(product);
  const auto floor = snapshot();
  ProdNavV4Inspector::ResetNodeTable();
  for (std::size_t c = 0; c < host::kCallCount; ++c) {
    if (Call(c) == Call::SequenceAllocate || Call(c) == Call::CollectionAppend) continue;
    if (exported[c] != floor[c]) {
      return std::string(host::CallName(Call(c))) + ": export " + std::to_string(exported[c]) +
             ", floor " + std::to_string(floor[c]);
    }
  }
  return {};
}

// Totals of one benchmark run (one repetition).
struct Run {
  std::string name;
  Shape shape;
  std::size_t size = 0;
  std::size_t nodes = 0;
  std::size_t bytes = 0;      // export bytes per export
  std::size_t liftBytes = 0;  // representation-record bytes per export
  std::size_t lifts = 0;      // records lifted per export
  std::uint64_t exports = 0;
  // Sums over all the iterations of the run, whereas the sizes above are per export. Divide by
  // `exports` for the time of one.
  double exportSec = 0, floorSec = 0, memcpySec = 0, liftMemcpySec = 0;
};

// Carries results from the benchmark functions to PrintTable. Each completed call of BM_Export
// adds one entry, so three repetitions leave three entries of the same name.
std::vector<Run>& Runs() {
  static std::vector<Run> runs;
  return runs;
}

// Copies n bytes from a buffer to another, both touched beforehand; the time of the
// copy.
class ByteFloor {
 public:
  double Copy(std::size_t n) {
    // The buffers only grow, so one ByteFloor serves copies of different lengths. Filling them
    // here, before the clock starts, keeps the first-touch page faults out of the measured copy.
    if (n > src_.size()) {
      src_.assign(n, 0x5a);
      dst_.assign(n, 0);
    }
    const auto t0 = Clock::now();
    std::memcpy(dst_.data(), src_.data(), n);
    // Nothing reads the copied bytes, so this and DoNotOptimize below keep the compiler from
    // dropping the copy as dead work.
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(dst_.data());
    return Seconds(t0, t1);
  }

 private:
  std::vector<unsigned char> src_, dst_;
};

// Times the export, the platform walk and the copies in turn within each iteration, so that a slow
// spell of the machine tends to hit both sides of a ratio. A run that ends in an error returns
// before the push at the end and so never enters the table.
void BM_Export(benchmark::State& state, Shape shape) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  BenchAssembly& a = CachedAssembly(shape, size);
  ZOTIProduct_var product = a.assembly->RootProduct();
  // A ratio to the floor means something only if both make the same platform calls, so a
  // difference stops the run before anything is timed.
  if (const std::string diff = CompareCalls(product); !diff.empty()) {
    state.SkipWithError(("the floor does not make the export's calls: " + diff).c_str());
    return;
  }
  ByteFloor bytes;
  Run run;
  run.shape = shape;
  run.size = size;
  run.nodes = a.nodes;
  run.liftBytes = a.liftBytes;
  run.lifts = a.lifts;
  run.name = std::string(ShapeName(shape)) + "/" + std::to_string(size);
  for (auto _ : state) {
    // Emptied outside the timed span, in every iteration. Without it later exports would carry the
    // records of earlier ones, and NodeCount below would no longer be the count of this export
    // alone.
    ProdNavV4Inspector::ResetNodeTable();
    const auto t0 = Clock::now();
    // The sequence lives to the end of the iteration, so the cost of freeing it falls in neither
    // the export's time nor the floor's.
    std::unique_ptr<_SEQUENCE_octet> sequence = Export(product);
    const auto t1 = Clock::now();
    const std::size_t floorNodes = WalkPlatformFloor(product);
    const auto t2 = Clock::now();
    if (!sequence || floorNodes != static_cast<std::size_t>(ProdNavV4Inspector::NodeCount())) {
      state.SkipWithError("the export and the floor disagree on the tree");
      return;
    }
    run.bytes = sequence->length();
    run.memcpySec += bytes.Copy(run.bytes);
    run.liftMemcpySec += bytes.Copy(run.liftBytes);
    run.exportSec += Seconds(t0, t1);
    run.floorSec += Seconds(t1, t2);
    ++run.exports;
    // The benchmark is registered with manual time, so the library reports just the export and
    // leaves out the floor, the copies and the reset.
    state.SetIterationTime(Seconds(t0, t1));
  }
  ProdNavV4Inspector::ResetNodeTable();
  // Totals over the run, from which the library derives rates: flat/1000 has 1001 nodes with the
  // root, so 300 exports give 300300 items.
  state.SetItemsProcessed(static_cast<std::int64_t>(run.nodes * run.exports));
  state.SetBytesProcessed(static_cast<std::int64_t>(run.bytes * run.exports));
  state.counters["floor_x"] = run.exportSec / run.floorSec;
  state.counters["memcpy_x"] = run.exportSec / run.memcpySec;
  Runs().push_back(run);
}

// 100 exports of one product in one process: each export's node table holds the
// records of every export before it.
struct RepeatedRun {
  // The four vectors run in parallel, entry i belonging to export i, while floorSec is the sum
  // over all the walks. PrintTable fits its slopes through these pairs.
  std::vector<double> exportSec;
  std::vector<double> memcpySec;
  std::vector<std::size_t> bytes;
  std::vector<std::size_t> tableItems;
  double floorSec = 0;
};

std::vector<RepeatedRun>& RepeatedRuns() {
  static std::vector<RepeatedRun> runs;
  return runs;
}

constexpr int kRepeatedExports = 100;
constexpr std::size_t kRepeatedSize = 10000;

void BM_Repeated(benchmark::State& state) {
  BenchAssembly& a = CachedAssembly(Shape::kFlat, kRepeatedSize);
  ZOTIProduct_var product = a.assembly->RootProduct();
  ByteFloor bytes;
  RepeatedRun run;
  std::size_t totalBytes = 0, totalNodes = 0;
  for (auto _ : state) {
    // One reset for the whole series and none between exports: the growth of the table is what
    // this benchmark measures.
    ProdNavV4Inspector::ResetNodeTable();
    // Starts the series afresh, so only the last iteration's series would be kept; Register asks
    // for a single iteration.
    run = RepeatedRun();
    double total = 0;
    for (int i = 0; i < kRepeatedExports; ++i) {
      const auto t0 = Clock::now();
      std::unique_ptr<_SEQUENCE_octet> sequence = Export(product);
      const auto t1 = Clock::now();
      WalkPlatformFloor(product);
      const auto t2 = Clock::now();
      run.exportSec.push_back(Seconds(t0, t1));
      run.floorSec += Seconds(t1, t2);
      run.bytes.push_back(sequence->length());
      run.tableItems.push_back(static_cast<std::size_t>(ProdNavV4Inspector::NodeCount()));
      // Copies exactly the bytes just exported, giving memcpy a series over the same lengths for
      // the cost per byte.
      run.memcpySec.push_back(bytes.Copy(sequence->length()));
      total += Seconds(t0, t1);
      totalBytes += sequence->length();
      totalNodes += a.nodes;
    }
    state.SetIterationTime(total);
  }
  ProdNavV4Inspector::ResetNodeTable();
  state.SetItemsProcessed(static_cast<std::int64_t>(totalNodes));
  state.SetBytesProcessed(static_cast<std::int64_t>(totalBytes));
  RepeatedRuns().push_back(run);
}

// --- the table ---

// The figures of one benchmark: medians over its repetitions.
struct Figures {
  Shape shape;
  std::size_t size = 0, nodes = 0, bytes = 0, liftBytes = 0, lifts = 0;
  double nsPerWork = 0;  // per node or lifted record
  double nsPerNode = 0, floorNsPerNode = 0, floorRatio = 0;
  double exportBps = 0, memcpyBps = 0, liftMemcpyShare = 0;
};

// Reduces the repetitions of each benchmark to one row. The sizes come from the first run, as runs
// of one name share shape and size. Each figure gets its own median, so floorRatio need not equal
// nsPerNode divided by floorNsPerNode.
std::vector<Figures> Summarise() {
  std::vector<Figures> out;
  for (const std::vector<const Run*>& runs : GroupByName(Runs())) {
    Figures f;
    const Run& first = *runs.front();
    f.shape = first.shape;
    f.size = first.size;
    f.nodes = first.nodes;
    f.bytes = first.bytes;
    f.liftBytes = first.liftBytes;
    f.lifts = first.lifts;
    std::vector<double> ns, floorNs, ratio, bps, mbps, lift;
    for (const Run* r : runs) {
      const double n = static_cast<double>(r->exports);
      // For example, 0.3 s over 300 exports of 1001 nodes is 1 ms per export, or about 999 ns per
      // node.
      ns.push_back(r->exportSec / n / static_cast<double>(r->nodes) * 1e9);
      floorNs.push_back(r->floorSec / n / static_cast<double>(r->nodes) * 1e9);
      ratio.push_back(r->exportSec / r->floorSec);
      bps.push_back(static_cast<double>(r->bytes) * n / r->exportSec);
      mbps.push_back(static_cast<double>(r->bytes) * n / r->memcpySec);
      lift.push_back(r->liftMemcpySec / r->exportSec);
    }
    f.nsPerNode = Median(ns);
    // Spreads the same time over nodes and lifts together. Balanced with 3 levels has 1111 nodes
    // and 1000 leaves lifted 3 times each, so 1000 ns per node becomes 1000 * 1111 / 4111, about
    // 270 ns per unit of work.
    f.nsPerWork =
        f.nsPerNode * static_cast<double>(f.nodes) / static_cast<double>(f.nodes + f.lifts);
    f.floorNsPerNode = Median(floorNs);
    f.floorRatio = Median(ratio);
    f.exportBps = Median(bps);
    f.memcpyBps = Median(mbps);
    f.liftMemcpyShare = Median(lift);
    out.push_back(f);
  }
  return out;
}

// Least-squares slope of y over x.
double Slope(const std::vector<double>& x, const std::vector<double>& y, std::size_t from,
             std::size_t to) {
  // Covers the half-open range [from, to), which must hold at least two different x, or the
  // denominator is zero. For x = 1, 2, 3 and y = 2, 4, 6 the result is (3 * 28 - 6 * 12) / (3 * 14
  // - 6 * 6) = 12 / 6 = 2.
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const double n = static_cast<double>(to - from);
  for (std::size_t i = from; i < to; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Must run after the benchmarks, since it reads what they left in Runs() and RepeatedRuns().
// Benchmarks filtered out on the command line leave no entries, and the parts that need them are
// skipped.
void PrintTable() {
  const std::vector<Figures> all = Summarise();
  std::printf("\nExport against its floors (medians of the repetitions; ratios from one run)\n\n");
  std::printf(
      "| shape | size | nodes | lifts/node | export bytes | ns/node | nodes/s | floor ns/node "
      "| export / floor | export MB/s | memcpy MB/s | export / memcpy |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Figures& f : all) {
    // The last column divides memcpy's rate by the export's. For the same bytes that is export
    // time over memcpy time: 8000 MB/s against 400 MB/s prints 20.
    std::printf(
        "| %s | %zu | %zu | %.2f | %zu | %.0f | %.3g | %.0f | %.2f | %.0f | %.0f | %.0f |\n",
        ShapeName(f.shape), f.size, f.nodes,
        static_cast<double>(f.lifts) / static_cast<double>(f.nodes), f.bytes, f.nsPerNode,
        1e9 / f.nsPerNode, f.floorNsPerNode, f.floorRatio, f.exportBps / 1e6, f.memcpyBps / 1e6,
        f.memcpyBps / f.exportBps);
  }
  bool anyDeep = false;
  for (const Figures& f : all) anyDeep = anyDeep || f.shape == Shape::kDeep;
  if (anyDeep) {
    std::printf(
        "\nDeep chains: representation-record bytes the lifts write (quadratic in the depth)\n\n");
    std::printf("| depth | record bytes | memcpy of them / export time |\n|---:|---:|---:|\n");
    for (const Figures& f : all)
      if (f.shape == Shape::kDeep)
        std::printf("| %zu | %zu | %.3f |\n", f.size, f.liftBytes, f.liftMemcpyShare);
  }

  std::printf("\nGoals\n\n");
  for (Shape shape : {Shape::kFlat, Shape::kBalanced}) {
    // Size means children for flat but levels for balanced, where 3 levels make 1111 nodes and 6
    // make 1111111. The 10^3 and 10^6 in the printed line are therefore approximate.
    const std::size_t small = shape == Shape::kFlat ? 1000 : 3;
    const std::size_t large = shape == Shape::kFlat ? 1000000 : 6;
    const Figures* s = Find(all, shape, small);
    const Figures* l = Find(all, shape, large);
    if (s && l) {
      const double growth = l->nsPerNode / s->nsPerNode;
      std::printf("- %s: ns/node at 10^6 / at 10^3 = %.2f (goal <= 1.5): %s\n", ShapeName(shape),
                  growth, Verdict(growth <= 1.5));
      // Printed without a verdict, to help read the growth above: in the balanced shape lifts per
      // node rise from 2.7 at 3 levels to 5.4 at 6, so time per node can grow while time per unit
      // of work does not.
      std::printf("  per unit of work (a node or a lifted record): %.2f\n",
                  l->nsPerWork / s->nsPerWork);
    }
    for (const Figures& f : all) {
      // Judges the floor goal on large trees only: balanced with 5 levels (111111 nodes) counts,
      // with 4 levels (11111) it does not.
      if (f.shape != shape || f.nodes < 100000) continue;
      std::printf("- %s, %zu nodes: export / platform floor = %.2f (goal <= 2): %s\n",
                  ShapeName(shape), f.nodes, f.floorRatio, Verdict(f.floorRatio <= 2.0));
    }
  }
  if (!RepeatedRuns().empty()) {
    // The median of the repetitions by total time.
    std::vector<RepeatedRun> runs = RepeatedRuns();
    auto total = [](const RepeatedRun& r) {
      double t = 0;
      for (double s : r.exportSec) t += s;
      return t;
    };
    std::sort(runs.begin(), runs.end(),
              [&](const RepeatedRun& a, const RepeatedRun& b) { return total(a) < total(b); });
    // Picks one whole run, so that its times, table sizes and byte counts belong together. Of
    // three sorted runs this is index 1.
    const RepeatedRun& r = runs[runs.size() / 2];
    std::vector<double> items(r.tableItems.begin(), r.tableItems.end());
    std::vector<double> bytes(r.bytes.begin(), r.bytes.end());
    const std::size_t n = r.exportSec.size(), half = n / 2;
    // Cost of one more node-table item, early and late: equal slopes mean linear.
    const double early = Slope(items, r.exportSec, 0, half);
    // With 100 exports the halves are [0, 50) and [50, 100). If an item costs 40 ns early and 44
    // ns late, the ratio is 1.10 and the goal is met; a ratio below 1 passes too.
    const double late = Slope(items, r.exportSec, half, n);
    // A slope leaves out whatever cost is the same for every export, so this is the price of one
    // additional byte and not the average per byte.
    const double perByte = Slope(bytes, r.exportSec, 0, n);
    const double memcpyPerByte = Slope(bytes, r.memcpySec, 0, n);
    std::printf("- repeated: %d exports of a %zu-node product; node table from %zu to %zu items\n",
                kRepeatedExports, kRepeatedSize + 1, r.tableItems.front(), r.tableItems.back());
    // Both multiples use the mean floor time of the series, floorSec / n, so the first and last
    // export are held against the same yardstick.
    std::printf(
        "  first export %.2f x the floor, last %.2f x; ns per node-table item: %.1f in the "
        "first half, %.1f in the second (ratio %.2f, goal: linear, about 1): %s\n",
        r.exportSec.front() / (r.floorSec / static_cast<double>(n)),
        r.exportSec.back() / (r.floorSec / static_cast<double>(n)), early * 1e9, late * 1e9,
        late / early, Verdict(late / early <= 1.5));
    std::printf("  marginal cost of an export byte: %.2f ns, %.1f x memcpy's\n", perByte * 1e9,
                perByte / memcpyPerByte);
  }
}

// --- peak memory of one large export ---

int RunPeak(const std::string& shapeName, bool buildOnly, std::size_t size) {
  // Every name other than "balanced" selects the flat shape.
  const Shape shape = shapeName == "balanced" ? Shape::kBalanced : Shape::kFlat;
  // Zero stands for no size given. The defaults make 1000001 nodes flat or 1111111 balanced.
  if (size == 0) size = shape == Shape::kFlat ? 1000000 : 6;
  BenchAssembly a = MakeAssembly(shape, size);
  std::size_t length = 0;
  // The build-only mode stops short of the export, giving a baseline to set against the peak
  // memory of a full run.
  if (!buildOnly) {
    ZOTIProduct_var product = a.assembly->RootProduct();
    std::unique_ptr<_SEQUENCE_octet> sequence = Export(product);
    length = sequence ? sequence->length() : 0;
  }
  std::printf("%s: %zu nodes, export of %zu bytes%s\n", ShapeName(shape), a.nodes, length,
              buildOnly ? " (assembly only)" : "");
  return 0;
}

void Register() {
  using benchmark::RegisterBenchmark;
  struct Size {
    std::int64_t size;
    std::int64_t iterations;
  };
  auto add = [](const char* name, Shape shape, std::initializer_list<Size> sizes) {
    for (const Size& s : sizes) {
      // A fixed iteration count matters beyond run time: left to choose one, the library would
      // call BM_Export at several trial counts, and each call would add a Run to the medians.
      RegisterBenchmark(name, BM_Export, shape)
          ->Arg(s.size)
          ->Iterations(s.iterations)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  };
  // Iterations fall as sizes rise, so the first three sizes each export about 300000 nodes in a
  // repetition.
  add("flat", Shape::kFlat, {{1000, 300}, {10000, 30}, {100000, 3}, {1000000, 1}});
  add("balanced", Shape::kBalanced, {{3, 300}, {4, 30}, {5, 3}, {6, 1}});
  add("deep", Shape::kDeep, {{100, 300}, {1000, 30}, {10000, 2}});
  // MakeAssembly ignores the size for this shape and builds 100101 nodes; the number here just
  // labels the run and forms part of the cache key.
  add("active", Shape::kActive, {{100000, 3}});
  // One iteration is already a series of kRepeatedExports exports, and each repetition adds one
  // series to RepeatedRuns().
  RegisterBenchmark("repeated", BM_Repeated)
      ->Iterations(1)
      ->Repetitions(3)
      ->ReportAggregatesOnly(true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace
}  // namespace zot::bench

int main(int argc, char** argv) {
  std::string peak;
  bool buildOnly = false;
  std::size_t size = 0;
  // Collects the arguments meant for the benchmark library, which expects the program name first.
  // The options handled here are held back, as ReportUnrecognizedArguments would reject them.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--peak=", 7) == 0) {
      peak = argv[i] + 7;
    } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
      // Text that is not a number gives 0, which RunPeak replaces with the shape's default. The
      // size and --build-only take effect only together with --peak.
      size = std::strtoul(argv[i] + 7, nullptr, 10);
    } else if (std::strcmp(argv[i], "--build-only") == 0) {
      buildOnly = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  // Returns before the library is set up, so a profiler or memory measurement sees just the one
  // assembly and its export.
  if (!peak.empty()) return zot::bench::RunPeak(peak, buildOnly, size);

  zot::bench::Register();
  int restCount = static_cast<int>(rest.size());
  // Removes the flags it knows and lowers restCount to match; whatever is left besides the program
  // name makes the next check fail.
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zot::bench::PrintTable();
  return 0;
}
