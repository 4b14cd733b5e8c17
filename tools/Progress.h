// Progress: a line on a terminal's standard error that says which phase of a long run
// is under way and for how long ("zotprs export: load, 3.2 s"), redrawn in place
// from a thread of its own, so that a STEP file that takes seconds to read or a
// 10^6-instance export to glb does not look hung. It shows only once the run has
// lasted `delay`, is drawn again at once when a phase begins after that, and is
// wiped (never left behind) before anything else is written to standard error,
// when the run ends and when a signal ends the process (Signals.h).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace zot::tool {

class Progress {
 public:
  // Disabled (`enabled` false): every call does nothing, and no thread runs.
  // Enabled: draws on `fd`, which must be a terminal, lines that start with `label`.
  Progress(bool enabled, int fd, std::string label,
           std::chrono::milliseconds delay = std::chrono::seconds(1),
           std::chrono::milliseconds interval = std::chrono::milliseconds(200));
  // Stops.
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The phase now under way; "" between phases.
  void Phase(const std::string& phase);

  // Stops drawing for good and wipes the line. Safe to call again.
  void Stop();

  // Wipes the line a Progress has drawn, if any, for a signal handler that is about
  // to end the process. Async-signal-safe: it writes prepared blanks with write(2).
  static void WipeFromSignalHandler();

  // The delay the tool gives its progress line: one second, or the milliseconds
  // ZOTPRS_PROGRESS_DELAY_MS names (for the tests, which cannot wait for a run to be
  // slow).
  static std::chrono::milliseconds DelayFromEnvironment();

 private:
  void Run();
  // The line for `now`. REQUIRES: mutex_ held.
  std::string Line(std::chrono::steady_clock::time_point now) const;
  void Draw(const std::string& text);  // REQUIRES: mutex_ held
  void Drawn(std::size_t width);       // tells the signal path what is on the terminal

  int fd_;
  std::string label_;
  std::chrono::milliseconds delay_;
  std::chrono::milliseconds interval_;
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point phaseStarted_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string phase_;
  bool stopping_ = false;
  std::size_t drawn_ = 0;  // characters of the line on the terminal now
  std::thread thread_;
};

// A stream buffer in front of `target` that stops `progress` (wiping its line)
// before the first byte passes, so that a message never shares a line with it.
class StopProgressBuffer : public std::streambuf {
 public:
  StopProgressBuffer(std::streambuf* target, Progress& progress)
      : target_(target), progress_(progress) {}

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  int sync() override { return target_->pubsync(); }

 private:
  std::streambuf* target_;
  Progress& progress_;
};

}  // namespace zot::tool
