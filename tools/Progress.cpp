/*
 * Draws a one-line status from a background thread and wipes it again. The thread sleeps on
 * `wake_` between redraws and reads the phase under `mutex_`, which Phase takes to change it. Stop
 * sets `stopping_`, wakes the thread and joins it before wiping, so the wipe itself needs no lock.
 * StopProgressBuffer calls Stop ahead of the bytes it passes on, and the line does not come back
 * after that.
 */
#include "Progress.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace zot::tool {
namespace {

// Writes all of `text` to `fd`; a failure only loses the progress line.
void WriteAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

std::string Seconds(std::chrono::steady_clock::duration elapsed) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f s", std::chrono::duration<double>(elapsed).count());
  return text;
}

}  // namespace

Progress::Progress(bool enabled, int fd, std::string label, std::chrono::milliseconds delay,
                   std::chrono::milliseconds interval)
    : fd_(fd),
      label_(std::move(label)),
      delay_(delay),
      interval_(interval),
      started_(std::chrono::steady_clock::now()),
      phaseStarted_(started_) {
  // Started in the body, when the members Run reads are already initialised.
  if (enabled) thread_ = std::thread([this] { Run(); });
}

Progress::~Progress() { Stop(); }

void Progress::Phase(const std::string& phase) {
  if (!thread_.joinable()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  phase_ = phase;
  phaseStarted_ = std::chrono::steady_clock::now();
}

void Progress::Stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
  if (drawn_ != 0) WriteAll(fd_, "\r" + std::string(drawn_, ' ') + "\r");
  drawn_ = 0;
}

void Progress::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  // A run stopped before the delay is over returns here and never draws. The predicate also
  // catches a Stop that came before this wait began, whose notification would otherwise be missed.
  if (wake_.wait_until(lock, started_ + delay_, [this] { return stopping_; })) return;
  do {
    const auto now = std::chrono::steady_clock::now();
    std::string text = label_ + ": ";
    text += phase_.empty() ? std::string("working") : phase_ + ", " + Seconds(now - phaseStarted_);
    text += " (" + Seconds(now - started_) + " in all)";
    Draw(text);
  } while (!wake_.wait_for(lock, interval_, [this] { return stopping_; }));
}

void Progress::Draw(const std::string& text) {
  // Spaces, not a terminal's erase sequence, wipe what a longer line left: every
  // terminal takes them.
  const std::size_t pad = drawn_ > text.size() ? drawn_ - text.size() : 0;
  // With 30 characters on the terminal and 25 to draw, 5 spaces cover the old tail and 5
  // backspaces bring the cursor back to the end of the new text.
  WriteAll(fd_, "\r" + text + std::string(pad, ' ') + std::string(pad, '\b'));
  drawn_ = text.size();
}

StopProgressBuffer::int_type StopProgressBuffer::overflow(int_type c) {
  progress_.Stop();
  // A call with eof carries no character to pass on; not_eof reports success, as returning eof
  // would mean failure.
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize StopProgressBuffer::xsputn(const char* s, std::streamsize n) {
  progress_.Stop();
  return target_->sputn(s, n);
}

}  // namespace zot::tool
