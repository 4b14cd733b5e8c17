// Loading and unloading libZOTPrsExport.so as a whole, with dlopen and dlclose, each
// time in a fresh child process. The test binary links the platform but not the
// library, so the library's state is exactly what the load made it.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"
#include "host/Instrumentation.h"

class ProdNav;

namespace {

using zot::host::Call;

// Facts a child process reports, by name.
using Report = std::map<std::string, std::string>;

// Runs body in a child process and returns what it reported. The child leaves with
// _exit, so nothing of the parent's (or the unloaded library's) runs at its exit.
Report RunInChild(const std::function<void(Report&)>& body) {
  int fds[2];
  if (pipe(fds) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    Report report;
    body(report);
    std::string text;
    for (const auto& [key, value] : report) text += key + "\t" + value + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = write(fds[1], p, left);
      if (n <= 0) _exit(2);
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    _exit(0);
  }
  close(fds[1]);
  std::string text;
  char buffer[1024];
  for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed, status " << status;

  Report report;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t tab = line.find('\t');
    report[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return report;
}

// The reported fact, or a note that the child never reported it (it crashed, say).
std::string Fact(const Report& report, const std::string& key) {
  const auto it = report.find(key);
  return it == report.end() ? "(not reported)" : it->second;
}

// Itanium names of the exported statics and functions the test reaches.
constexpr char kMarker[] = "VELMORE_QRX2_INTERNAL_ZOTPrsExport";
constexpr char kProdCount[] = "_ZN9ProdNavV410_ProdCountE";
constexpr char kProdIds[] = "_ZN9ProdNavV48_ProdIdsE";
constexpr char kMetaObject[] = "_ZN7ProdNav11meta_objectE";
constexpr char kRoots[] = "_ZN7ProdNav6_RootsE";
constexpr char kAddRoot[] = "_ZN7ProdNav7AddRootEPS_";
constexpr char kClassName[] = "_ZN7ProdNav9ClassNameEv";
constexpr char kComputeSequenceForV4[] =
    "_ZN9ProdNavV420ComputeSequenceForV4ER9ZOTHandleI11ZOTIProductE";

template <typename T>
T Lookup(void* library, const char* name) {
  return reinterpret_cast<T>(dlsym(library, name));
}

// The marker's result, or "absent".
std::string CallMarker(void* library) {
  auto marker = Lookup<int (*)()>(library, kMarker);
  return marker ? std::to_string(marker()) : "absent";
}

// The process-wide state as the library holds it now.
void ReportState(void* library, const std::string& prefix, Report& report) {
  auto* prodCount = Lookup<int*>(library, kProdCount);
  auto* prodIds = Lookup<void**>(library, kProdIds);
  auto* metaObject = Lookup<void**>(library, kMetaObject);
  auto* roots = Lookup<void**>(library, kRoots);
  if (!prodCount || !prodIds || !metaObject || !roots) {
    report[prefix + "state"] = "statics not exported";
    return;
  }
  report[prefix + "_ProdCount"] = std::to_string(*prodCount);
  report[prefix + "_ProdIds"] = *prodIds ? "set" : "null";
  report[prefix + "meta_object"] = *metaObject ? "set" : "null";
  report[prefix + "_Roots"] = *roots ? "set" : "null";
}

// Unloads the library and reports the bytes of every sequence destroyed meanwhile,
// in order, and the collections left alive.
void UnloadObserved(void* library, Report& report) {
  std::vector<std::string> destroyed;
  zot::host::SetSequenceDestructionObserver(
      [&destroyed](const unsigned char* bytes, std::size_t length) {
        destroyed.emplace_back(reinterpret_cast<const char*>(bytes), length);
      });
  const zot::host::LiveCounts before = zot::host::Live();
  report["dlclose"] = dlclose(library) == 0 ? "ok" : dlerror();
  const zot::host::LiveCounts after = zot::host::Live();
  zot::host::SetSequenceDestructionObserver({});

  std::string order;
  for (const std::string& bytes : destroyed) order += (order.empty() ? "" : ",") + bytes;
  report["destroyed at unload"] = order;
  report["collections freed at unload"] = std::to_string(before.collections - after.collections);
  // Still mapped after dlclose means the loader kept the library (a unique symbol,
  // say), and nothing of the unload ran.
  report["still loaded"] = dlopen(ZOT_PRSEXPORT_LIBRARY, RTLD_NOW | RTLD_NOLOAD) ? "yes" : "no";
}

TEST(LoadUnload, LoadBuildsOnlyTheTypeTagsAndUnloadDestroysThemInReverse) {
  const Report report = RunInChild([](Report& out) {
    zot::host::ResetCallCounts();
    const zot::host::LiveCounts before = zot::host::Live();
    void* library = dlopen(ZOT_PRSEXPORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      out["dlopen"] = dlerror();
      return;
    }
    out["dlopen"] = "ok";
    // Before anything else reaches the library.
    const zot::host::LiveCounts loaded = zot::host::Live();
    out["platform calls at load"] = std::to_string(zot::host::TotalCalls());
    out["sequence allocations at load"] =
        std::to_string(zot::host::CallCount(Call::SequenceAllocate));
    out["sequences built at load"] = std::to_string(loaded.sequences - before.sequences);
    zot::host::LiveCounts others = loaded;
    others.sequences = before.sequences;
    out["other objects made at load"] = others == before ? "none" : "some";
    ReportState(library, "", out);
    out["marker"] = CallMarker(library);
    UnloadObserved(library, out);
  });

  ASSERT_EQ(Fact(report, "dlopen"), "ok");
  // No code of the library but the tags' construction calls the platform at load.
  EXPECT_EQ(Fact(report, "platform calls at load"), Fact(report, "sequence allocations at load"));
  EXPECT_EQ(Fact(report, "sequences built at load"), "3");
  EXPECT_EQ(Fact(report, "other objects made at load"), "none");
  EXPECT_EQ(Fact(report, "_ProdCount"), "0");
  EXPECT_EQ(Fact(report, "_ProdIds"), "null");
  EXPECT_EQ(Fact(report, "meta_object"), "null");
  EXPECT_EQ(Fact(report, "_Roots"), "null");
  EXPECT_EQ(Fact(report, "marker"), "1");
  EXPECT_EQ(Fact(report, "dlclose"), "ok");
  EXPECT_EQ(Fact(report, "still loaded"), "no");
  // Four letters each, no terminating zero; built PART, FILE, DBMS.
  EXPECT_EQ(Fact(report, "destroyed at unload"), "DBMS,FILE,PART");
}

TEST(LoadUnload, StateBuiltByUseIsAbandonedAtUnload) {
  const Report report = RunInChild([](Report& out) {
    zot::host::Assembly assembly;
    auto& root = assembly.Root("R");
    root.Child("A").Representation({{"ZOTPart", "a"}});
    root.Child("B").Child("C").Representation({{"model", "c"}});

    void* library = dlopen(ZOT_PRSEXPORT_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
      out["dlopen"] = dlerror();
      return;
    }
    out["dlopen"] = "ok";
    out["marker before use"] = CallMarker(library);
    auto addRoot = Lookup<int (*)(ProdNav*)>(library, kAddRoot);
    auto className = Lookup<const char* (*)()>(library, kClassName);
    auto computeSequence =
        Lookup<_SEQUENCE_octet* (*)(ZOTIProduct_var&)>(library, kComputeSequenceForV4);
    if (!addRoot || !className || !computeSequence) {
      out["entries"] = "not exported";
      return;
    }
    // Every piece of lazily made state: the root registry, the meta-class, the node
    // numbers and the identifier records.
    addRoot(nullptr);
    out["class name"] = className();
    ZOTIProduct_var product = assembly.RootProduct();
    _SEQUENCE_octet* sequence = computeSequence(product);
    out["sequence"] = sequence ? "made" : "null";
    delete sequence;

    out["marker after use"] = CallMarker(library);
    ReportState(library, "in use ", out);
    UnloadObserved(library, out);
  });

  ASSERT_EQ(Fact(report, "dlopen"), "ok");
  ASSERT_EQ(report.count("entries"), 0u) << Fact(report, "entries");
  EXPECT_EQ(Fact(report, "class name"), "ProdNav");
  EXPECT_EQ(Fact(report, "sequence"), "made");
  EXPECT_EQ(Fact(report, "marker before use"), "1");
  EXPECT_EQ(Fact(report, "marker after use"), "1");
  EXPECT_EQ(Fact(report, "in use _ProdCount"), "4");
  EXPECT_EQ(Fact(report, "in use _ProdIds"), "set");
  EXPECT_EQ(Fact(report, "in use meta_object"), "set");
  EXPECT_EQ(Fact(report, "in use _Roots"), "set");
  EXPECT_EQ(Fact(report, "dlclose"), "ok");
  EXPECT_EQ(Fact(report, "still loaded"), "no");
  // Only the tags go: the identifier records in _ProdIds and both registries stay.
  EXPECT_EQ(Fact(report, "destroyed at unload"), "DBMS,FILE,PART");
  EXPECT_EQ(Fact(report, "collections freed at unload"), "0");
}

}  // namespace
