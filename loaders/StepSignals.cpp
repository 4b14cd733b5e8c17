#include "StepSignals.h"

#include <pthread.h>
#include <OSD.hxx>
#include <OSD_Signal.hxx>

#include <cstring>

namespace zot::tool {
namespace {

constexpr int kContained[] = {SIGSEGV, SIGBUS, SIGILL};
// Enough for Open CASCADE's handler, which builds the exception it throws.
constexpr std::size_t kHandlerStackSize = 256 * 1024;

// The live scope's handlers before it, for the dispatcher. Written before the
// dispatcher is installed and after it is gone.
struct sigaction gBefore[NSIG];
pthread_t gLoadingThread;

bool Settable(int signal) { return signal != SIGKILL && signal != SIGSTOP; }

// Open CASCADE's handlers for the contained signals. OSD::SetSignal installs its
// handlers for interrupts, hang-ups and more as well, and its interrupt handler only
// arms a flag of its own: a SIGINT arriving while they are in place is lost. So they
// are learnt once, as the program loads this code and before its threads run, and
// every handler the program had is put straight back.
struct ReaderHandlers {
  struct sigaction action[NSIG];

  ReaderHandlers() {
    struct sigaction saved[NSIG];
    std::memset(action, 0, sizeof action);
    std::memset(saved, 0, sizeof saved);
    for (int signal = 1; signal < NSIG; ++signal) {
      if (Settable(signal)) ::sigaction(signal, nullptr, &saved[signal]);
    }
    OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
    for (int signal = 1; signal < NSIG; ++signal) {
      if (!Settable(signal)) continue;
      ::sigaction(signal, nullptr, &action[signal]);
      ::sigaction(signal, &saved[signal], nullptr);
    }
  }
};
const ReaderHandlers gReader;

// Calls `action`'s handler as the kernel would have.
void Call(const struct sigaction& action, int signal, siginfo_t* info, void* context) {
  if ((action.sa_flags & SA_SIGINFO) != 0) {
    action.sa_sigaction(signal, info, context);
  } else {
    action.sa_handler(signal);
  }
}

// A contained signal: Open CASCADE's on the loading thread, the one before elsewhere.
// A default or ignored one before ends the process as it would have: the default is
// put back and the faulting instruction runs again.
void Dispatch(int signal, siginfo_t* info, void* context) {
  if (pthread_equal(pthread_self(), gLoadingThread) != 0) {
    Call(gReader.action[signal], signal, info, context);
    return;
  }
  const struct sigaction& before = gBefore[signal];
  if ((before.sa_flags & SA_SIGINFO) == 0 &&
      (before.sa_handler == SIG_DFL || before.sa_handler == SIG_IGN)) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigaction(signal, &fallback, nullptr);
    return;
  }
  Call(before, signal, info, context);
}

}  // namespace

StepSignalScope::StepSignalScope() : stack_(new char[kHandlerStackSize]) {
  std::memset(saved_, 0, sizeof saved_);
  gLoadingThread = pthread_self();
  // Only the faults of code that went wrong become Open CASCADE's, through the
  // dispatcher; every other signal keeps the program's handler throughout.
  for (int signal : kContained) {
    ::sigaction(signal, nullptr, &saved_[signal]);
    gBefore[signal] = saved_[signal];
    struct sigaction action = gReader.action[signal];
    action.sa_sigaction = Dispatch;
    action.sa_flags |= SA_ONSTACK | SA_SIGINFO;
    ::sigaction(signal, &action, nullptr);
  }
  stack_t stack{};
  stack.ss_sp = stack_.get();
  stack.ss_size = kHandlerStackSize;
  ::sigaltstack(&stack, &savedStack_);
}

StepSignalScope::~StepSignalScope() {
  for (int signal : kContained) ::sigaction(signal, &saved_[signal], nullptr);
  if ((savedStack_.ss_flags & SS_DISABLE) != 0) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    ::sigaltstack(&off, nullptr);
  } else {
    ::sigaltstack(&savedStack_, nullptr);
  }
}

std::string ContainedFault(const Standard_Failure& failure) {
  if (!failure.IsKind(STANDARD_TYPE(OSD_Signal))) return "";
  std::string signal = failure.DynamicType()->Name();
  if (signal.compare(0, 4, "OSD_") == 0) signal.erase(0, 4);
  return "the STEP reader faulted on this file (" + signal +
         " inside Open CASCADE's reader); nothing it read is used";
}

}  // namespace zot::tool
