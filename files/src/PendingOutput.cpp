#include "PendingOutput.h"

#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zot::tool {
namespace {

// The signals a handler may remove the temporary from.
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

// What a handler reads: the path, written whole before `armed` is set and cleared
// only after it, with the signals held back around both.
char gPath[PATH_MAX + 1];
volatile sig_atomic_t gArmed = 0;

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
  if (result == 0) gArmed = 0;
  return result;
}

void RemoveRegisteredTemporary(const std::string& path) {
  HeldSignals held;
  ::unlink(path.c_str());
  gArmed = 0;
}

bool RemovePendingTemporary() noexcept {
  if (gArmed == 0) return false;
  const int saved = errno;
  ::unlink(gPath);
  gArmed = 0;
  errno = saved;
  return true;
}

}  // namespace zot::tool
