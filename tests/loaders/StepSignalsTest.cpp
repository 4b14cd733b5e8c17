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

#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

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

// The message of the failure `fault` raises under the scope, or "" when none.
std::string Contained(const std::function<int()>& fault) {
  StepSignalScope contained;
  try {
    OCC_CATCH_SIGNALS
    fault();
  } catch (const Standard_Failure& failure) {
    return failure.GetMessageString();
  }
  return "";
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
    EXPECT_NE(Contained(c.fault).find("SIGSEGV"), std::string::npos);
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGSEGV, nullptr, &after), 0);
    EXPECT_EQ(after.sa_sigaction, before.sa_sigaction);
    // The C library adds flags of its own (SA_RESTORER) when it reads them back.
    constexpr int kOurs = SA_ONSTACK | SA_SIGINFO | SA_NODEFER | SA_RESTART;
    EXPECT_EQ(after.sa_flags & kOurs, before.sa_flags & kOurs);
  }
}

}  // namespace
}  // namespace zot::tool
