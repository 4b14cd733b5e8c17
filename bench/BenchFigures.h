// What the benchmarks share to turn their runs into figures: wall-clock seconds,
// medians over repetitions, runs grouped by benchmark, a benchmark's figures found by
// shape and size, and the verdict on a goal.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace zot::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The repetitions of each benchmark, benchmarks in the order they first ran. Run has
// a `name`; the pointers are into `runs`.
template <class Run>
std::vector<std::vector<const Run*>> GroupByName(const std::vector<Run>& runs) {
  std::map<std::string, std::size_t> group;
  std::vector<std::vector<const Run*>> out;
  for (const Run& r : runs) {
    auto [it, fresh] = group.emplace(r.name, out.size());
    if (fresh) out.emplace_back();
    out[it->second].push_back(&r);
  }
  return out;
}

// The figures of the benchmark of that shape and size, or null. Figures has `shape`
// and `size`.
template <class Figures, class Shape>
const Figures* Find(const std::vector<Figures>& all, Shape shape, std::size_t size) {
  for (const Figures& f : all)
    if (f.shape == shape && f.size == size) return &f;
  return nullptr;
}

inline const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

}  // namespace zot::bench
