/*
 * Records the phases of a run one after another and prints them as aligned lines. Begin closes the
 * phase before it, and End stores the elapsed time in phases_, which Write reads. A Progress set
 * with Follow is told of the same changes.
 */
#include "Timings.h"

#include <sys/resource.h>

#include <cstdio>

namespace zot::tool {
namespace {

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%10.3f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

std::string Padded(const std::string& name) {
  constexpr std::size_t kWidth = 14;
  return name.size() >= kWidth ? name + " " : name + std::string(kWidth - name.size(), ' ');
}

}  // namespace

void Timings::Begin(std::string phase) {
  End();
  current_ = std::move(phase);
  started_ = Clock::now();
  running_ = true;
  if (progress_ != nullptr) progress_->Phase(current_);
}

void Timings::Detail(const std::string& part) {
  // Progress restarts its own phase clock here, but started_ stays, so the part's time still
  // counts towards the whole phase.
  if (running_ && progress_ != nullptr) progress_->Phase(current_ + ", " + part);
}

void Timings::End() {
  if (!running_) return;
  phases_.emplace_back(std::move(current_), Clock::now() - started_);
  running_ = false;
  if (progress_ != nullptr) progress_->Phase("");
}

// A phase still running is left out, so End must come first. The total is the sum of the phases;
// time between them is not in it.
void Timings::Write(std::ostream& err, const std::string& prefix) const {
  Clock::duration total{};
  for (const auto& [phase, elapsed] : phases_) {
    err << prefix << Padded(phase) << Seconds(elapsed) << '\n';
    total += elapsed;
  }
  err << prefix << Padded("total") << Seconds(total) << '\n';
  struct rusage usage {};
  if (::getrusage(RUSAGE_SELF, &usage) == 0) {
    // Linux gives the peak resident set in kilobytes.
    char text[32];
    // 200000 kilobytes, for example, print as 200000 * 1024 / 1e6 = 204.8 MB, in decimal
    // megabytes.
    std::snprintf(text, sizeof text, "%10.1f MB",
                  static_cast<double>(usage.ru_maxrss) * 1024.0 / 1e6);
    err << prefix << Padded("peak memory") << text << '\n';
  }
}

}  // namespace zot::tool
