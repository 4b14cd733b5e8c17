// The containment of faults inside Open CASCADE's reader (StepSignals.h): what gets
// past the checks of a STEP file and still faults ends in a Standard_Failure at the
// nearest OCC_CATCH_SIGNALS, and the process's handlers are as they were afterwards.
#ifndef OCC_CONVERT_SIGNALS  // Open CASCADE's CMake package defines it for some builds
#define OCC_CONVERT_SIGNALS
#endif

#include "StepSignals.h"

#include <Standard_ErrorHandler.hxx>
#include <Standard_Failure.hxx>

#include <gtest/gtest.h>

#include <atomic>
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

namespace zot::tool {
namespace {

// An address nothing is mapped at: the first page (not null itself, which the
// undefined-behaviour sanitizer would stop at before the fault).
volatile int* volatile gNowhere = reinterpret_cast<volatile int*>(std::uintptr_t{64});
volatile int gBottomless = 1 << 30;  // deeper than any stack

// Reads where the reader of a broken file would: through a pointer that an entity
// which failed to read left pointing nowhere.
int ReadNowhere() { return *gNowhere; }

// Recurses past the end of the stack, as the reader once did on a file naming itself.
int Recurse(int depth) {
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  return depth < gBottomless ? Recurse(depth + 1) + frame[0] : 0;
}

// The message of the failure `fault` raises under the scope, or "" when none;
// `said` gets what ContainedFault makes of it.
std::string Contained(const std::function<int()>& fault, std::string* said = nullptr) {
  StepSignalScope contained;
  try {
    OCC_CATCH_SIGNALS
    fault();
  } catch (const Standard_Failure& failure) {
    if (said != nullptr) *said = ContainedFault(failure);
    return failure.GetMessageString();
  }
  return "";
}

// A handler of the program's own, which a fault on a thread that is not loading
// reaches: it notes the fault and jumps back to where the thread set gBack.
thread_local sigjmp_buf gBack;
volatile std::sig_atomic_t gOwnHandlerRan = 0;
void OwnHandler(int) {
  gOwnHandlerRan = 1;
  siglongjmp(gBack, 1);
}

TEST(StepSignals, FaultsBecomeFailuresAndTheHandlersComeBack) {
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &before), 0);
  const struct {
    const char* name;
    std::function<int()> fault;
  } kCases[] = {
      {"read of an unmapped address", ReadNowhere},
      {"stack overflow", [] { return Recurse(0); }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string said;
    EXPECT_NE(Contained(c.fault, &said).find("SIGSEGV"), std::string::npos);
    EXPECT_EQ(said,
              "the STEP reader faulted on this file (SIGSEGV inside Open CASCADE's reader); "
              "nothing it read is used");
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    // The C library adds flags of its own (SA_RESTORER) when it reads them back.
    constexpr int kOurs = SA_ONSTACK | SA_SIGINFO | SA_NODEFER | SA_RESTART;
    EXPECT_EQ(after.sa_flags & kOurs, before.sa_flags & kOurs);
  }
}

// A failure of the reader's own is no fault: its message says what went wrong.
TEST(StepSignals, AFailureThatIsNoFaultIsNotCalledOne) {
  EXPECT_EQ(ContainedFault(Standard_Failure("input buffer overflow")), "");
}

// While one thread is inside the scope, a fault on another thread goes to the handler
// the program had, and the loading thread's faults are still contained.
TEST(StepSignals, AFaultOnAnotherThreadGoesToTheProgramsHandler) {
  struct sigaction own {};
  own.sa_handler = OwnHandler;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGSEGV, &own, &before), 0);
  gOwnHandlerRan = 0;
  std::string there;
  {
    StepSignalScope contained;
    std::thread other([] {
      if (sigsetjmp(gBack, 1) == 0) ReadNowhere();
    });
    other.join();
    try {
      OCC_CATCH_SIGNALS
      ReadNowhere();
    } catch (const Standard_Failure& failure) {
      there = ContainedFault(failure);
    }
  }
  EXPECT_EQ(gOwnHandlerRan, 1);
  EXPECT_NE(there.find("SIGSEGV"), std::string::npos);
  struct sigaction after {};
  ASSERT_EQ(::sigaction(SIGSEGV, &before, &after), 0);
  EXPECT_EQ(after.sa_handler, &OwnHandler);
}

// An interrupt while scopes come and go reaches the program's own handler every time:
// Open CASCADE's would swallow it. Each raise() runs the handler before it returns.
std::atomic<int> gInterrupts{0};
void CountInterrupt(int) { gInterrupts.fetch_add(1); }

TEST(StepSignals, AnInterruptAlwaysReachesTheProgramsHandler) {
  struct sigaction counting {};
  counting.sa_handler = CountInterrupt;
  struct sigaction before {};
  ASSERT_EQ(::sigaction(SIGINT, &counting, &before), 0);
  std::atomic<bool> done{false};
  std::atomic<int> raised{0};
  int lost = 0;
  std::thread interrupting([&] {
    while (!done.load()) {
      const int seen = gInterrupts.load();
      std::raise(SIGINT);
      ++raised;
      if (gInterrupts.load() != seen + 1) ++lost;
    }
  });
  // Scopes come and go until the thread has raised enough, however fast either runs.
  while (raised.load() < 20000) StepSignalScope contained;
  done.store(true);
  interrupting.join();
  ::sigaction(SIGINT, &before, nullptr);
  EXPECT_EQ(lost, 0);
}

}  // namespace
}  // namespace zot::tool
