// Containment of a fault inside Open CASCADE's STEP reader: a broken file that gets
// past the checks of StepFileCheck.h and StepReferences.h and still makes the reader
// dereference what it left null, or recurse until the stack runs out, ends in an error
// value instead of a crash.
#pragma once

#include <csignal>
#include <memory>

namespace zot::tool {

// While it lives, SIGSEGV, SIGBUS and SIGILL are Open CASCADE's (OSD::SetSignal): in
// code under OCC_CATCH_SIGNALS (compiled with OCC_CONVERT_SIGNALS) they become a
// Standard_Failure thrown there. The handlers run on a stack of their own, so that an
// overflow of the thread's stack is caught too. Every handler and the alternate stack
// before come back on destruction. What the interrupted code held is leaked: it may be
// inconsistent, so nothing of it is touched again. One scope at a time, on the thread
// that made it.
class StepSignalScope {
 public:
  StepSignalScope();
  ~StepSignalScope();
  StepSignalScope(const StepSignalScope&) = delete;
  StepSignalScope& operator=(const StepSignalScope&) = delete;

 private:
  struct sigaction saved_[NSIG];
  stack_t savedStack_{};
  std::unique_ptr<char[]> stack_;
};

}  // namespace zot::tool
