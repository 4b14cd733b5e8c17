#include "Signals.h"

#include <unistd.h>

#include <cstddef>

#include <ZOTPrsExport/Output.h>

#include "Progress.h"

namespace zot::tool {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
static_assert(sizeof kSignals / sizeof kSignals[0] == 4);

extern "C" void StopOnSignal(int signal) {
  Progress::WipeFromSignalHandler();
  if (files::RemovePendingOutput()) ::_exit(128 + signal);
  // Nothing to remove: the signal ends the process as it would have, once this
  // handler returns and unblocks it.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

StopSignals::StopSignals() {
  struct sigaction action {};
  action.sa_handler = StopOnSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], nullptr, &previous_[i]);
    // A signal ignored from the start (nohup, a background job of a shell without job
    // control) stays ignored: no one meant to stop the process with it.
    if (previous_[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

StopSignals::~StopSignals() {
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], &previous_[i], nullptr);
  }
}

}  // namespace zot::tool
