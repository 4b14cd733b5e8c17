// Timings: how long each phase of a command took and the process's peak memory, for
// --timings, so that a user sees where the time goes without subtracting runs.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "Progress.h"

namespace zot::tool {

class Timings {
 public:
  // Ends the phase under way, if any, and starts `phase`.
  void Begin(std::string phase);
  // Ends the phase under way.
  void End();
  // Tells the progress line which part of the phase under way runs now ("load,
  // shapes"), without ending the phase.
  void Detail(const std::string& part);

  // Tells `progress` (which must outlive this) of every phase from now on.
  void Follow(Progress* progress) { progress_ = progress; }

  // One line per phase that ran, then the total and the peak resident memory
  // (getrusage), each line after `prefix`.
  void Write(std::ostream& err, const std::string& prefix) const;

 private:
  using Clock = std::chrono::steady_clock;
  std::vector<std::pair<std::string, Clock::duration>> phases_;
  std::string current_;
  Clock::time_point started_;
  bool running_ = false;
  Progress* progress_ = nullptr;
};

}  // namespace zot::tool
