#include "SignalCleanup.h"

#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zot::tool {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// What the handler reads: the path, written whole before `armed` is set and cleared
// only after it, with the signals held back around both.
char gPath[PATH_MAX + 1];
volatile sig_atomic_t gArmed = 0;
struct sigaction gPrevious[sizeof kSignals / sizeof kSignals[0]];

extern "C" void RemoveAndExit(int signal) {
  if (gArmed != 0) ::unlink(gPath);
  ::_exit(128 + signal);
}

// Holds the signals back for its lifetime.
class HeldSignals {
 public:
  HeldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal : kSignals) sigaddset(&set, signal);
    pthread_sigmask(SIG_BLOCK, &set, &previous_);
  }
  ~HeldSignals() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
  sigset_t previous_;
};

void Arm(const std::string& path) {
  std::memcpy(gPath, path.c_str(), path.size() + 1);
  gArmed = 1;
  struct sigaction action {};
  action.sa_handler = RemoveAndExit;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], nullptr, &gPrevious[i]);
    // A signal ignored from the start (nohup, a background job of a shell without job
    // control) stays ignored: no one meant to stop the process with it.
    if (gPrevious[i].sa_handler == SIG_IGN) continue;
    ::sigaction(kSignals[i], &action, nullptr);
  }
}

void Disarm() {
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    ::sigaction(kSignals[i], &gPrevious[i], nullptr);
  }
  gArmed = 0;
}

}  // namespace

int CreateRegisteredTemporary(std::string& pattern) {
  if (pattern.size() > PATH_MAX) {
    errno = ENAMETOOLONG;
    return -1;
  }
  HeldSignals held;
  const int fd = ::mkstemp(pattern.data());
  if (fd >= 0) Arm(pattern);
  return fd;
}

int RenameRegisteredTemporary(const std::string& from, const std::string& to) {
  HeldSignals held;
  const int result = std::rename(from.c_str(), to.c_str());
  if (result == 0) Disarm();
  return result;
}

void RemoveRegisteredTemporary(const std::string& path) {
  HeldSignals held;
  ::unlink(path.c_str());
  Disarm();
}

}  // namespace zot::tool
