// Containment of a fault inside Open CASCADE's STEP reader: a broken file that gets
// past the checks of StepFileCheck.h and StepReferences.h and still makes the reader
// dereference what it left null, or recurse until the stack runs out, ends in an error
// value instead of a crash.
#pragma once

#include <Standard_Failure.hxx>

#include <csignal>
#include <memory>
#include <string>

namespace zot::tool {

// While it lives, SIGSEGV, SIGBUS and SIGILL on the thread that made it are Open
// CASCADE's (OSD::SetSignal): in code under OCC_CATCH_SIGNALS (compiled with
// OCC_CONVERT_SIGNALS) they become a Standard_Failure thrown there. The same signals
// on any other thread go to the handlers that were there before (or end the process
// as they would have), so that a fault elsewhere in the program stays its own. The
// handlers run on a stack of their own, so that an overflow of the thread's stack is
// caught too. Every handler and the alternate stack before come back on destruction.
// What the interrupted code held is leaked: it may be inconsistent, so nothing of it
// is touched again. Every other signal keeps the program's handler all along, so an
// interrupt during a load reaches it. One scope at a time in the process.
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

// What `failure`, caught around the reader under a StepSignalScope, says to the user:
// for a fault the scope contained, that the STEP reader faulted on the file, with the
// signal; "" for any other failure (its own message says what went wrong).
std::string ContainedFault(const Standard_Failure& failure);

}  // namespace zot::tool
