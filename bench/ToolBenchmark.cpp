// The tool's road end to end on generated assembly files: load (file -> description),
// build (description -> in-memory host) and the library's export, timed separately,
// with the memory the description and the loaded host hold per instance; then the
// whole `zotprs export FILE --format raw` process on the largest flat file against
// the library's own export of that assembly, measured in the same run.
//
//   zot_tool_bench [--files=DIR] [benchmark flags]   the suite, then the table and goals
//   zot_tool_bench --write=flat|balanced --size=N FILE
//                                        writes one assembly file, for a profiler
//
// Absolute times on a shared machine are noise; the ratios are the results.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AssemblyDescription.h"
#include "AssemblyFileWriter.h"
#include "AssemblyLoader.h"
#include "BenchFigures.h"
#include "NodeTableReset.h"
#include "ProdNavV4.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"

extern char** environ;

namespace zot::bench {
namespace {

// Resident memory of this process, once the allocator has handed its free pages back,
// so that a difference counts the pages a step holds. Capacity that a step reserved
// and never wrote (the unused tail of a doubled vector) costs nothing.
double Resident() {
  ::malloc_trim(0);
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm) return 0;
  unsigned long size = 0, resident = 0;
  const int read = std::fscanf(statm, "%lu %lu", &size, &resident);
  std::fclose(statm);
  return read == 2 ? static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE))
                   : 0;
}

std::string& FilesDir() {
  static std::string dir;
  return dir;
}

struct File {
  std::string path;
  WrittenFile written;
};

// The generated files, written on first use and removed at exit.
std::map<std::string, File>& Files() {
  static std::map<std::string, File> files;
  return files;
}

std::string RunName(FileShape shape, std::size_t size) {
  return std::string(FileShapeName(shape)) + "/" + std::to_string(size);
}

const File& FileFor(FileShape shape, std::size_t size) {
  const std::string name = RunName(shape, size);
  auto it = Files().find(name);
  if (it == Files().end()) {
    File file;
    file.path = FilesDir() + "/" + FileShapeName(shape) + "-" + std::to_string(size) + ".json";
    file.written = WriteAssemblyFile(shape, size, file.path);
    it = Files().emplace(name, file).first;
  }
  return it->second;
}

// One pass along the tool's road, timed: load, build, export.
struct Road {
  double loadSec = 0, buildSec = 0, exportSec = 0;
  std::size_t nodes = 0;
  std::string error;  // empty: every step worked
};

Road Travel(const File& file) {
  Road road;
  const auto t0 = Clock::now();
  std::optional<tool::LoadResult> loaded = tool::LoadAssembly(file.path);
  const auto t1 = Clock::now();
  if (!loaded->ok()) {
    road.error = loaded->error().ToString();
    return road;
  }
  host::Assembly assembly;
  tool::BuildAssembly(loaded->value().description, assembly);
  const auto t2 = Clock::now();
  loaded.reset();

  ProdNavV4Inspector::ResetNodeTable();
  ZOTIProduct_var product = assembly.RootProduct();
  const auto t3 = Clock::now();
  std::unique_ptr<_SEQUENCE_octet> sequence(ProdNavV4::ComputeSequenceForV4(product));
  const auto t4 = Clock::now();
  road.nodes = static_cast<std::size_t>(ProdNavV4Inspector::NodeCount());
  sequence.reset();
  ProdNavV4Inspector::ResetNodeTable();
  if (road.nodes == 0) road.error = "the export returned no sequence";

  road.loadSec = Seconds(t0, t1);
  road.buildSec = Seconds(t1, t2);
  road.exportSec = Seconds(t3, t4);
  return road;
}

// The memory the description and the built host hold, measured once the timed passes
// are over: giving pages back to the system between steps would make the next pass
// fault them in again.
struct Footprint {
  double descriptionBytes = 0, hostBytes = 0;
};

Footprint Measure(const File& file) {
  Footprint f;
  const double resident0 = Resident();
  std::optional<tool::LoadResult> loaded = tool::LoadAssembly(file.path);
  if (!loaded->ok()) return f;
  f.descriptionBytes = Resident() - resident0;
  host::Assembly assembly;
  tool::BuildAssembly(loaded->value().description, assembly);
  loaded.reset();
  f.hostBytes = Resident() - resident0;
  return f;
}

// The smallest size of each shape: every larger one's load is compared with its load
// measured alongside, so that the growth is a ratio of one moment on a shared machine.
constexpr std::size_t kSmallFlat = 10000;
constexpr std::size_t kLargeFlat = 1000000;
constexpr std::size_t kSmallBalanced = 4;
constexpr int kCompanionLoads = 5;

std::size_t SmallSize(FileShape shape) {
  return shape == FileShape::kFlat ? kSmallFlat : kSmallBalanced;
}

// Totals of one repetition.
struct Run {
  std::string name;
  FileShape shape;
  std::size_t size = 0, instances = 0, fileBytes = 0, nodes = 0;
  std::uint64_t iterations = 0;
  double loadSec = 0, buildSec = 0, exportSec = 0;
  double companionNs = 0;  // load ns/instance of the smallest file, measured alongside
};

std::vector<Run>& Runs() {
  static std::vector<Run> runs;
  return runs;
}

void BM_Tool(benchmark::State& state, FileShape shape) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const File& file = FileFor(shape, size);
  const File& small = FileFor(shape, SmallSize(shape));
  Run run;
  run.name = RunName(shape, size);
  run.shape = shape;
  run.size = size;
  run.instances = file.written.instances;
  run.fileBytes = file.written.bytes;
  double companionSec = 0;
  std::size_t companionInstances = 0;
  for (auto _ : state) {
    if (&small != &file) {
      state.PauseTiming();
      for (int i = 0; i < kCompanionLoads; ++i) {
        const auto t0 = Clock::now();
        const tool::LoadResult loaded = tool::LoadAssembly(small.path);
        companionSec += Seconds(t0, Clock::now());
        companionInstances += small.written.instances;
      }
      state.ResumeTiming();
    }
    const Road road = Travel(file);
    if (!road.error.empty()) {
      state.SkipWithError(road.error.c_str());
      return;
    }
    run.nodes = road.nodes;
    run.loadSec += road.loadSec;
    run.buildSec += road.buildSec;
    run.exportSec += road.exportSec;
    ++run.iterations;
    state.SetIterationTime(road.loadSec);
  }
  const double n = static_cast<double>(run.iterations);
  run.companionNs = companionInstances == 0
                        ? run.loadSec / n / static_cast<double>(run.instances) * 1e9
                        : companionSec / static_cast<double>(companionInstances) * 1e9;
  state.SetItemsProcessed(static_cast<std::int64_t>(run.instances * run.iterations));
  state.SetBytesProcessed(static_cast<std::int64_t>(run.fileBytes * run.iterations));
  state.counters["build_ms"] = run.buildSec / n * 1e3;
  state.counters["export_ms"] = run.exportSec / n * 1e3;
  Runs().push_back(run);
}

// Medians over the repetitions of one benchmark.
struct Figures {
  FileShape shape;
  std::size_t size = 0, instances = 0, nodes = 0, fileBytes = 0;
  double loadNs = 0, buildNs = 0, exportNs = 0;  // per instance, per instance, per node
  double loadSec = 0, exportSec = 0;             // per iteration
  double loadOverExport = 0;
  double growth = 0;  // load ns/instance over the smallest file's, measured alongside
  double descriptionBytes = 0, hostBytes = 0;  // per instance
};

std::vector<Figures> Summarise() {
  std::vector<Figures> out;
  for (const std::vector<const Run*>& runs : GroupByName(Runs())) {
    const Run& first = *runs.front();
    Figures f;
    f.shape = first.shape;
    f.size = first.size;
    f.instances = first.instances;
    f.nodes = first.nodes;
    f.fileBytes = first.fileBytes;
    const double instances = static_cast<double>(f.instances);
    std::vector<double> load, build, exp, loadSec, exportSec, ratio, growth;
    for (const Run* r : runs) {
      const double n = static_cast<double>(r->iterations);
      load.push_back(r->loadSec / n / instances * 1e9);
      build.push_back(r->buildSec / n / instances * 1e9);
      exp.push_back(r->exportSec / n / static_cast<double>(r->nodes) * 1e9);
      loadSec.push_back(r->loadSec / n);
      exportSec.push_back(r->exportSec / n);
      ratio.push_back(r->loadSec / r->exportSec);
      growth.push_back(r->loadSec / n / instances * 1e9 / r->companionNs);
    }
    f.loadNs = Median(load);
    f.buildNs = Median(build);
    f.exportNs = Median(exp);
    f.loadSec = Median(loadSec);
    f.exportSec = Median(exportSec);
    f.loadOverExport = Median(ratio);
    f.growth = Median(growth);
    const Footprint footprint = Measure(FileFor(f.shape, f.size));
    f.descriptionBytes = footprint.descriptionBytes / instances;
    f.hostBytes = footprint.hostBytes / instances;
    out.push_back(f);
  }
  return out;
}

// One run of the tool as a user runs it, standard output to /dev/null.
struct Process {
  double seconds = 0;
  double peakBytes = 0;
  int status = -1;
};

// The peak resident memory of process `pid` so far (VmHWM); 0 once it has exited.
double PeakOf(pid_t pid) {
  std::FILE* status = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
  if (!status) return 0;
  char line[256];
  double kb = 0;
  while (std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, "VmHWM:", 6) == 0) kb = std::strtod(line + 6, nullptr);
  }
  std::fclose(status);
  return kb * 1024;
}

// The child's peak is read from /proc while it runs: the rusage that wait4 reports
// starts from the high-water mark of this process, which a spawned child inherits
// until it executes the tool.
Process RunProcess(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  Process p;
  pid_t pid = 0;
  const auto t0 = Clock::now();
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return p;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0) return p;
    p.peakBytes = std::max(p.peakBytes, PeakOf(pid));
    ::usleep(5000);
  }
  p.seconds = Seconds(t0, Clock::now());
  p.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return p;
}

constexpr int kProcessRuns = 3;

// The whole zotprs export of `file` in a process of its own, each run followed by the
// library's export of the same assembly in this process, so that every ratio is of
// one moment on a shared machine.
void CompareProcess(const File& file) {
#ifdef ZOT_ZOTPRS_PATH
  std::vector<double> ratios, seconds, exports, peaks;
  for (int i = 0; i < kProcessRuns; ++i) {
    const Process p = RunProcess({ZOT_ZOTPRS_PATH, "export", file.path, "--format", "raw"});
    const Road road = Travel(file);
    if (p.status != 0 || !road.error.empty()) {
      std::printf("- zotprs export failed (status %d) %s\n", p.status, road.error.c_str());
      return;
    }
    ratios.push_back(p.seconds / road.exportSec);
    seconds.push_back(p.seconds);
    exports.push_back(road.exportSec);
    peaks.push_back(p.peakBytes);
  }
  const double ratio = Median(ratios);
  std::printf(
      "- `zotprs export FILE --format raw`, %zu instances: process %.2f s, library export "
      "%.2f s (medians of %d runs): process / export = %.2f (goal < 4): %s\n",
      file.written.instances, Median(seconds), Median(exports), kProcessRuns, ratio,
      Verdict(ratio < 4));
  std::printf("  peak memory of the process: %.0f MB, %.0f B/instance\n", Median(peaks) / 1e6,
              Median(peaks) / static_cast<double>(file.written.instances));
#else
  (void)file;
  std::printf("- zotprs was not built (ZOT_BUILD_TOOLS=OFF): no process to time\n");
#endif
}

void PrintTable() {
  const std::vector<Figures> all = Summarise();
  std::printf("\nThe tool's road: load, build and export (medians of the repetitions)\n\n");
  std::printf(
      "| shape | instances | file MB | load ns/instance | build ns/instance | export ns/node "
      "| load / export | description B/instance | host B/instance |\n");
  std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
  for (const Figures& f : all) {
    std::printf("| %s | %zu | %.1f | %.0f | %.0f | %.0f | %.2f | %.0f | %.0f |\n",
                FileShapeName(f.shape), f.instances, static_cast<double>(f.fileBytes) / 1e6,
                f.loadNs, f.buildNs, f.exportNs, f.loadOverExport, f.descriptionBytes, f.hostBytes);
  }

  std::printf("\nGoals\n\n");
  for (FileShape shape : {FileShape::kFlat, FileShape::kBalanced}) {
    for (const Figures& f : all) {
      if (f.shape != shape || f.size == SmallSize(shape)) continue;
      std::printf(
          "- %s, %zu instances: load ns/instance / that of the smallest file alongside = %.2f "
          "(goal <= 1.3): %s\n",
          FileShapeName(shape), f.instances, f.growth, Verdict(f.growth <= 1.3));
    }
    for (const Figures& f : all) {
      if (f.shape != shape) continue;
      std::printf("- %s, %zu instances: load / export = %.2f (goal <= 1): %s\n",
                  FileShapeName(shape), f.instances, f.loadOverExport,
                  Verdict(f.loadOverExport <= 1));
    }
  }
  auto large = Files().find(RunName(FileShape::kFlat, kLargeFlat));
  if (large != Files().end()) CompareProcess(large->second);
}

void Register() {
  struct Size {
    std::int64_t size;
    std::int64_t iterations;
  };
  auto add = [](const char* name, FileShape shape, std::initializer_list<Size> sizes) {
    for (const Size& s : sizes) {
      benchmark::RegisterBenchmark(name, BM_Tool, shape)
          ->Arg(s.size)
          ->Iterations(s.iterations)
          ->Repetitions(3)
          ->ReportAggregatesOnly(true)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  };
  add("flat", FileShape::kFlat, {{kSmallFlat, 30}, {100000, 3}, {kLargeFlat, 1}});
  add("balanced", FileShape::kBalanced, {{kSmallBalanced, 30}, {5, 3}, {6, 1}});
}

int WriteOne(const std::string& shapeName, std::size_t size, const std::string& path) {
  const FileShape shape = shapeName == "balanced" ? FileShape::kBalanced : FileShape::kFlat;
  const WrittenFile w = WriteAssemblyFile(shape, size, path);
  std::printf("%s: %zu instances, %zu bytes\n", path.c_str(), w.instances, w.bytes);
  return 0;
}

}  // namespace
}  // namespace zot::bench

int main(int argc, char** argv) {
  std::string write;
  std::size_t size = 0;
  std::vector<char*> rest{argv[0]};
  const char* tmp = std::getenv("TMPDIR");
  zot::bench::FilesDir() = tmp ? tmp : "/tmp";
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--write=", 8) == 0) {
      write = argv[i] + 8;
    } else if (std::strncmp(argv[i], "--size=", 7) == 0) {
      size = std::strtoul(argv[i] + 7, nullptr, 10);
    } else if (std::strncmp(argv[i], "--files=", 8) == 0) {
      zot::bench::FilesDir() = argv[i] + 8;
    } else {
      rest.push_back(argv[i]);
    }
  }
  if (!write.empty()) {
    if (rest.size() != 2) {
      std::fprintf(stderr, "usage: %s --write=flat|balanced --size=N FILE\n", argv[0]);
      return 2;
    }
    return zot::bench::WriteOne(write, size, rest[1]);
  }

  zot::bench::Register();
  int restCount = static_cast<int>(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  if (benchmark::ReportUnrecognizedArguments(restCount, rest.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  zot::bench::PrintTable();
  for (const auto& [name, file] : zot::bench::Files()) std::remove(file.path.c_str());
  return 0;
}
