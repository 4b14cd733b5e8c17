// Import benchmarks.
//
// Side by side with Open CASCADE: for one synthetic XCAF document of 10^5 part
// occurrences, flat and balanced with branching 10, the import into the in-memory host
// (the STEP importer's description of the document, then the host's builder),
// XCAFPrs_DocumentExplorer over the same document reading each occurrence's composed
// location and path id (without styles, which the export does not read either), and
// the export of the imported assembly. Reports export / explorer, the goal being 1.5 at
// most.
//
// The STEP road through each host, from a read document to the export sequence, on
// synthetic documents of 10^3 to 10^5 part occurrences, flat and balanced: the
// description and the in-memory host built from it, or the XCAF host over the
// document; each one's export, and the explorer, in one run. Reports the time per
// occurrence, the XCAF road over the described one, the XCAF host's export over the
// explorer, the heap each road's structures hold per instance once built, and each
// road's peak heap above the read document per instance, from a run of its own that
// counts every allocation (HeapCount.h) outside the timed ones.
//
// Linearity of the glTF importer: a file of 10^4 and of 10^5 nodes (one scene root
// over them, every node placed and sharing one mesh) imported from memory; reports the
// time per node of the larger over the smaller, from the fastest of 5 repetitions each.
//
//   zot_import_bench [--road-parts=N] [benchmark flags]
//                    --road-parts adds the roads at N part occurrences (10^6, memory
//                    allowing: about 3 GB) to those at 10^3 to 10^5
//   zot_import_bench --profile=flat|balanced [--parts=N] [--exports=N]
//                    [--explorer|--floor|--xcaf|--xcaf-floor]
//                    one import, then N exports of it (10 by default), or N walks
//                    of the explorer or of the export's platform floor instead, or N
//                    runs of the XCAF road (the load's checks, the host, its export),
//                    or walks of the platform floor over one XCAF host, on a document of N part
//                    occurrences (10^5 by default), for a profiler
//
// Absolute times on a shared machine are noise; the ratios are the results.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssemblyDescription.h"
#include "GltfAssembly.h"
#include "HeapCount.h"
#include "NodeTableReset.h"
#include "PlatformFloor.h"
#include "ProdNavV4.h"
#include "SyntheticXcaf.h"
#include "XcafHost.h"
#include "ZOTSequenceOctet.h"

namespace zot::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Layout = SyntheticXcaf::Layout;

constexpr std::size_t kParts = 100000;

double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

const char* LayoutName(Layout layout) { return layout == Layout::kFlat ? "flat" : "balanced"; }

// Seconds of each measured step, by name, one per repetition.
std::map<std::string, std::vector<double>>& Figures() {
  static std::map<std::string, std::vector<double>> figures;
  return figures;
}

// The median repetition of a step, or with `fastest` the fastest one, the least
// disturbed by a shared machine; 0 when the step did not run.
double Repetition(const std::string& key, bool fastest = false) {
  auto it = Figures().find(key);
  if (it == Figures().end() || it->second.empty()) return 0;
  std::vector<double> runs = it->second;
  std::sort(runs.begin(), runs.end());
  return fastest ? runs.front() : runs[runs.size() / 2];
}

void BM_XcafSideBySide(benchmark::State& state, Layout layout) {
  const SyntheticXcaf document(layout, kParts);
  double import = 0, exported = 0, explored = 0;
  std::size_t occurrences = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    tool::LoadedAssembly loaded = document.Describe();
    host::Assembly assembly;
    tool::BuildAssembly(loaded.description, assembly);
    const auto t1 = Clock::now();
    ZOTIProduct_var product = assembly.RootProduct();
    ProdNavV4Inspector::ResetNodeTable();
    // The explorer walks before the export: right after the export, which has just
    // freed its whole tree, the explorer ran 1.4 to 2.8 times as slowly.
    const auto t2 = Clock::now();
    occurrences = document.Explore();
    const auto t3 = Clock::now();
    std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
    const auto t4 = Clock::now();
    if (!sequence) state.SkipWithError("the export returned no sequence");
    import = Seconds(t0, t1);
    exported = Seconds(t3, t4);
    explored = Seconds(t2, t3);
    state.SetIterationTime(exported);
    ProdNavV4Inspector::ResetNodeTable();
  }
  const std::string name = LayoutName(layout);
  Figures()[name + " import"].push_back(import);
  Figures()[name + " export"].push_back(exported);
  Figures()[name + " explorer"].push_back(explored);
  Figures()[name + " ratio"].push_back(exported / explored);
  Figures()[name + " occurrences"].push_back(static_cast<double>(occurrences));
  state.counters["export/explorer"] = exported / explored;
}

// Bytes the heap holds now.
double HeapBytes() { return static_cast<double>(mallinfo2().uordblks); }

// Seconds of one export of `product`, from a fresh node table; an export that gives
// no sequence fails the benchmark.
double TimedExport(ZOTIProduct_var product, benchmark::State& state) {
  ProdNavV4Inspector::ResetNodeTable();
  const auto t0 = Clock::now();
  std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
  const auto t1 = Clock::now();
  if (!sequence) state.SkipWithError("the export returned no sequence");
  return Seconds(t0, t1);
}

xcaf::HostOptions XcafOptions() {
  xcaf::HostOptions options;
  options.fileName = "synthetic.stp";
  return options;
}

// The highest heap above the read document, in bytes, of one run of `road`, which
// builds a host and gives its root product, and of the export of that root, the
// sequence included.
template <class Road>
double PeakAboveDocument(Road road) {
  ProdNavV4Inspector::ResetNodeTable();
  StartHeapCount();
  road([](ZOTIProduct_var root) {
    std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(root));
    benchmark::DoNotOptimize(sequence.get());
  });
  const double peak = StopHeapCount();
  ProdNavV4Inspector::ResetNodeTable();
  return peak;
}

double XcafRoadPeak(const SyntheticXcaf& document) {
  return PeakAboveDocument([&](auto exportRoot) {
    SyntheticXcaf::Checked checked = document.Check();
    xcaf::Host host(std::move(checked.shapes), XcafOptions());
    exportRoot(host.RootProduct());
  });
}

double DescribedRoadPeak(const SyntheticXcaf& document) {
  return PeakAboveDocument([&](auto exportRoot) {
    tool::LoadedAssembly loaded = document.Describe();
    host::Assembly assembly;
    tool::BuildAssembly(loaded.description, assembly);
    exportRoot(assembly.RootProduct());
  });
}

void BM_HostRoads(benchmark::State& state, Layout layout, std::size_t parts) {
  const SyntheticXcaf document(layout, parts);
  const std::string key = std::string(LayoutName(layout)) + " " + std::to_string(parts);
  double described = 0, describedExport = 0, xcaf = 0, xcafExport = 0, explored = 0;
  double describedHeap = 0, xcafHeap = 0, instances = 0, describedPeak = 0, xcafPeak = 0;
  std::size_t occurrences = 0;
  for (auto _ : state) {
    ProdNavV4Inspector::ResetNodeTable();
    const auto t0 = Clock::now();
    occurrences = document.Explore();
    const auto t1 = Clock::now();
    explored = Seconds(t0, t1);
    // The XCAF road first: a run right after another export has freed its tree is
    // slower, which would count against it.
    {
      const double heap = HeapBytes();
      const auto b0 = Clock::now();
      // The load's checks, which the tool's XCAF road makes instead of the description,
      // and the host over what they read.
      SyntheticXcaf::Checked checked = document.Check();
      benchmark::DoNotOptimize(checked.instances);
      xcaf::Host host(std::move(checked.shapes), XcafOptions());
      const auto b1 = Clock::now();
      xcafHeap = HeapBytes() - heap;
      xcafExport = TimedExport(host.RootProduct(), state);
      xcaf = Seconds(b0, b1);
    }
    ProdNavV4Inspector::ResetNodeTable();
    {
      const double heap = HeapBytes();
      const auto b0 = Clock::now();
      tool::LoadedAssembly loaded = document.Describe();
      host::Assembly assembly;
      tool::BuildAssembly(loaded.description, assembly);
      const auto b1 = Clock::now();
      describedHeap = HeapBytes() - heap;
      instances = static_cast<double>(assembly.InstanceCount());
      describedExport = TimedExport(assembly.RootProduct(), state);
      described = Seconds(b0, b1);
    }
    ProdNavV4Inspector::ResetNodeTable();
    state.SetIterationTime(xcaf + xcafExport);
    xcafPeak = XcafRoadPeak(document);
    describedPeak = DescribedRoadPeak(document);
  }
  Figures()[key + " occurrences"].push_back(static_cast<double>(occurrences));
  Figures()[key + " described build"].push_back(described);
  Figures()[key + " described export"].push_back(describedExport);
  Figures()[key + " xcaf build"].push_back(xcaf);
  Figures()[key + " xcaf export"].push_back(xcafExport);
  Figures()[key + " explorer"].push_back(explored);
  Figures()[key + " road ratio"].push_back((xcaf + xcafExport) / (described + describedExport));
  Figures()[key + " explorer ratio"].push_back(xcafExport / explored);
  Figures()[key + " described heap"].push_back(describedHeap / instances);
  Figures()[key + " xcaf heap"].push_back(xcafHeap / instances);
  Figures()[key + " described peak"].push_back(describedPeak / instances);
  Figures()[key + " xcaf peak"].push_back(xcafPeak / instances);
  Figures()[key + " peak saved"].push_back((describedPeak - xcafPeak) / instances);
  state.counters["xcaf/described"] = (xcaf + xcafExport) / (described + describedExport);
  state.counters["xcaf export/explorer"] = xcafExport / explored;
  state.counters["described peak B/inst"] = describedPeak / instances;
  state.counters["xcaf peak B/inst"] = xcafPeak / instances;
  state.counters["described-xcaf peak B/inst"] = (describedPeak - xcafPeak) / instances;
}

std::vector<std::size_t>& RoadSizes() {
  static std::vector<std::size_t> sizes = {1000, 10000, 100000};
  return sizes;
}

void PrintRoadTable() {
  const auto at = [](const std::string& key) { return Repetition(key); };
  std::printf(
      "\nThe STEP road from a read document to the export sequence, through each host "
      "(medians; µs per occurrence of the explorer's walk; heap bytes per instance held "
      "by the road's structures once built, and the road's peak above the read document)\n");
  std::printf(
      "| layout | occurrences | described build | described export | XCAF build | XCAF "
      "export | explorer | XCAF / described | XCAF export / explorer | heap described | "
      "heap XCAF | peak described | peak XCAF | peak described - XCAF |\n");
  std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const char* layout : {"flat", "balanced"}) {
    for (std::size_t parts : RoadSizes()) {
      const std::string key = std::string(layout) + " " + std::to_string(parts);
      const double n = at(key + " occurrences");
      if (n == 0) continue;
      std::printf(
          "| %s | %.0f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f | %.0f | %.0f | %.0f | "
          "%.0f "
          "| %.0f |\n",
          layout, n, at(key + " described build") * 1e6 / n,
          at(key + " described export") * 1e6 / n, at(key + " xcaf build") * 1e6 / n,
          at(key + " xcaf export") * 1e6 / n, at(key + " explorer") * 1e6 / n,
          at(key + " road ratio"), at(key + " explorer ratio"), at(key + " described heap"),
          at(key + " xcaf heap"), at(key + " described peak"), at(key + " xcaf peak"),
          at(key + " peak saved"));
    }
  }
}

// A glTF file of `nodes` nodes under one scene root, each placed and sharing mesh 0:
// the glTF fuzzer's triangle seed with its nodes replaced.
std::string GltfFile(std::size_t nodes) {
  using nlohmann::json;
  std::ifstream seed(ZOT_GLTF_SEED);
  json file = json::parse(seed);
  json list = json::array();
  json children = json::array();
  list.push_back({{"name", "root"}});
  for (std::size_t i = 1; i <= nodes; ++i) {
    children.push_back(i);
    list.push_back({{"name", "part"}, {"mesh", 0}, {"translation", {i, 0.5, -1.0}}});
  }
  list[0]["children"] = children;
  file["nodes"] = list;
  file["scenes"] = json::array({{{"nodes", {0}}}});
  return file.dump();
}

void BM_GltfImport(benchmark::State& state) {
  const auto nodes = static_cast<std::size_t>(state.range(0));
  const std::string text = GltfFile(nodes);
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    tool::LoadResult loaded = tool::ParseGltfAssembly(text, "bench.gltf", {});
    const auto t1 = Clock::now();
    if (!loaded) state.SkipWithError(loaded.error().ToString().c_str());
    seconds = Seconds(t0, t1);
    state.SetIterationTime(seconds);
  }
  Figures()["gltf " + std::to_string(nodes)].push_back(seconds);
  state.counters["ns/node"] = seconds * 1e9 / static_cast<double>(nodes);
}

void PrintTable() {
  const auto at = [](const std::string& key) { return Repetition(key); };
  std::printf(
      "\nXCAF document of %zu part occurrences (medians of the repetitions, per "
      "occurrence of the explorer's walk)\n",
      kParts);
  std::printf(
      "| layout | occurrences | import µs | export µs | explorer µs | export / explorer |\n");
  std::printf("|---|---|---|---|---|---|\n");
  for (const char* layout : {"flat", "balanced"}) {
    const std::string name = layout;
    const double n = at(name + " occurrences");
    if (n == 0) continue;
    const double ratio = at(name + " ratio");
    std::printf("| %s | %.0f | %.2f | %.2f | %.2f | %.2f (goal <= 1.5: %s) |\n", layout, n,
                at(name + " import") * 1e6 / n, at(name + " export") * 1e6 / n,
                at(name + " explorer") * 1e6 / n, ratio, ratio <= 1.5 ? "met" : "NOT MET");
  }
  const double small = Repetition("gltf 10000", true), large = Repetition("gltf 100000", true);
  if (small > 0 && large > 0) {
    const double growth = (large / 100000) / (small / 10000);
    std::printf(
        "\nglTF import (fastest repetitions): %.0f ns/node at 10^4 nodes, %.0f at 10^5; ratio "
        "%.2f (linear: about 1, goal <= 1.5: %s)\n",
        small * 1e9 / 10000, large * 1e9 / 100000, growth, growth <= 1.5 ? "met" : "NOT MET");
  }
}

enum class Walk { kExport, kExplorer, kFloor, kXcaf, kXcafFloor };

// One import of the layout's document, then `times` walks of it: exports, walks of the
// explorer over the document, or of the export's platform floor over the imported
// assembly, or runs of the XCAF road over the document. Prints the median time per
// occurrence of the explorer's walk.
int RunProfile(const std::string& layoutName, std::size_t parts, int times, Walk walk) {
  const Layout layout = layoutName == "balanced" ? Layout::kBalanced : Layout::kFlat;
  const SyntheticXcaf document(layout, parts);
  tool::LoadedAssembly loaded = document.Describe();
  host::Assembly assembly;
  tool::BuildAssembly(loaded.description, assembly);
  ZOTIProduct_var product = assembly.RootProduct();
  const std::size_t occurrences = document.Explore();
  const xcaf::HostOptions options = XcafOptions();
  const xcaf::Host xcafHost(document.Check().shapes, options);
  ZOTIProduct_var xcafRoot = xcafHost.RootProduct();
  std::vector<double> seconds;
  for (int i = 0; i < times; ++i) {
    ProdNavV4Inspector::ResetNodeTable();
    const auto t0 = Clock::now();
    if (walk == Walk::kExplorer) {
      document.Explore();
    } else if (walk == Walk::kXcaf) {
      SyntheticXcaf::Checked checked = document.Check();
      benchmark::DoNotOptimize(checked.instances);
      const xcaf::Host host(std::move(checked.shapes), options);
      ZOTIProduct_var root = host.RootProduct();
      std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(root));
    } else if (walk == Walk::kFloor) {
      WalkPlatformFloor(product);
    } else if (walk == Walk::kXcafFloor) {
      WalkPlatformFloor(xcafRoot);
    } else {
      std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
    }
    seconds.push_back(Seconds(t0, Clock::now()));
  }
  ProdNavV4Inspector::ResetNodeTable();
  std::sort(seconds.begin(), seconds.end());
  const double median = seconds.empty() ? 0 : seconds[seconds.size() / 2];
  std::printf("%s: %d %s, median %.2f µs per occurrence\n", LayoutName(layout), times,
              walk == Walk::kExplorer    ? "walks of the explorer"
              : walk == Walk::kFloor     ? "walks of the platform floor"
              : walk == Walk::kXcaf      ? "runs of the XCAF road"
              : walk == Walk::kXcafFloor ? "walks of the platform floor over the XCAF host"
                                         : "exports",
              median * 1e6 / static_cast<double>(occurrences));
  return 0;
}

}  // namespace
}  // namespace zot::bench

int main(int argc, char** argv) {
  using namespace zot::bench;
  std::string profile;
  int times = 10;
  std::size_t parts = kParts;
  Walk walk = Walk::kExport;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--profile=", 10) == 0) profile = argv[i] + 10;
    if (std::strncmp(argv[i], "--exports=", 10) == 0) times = std::atoi(argv[i] + 10);
    if (std::strncmp(argv[i], "--parts=", 8) == 0) parts = std::strtoul(argv[i] + 8, nullptr, 10);
    if (std::strcmp(argv[i], "--explorer") == 0) walk = Walk::kExplorer;
    if (std::strcmp(argv[i], "--floor") == 0) walk = Walk::kFloor;
    if (std::strcmp(argv[i], "--xcaf") == 0) walk = Walk::kXcaf;
    if (std::strcmp(argv[i], "--xcaf-floor") == 0) walk = Walk::kXcafFloor;
  }
  if (!profile.empty()) return RunProfile(profile, parts, times, walk);
  // Google Benchmark refuses flags it does not know: take ours out.
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--road-parts=", 13) == 0)
      RoadSizes().push_back(std::strtoul(argv[i] + 13, nullptr, 10));
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  for (Layout layout : {Layout::kFlat, Layout::kBalanced}) {
    benchmark::RegisterBenchmark(LayoutName(layout), BM_XcafSideBySide, layout)
        ->Iterations(1)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
  }
  for (Layout layout : {Layout::kFlat, Layout::kBalanced}) {
    for (std::size_t parts : RoadSizes()) {
      benchmark::RegisterBenchmark(
          (std::string("roads/") + LayoutName(layout) + "/" + std::to_string(parts)).c_str(),
          BM_HostRoads, layout, parts)
          ->Iterations(1)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("gltf_import", BM_GltfImport)
      ->Arg(10000)
      ->Arg(100000)
      ->Iterations(1)
      ->Repetitions(5)
      ->ReportAggregatesOnly(true)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintTable();
  PrintRoadTable();
  return 0;
}
