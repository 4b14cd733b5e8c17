#include "StepSignals.h"

#include <OSD.hxx>

#include <cstring>

namespace zot::tool {
namespace {

constexpr int kContained[] = {SIGSEGV, SIGBUS, SIGILL};
// Enough for Open CASCADE's handler, which builds the exception it throws.
constexpr std::size_t kHandlerStackSize = 256 * 1024;

bool Contained(int signal) {
  for (int contained : kContained) {
    if (signal == contained) return true;
  }
  return false;
}

bool Settable(int signal) { return signal != SIGKILL && signal != SIGSTOP; }

}  // namespace

StepSignalScope::StepSignalScope() : stack_(new char[kHandlerStackSize]) {
  std::memset(saved_, 0, sizeof saved_);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (Settable(signal)) ::sigaction(signal, nullptr, &saved_[signal]);
  }
  // Open CASCADE sets handlers for interrupts, floating-point faults and more: only
  // the faults of code that went wrong stay its own.
  OSD::SetSignal(OSD_SignalMode_Set, Standard_False);
  for (int signal = 1; signal < NSIG; ++signal) {
    if (!Settable(signal)) continue;
    if (!Contained(signal)) {
      ::sigaction(signal, &saved_[signal], nullptr);
      continue;
    }
    struct sigaction action {};
    ::sigaction(signal, nullptr, &action);
    action.sa_flags |= SA_ONSTACK;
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

}  // namespace zot::tool
