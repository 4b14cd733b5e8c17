#include "Progress.h"

#include <unistd.h>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

// What the signal path wipes: the descriptor and the width of the line drawn now,
// -1 and 0 when none is; a line is wiped with as many of the prepared blanks.
constexpr std::size_t kWipeWidth = 512;
char gBlanks[kWipeWidth];
volatile sig_atomic_t gDrawnFd = -1;
volatile sig_atomic_t gDrawnWidth = 0;

// write(2) of all of `size` bytes, for the signal path.
void WriteRaw(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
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
  // Once the line shows, a new phase is drawn at once, not at the next redraw.
  if (!stopping_ && phaseStarted_ >= started_ + delay_) Draw(Line(phaseStarted_));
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
  Drawn(0);
}

void Progress::Drawn(std::size_t width) {
  drawn_ = width;
  if (gBlanks[0] != ' ') std::memset(gBlanks, ' ', sizeof gBlanks);
  gDrawnWidth = static_cast<sig_atomic_t>(std::min(width, kWipeWidth));
  gDrawnFd = width != 0 ? fd_ : -1;
}

void Progress::WipeFromSignalHandler() {
  const int fd = gDrawnFd;
  if (fd < 0) return;
  const int saved = errno;
  WriteRaw(fd, "\r", 1);
  WriteRaw(fd, gBlanks, static_cast<std::size_t>(gDrawnWidth));
  WriteRaw(fd, "\r", 1);
  gDrawnFd = -1;
  errno = saved;
}

std::chrono::milliseconds Progress::DelayFromEnvironment() {
  const char* text = std::getenv("ZOTPRS_PROGRESS_DELAY_MS");
  if (text == nullptr || *text == '\0') return std::chrono::seconds(1);
  char* end = nullptr;
  const long delay = std::strtol(text, &end, 10);
  if (*end != '\0' || delay < 0) return std::chrono::seconds(1);
  return std::chrono::milliseconds(delay);
}

void Progress::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  if (wake_.wait_until(lock, started_ + delay_, [this] { return stopping_; })) return;
  do {
    Draw(Line(std::chrono::steady_clock::now()));
  } while (!wake_.wait_for(lock, interval_, [this] { return stopping_; }));
}

std::string Progress::Line(std::chrono::steady_clock::time_point now) const {
  std::string text = label_ + ": ";
  text += phase_.empty() ? std::string("working") : phase_ + ", " + Seconds(now - phaseStarted_);
  text += " (" + Seconds(now - started_) + " in all)";
  return text;
}

void Progress::Draw(const std::string& text) {
  // Spaces, not a terminal's erase sequence, wipe what a longer line left: every
  // terminal takes them.
  const std::size_t pad = drawn_ > text.size() ? drawn_ - text.size() : 0;
  WriteAll(fd_, "\r" + text + std::string(pad, ' ') + std::string(pad, '\b'));
  Drawn(text.size());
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
