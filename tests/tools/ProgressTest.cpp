// The progress line: drawn on its descriptor once the run has lasted its delay, wiped
// when it stops or before a message, silent for a short run or when disabled.
#include "Progress.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>

namespace zot::tool {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// A pipe that stands for the terminal: what was written to it, read back.
class Screen {
 public:
  Screen() {
    EXPECT_EQ(::pipe(fds_), 0);
    ::fcntl(fds_[0], F_SETFL, O_NONBLOCK);
  }
  ~Screen() {
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  int fd() const { return fds_[1]; }
  std::string Shown() {
    std::string text;
    char block[4096];
    for (ssize_t n; (n = ::read(fds_[0], block, sizeof block)) > 0;) text.append(block, n);
    return text;
  }

 private:
  int fds_[2] = {-1, -1};
};

TEST(Progress, DrawsThePhaseInPlaceAndWipesItWhenStopped) {
  Screen screen;
  Progress progress(true, screen.fd(), "zotprs export", 0ms, 5ms);
  // With no delay the phase is drawn as it begins; the drawing thread may have drawn
  // the line without a phase before it.
  progress.Phase("load");
  std::this_thread::sleep_for(20ms);
  progress.Stop();
  const std::string shown = screen.Shown();
  EXPECT_THAT(shown, StartsWith("\rzotprs export: "));
  EXPECT_THAT(shown, HasSubstr("\rzotprs export: load, 0."));
  EXPECT_THAT(shown, HasSubstr(" s in all)"));
  EXPECT_EQ(shown.find('\n'), std::string::npos) << "a progress line never moves down";
  // The last line drawn is blanked and the cursor left at its start.
  const std::size_t last = shown.rfind("\rzotprs export: ");
  const std::size_t width = shown.find_first_of("\r\b", last + 1) - last - 1;
  EXPECT_THAT(shown, EndsWith("\r" + std::string(width, ' ') + "\r"));
  progress.Stop();  // again: nothing more
  EXPECT_EQ(screen.Shown(), "");
}

TEST(Progress, AShortRunOrADisabledOneShowsNothing) {
  Screen screen;
  {
    // Shorter than its delay however slowly the test runs.
    Progress shortRun(true, screen.fd(), "zotprs export", 1h, 5ms);
    shortRun.Phase("load");
    std::this_thread::sleep_for(20ms);
  }
  {
    Progress disabled(false, screen.fd(), "zotprs export", 0ms, 5ms);
    disabled.Phase("load");
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(screen.Shown(), "");
}

// A message written through the buffer comes after the line is wiped, on a line of
// its own, and the line is not drawn again over it.
TEST(Progress, AMessageWipesTheLineFirst) {
  Screen screen;
  Progress progress(true, screen.fd(), "zotprs decode", 0ms, 5ms);
  progress.Phase("read");
  std::this_thread::sleep_for(30ms);
  std::ostringstream err;
  StopProgressBuffer buffer(err.rdbuf(), progress);
  std::ostream through(&buffer);
  through << "zotprs decode: x.bin: malformed" << std::flush;
  const std::string before = screen.Shown();
  EXPECT_THAT(before, EndsWith(" \r"));
  std::this_thread::sleep_for(30ms);
  EXPECT_EQ(screen.Shown(), "");
  EXPECT_EQ(err.str(), "zotprs decode: x.bin: malformed");
}

}  // namespace
}  // namespace zot::tool
