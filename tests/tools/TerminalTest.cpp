// What a terminal shows of a long run: the progress line on standard error, drawn in
// place and wiped at the end; nothing with --quiet, and nothing in a pipe. The
// terminal is the one script(1) gives the run (skipped without it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <string>
#include <thread>

#include "TestData.h"
#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Outcome;
using testing::Quote;
using ZotprsTest = testing::ZotprsTest;

TEST_F(ZotprsTest, ALongRunShowsItsProgressOnATerminalOnly) {
  if (Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is missing";
  // The line shows from the start and each phase is drawn as it begins, however
  // fast the run.
  const std::string assembly = AssemblyFile(testing::FlatAssemblyText(1000));
  const std::string run = "ZOTPRS_PROGRESS_DELAY_MS=0 " + Zotprs() + " export " + Quote(assembly) +
                          " --output /dev/null";
  const auto onTerminal = [&](const std::string& command) {
    const std::string typescript = (dir_ / "typescript").string();
    Outcome shown =
        Shell("script -q -e -c " + Quote(command) + " " + Quote(typescript) + " >/dev/null");
    EXPECT_EQ(shown.status, kExitOk) << shown.err;
    return testing::ReadFile(typescript);
  };

  const std::string shown = onTerminal(run);
  EXPECT_THAT(shown, HasSubstr("\rzotprs export: export, "));
  EXPECT_THAT(shown, HasSubstr(" s in all)"));
  // Wiped: the last line drawn is blanked before the run ends.
  const std::size_t last = shown.rfind("\rzotprs export: ");
  ASSERT_NE(last, std::string::npos);
  EXPECT_THAT(shown.substr(last), HasSubstr("\r    "));

  EXPECT_THAT(onTerminal(run + " --quiet"), Not(HasSubstr("zotprs export: ")));
  Outcome piped = Shell(run + " 2>&1 | cat");
  EXPECT_EQ(piped.status, kExitOk);
  EXPECT_EQ(piped.out, "");
}

// A STEP load names each of its phases as it begins.
TEST_F(ZotprsTest, AStepLoadShowsItsPhasesOnATerminal) {
  if (Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is missing";
  const std::string as1 = testdata::Path(testdata::kAs1).string();
  ZOT_SKIP_WITHOUT(as1);
  const std::string typescript = (dir_ / "typescript").string();
  const std::string run = "ZOTPRS_PROGRESS_DELAY_MS=0 " + Zotprs() + " export " + Quote(as1) +
                          " --format raw --output /dev/null";
  const Outcome shown =
      Shell("script -q -e -c " + Quote(run) + " " + Quote(typescript) + " >/dev/null");
  ASSERT_EQ(shown.status, kExitOk) << shown.err;
  const std::string text = testing::ReadFile(typescript);
  for (const char* phase : {"parse", "structure", "shapes", "description"}) {
    SCOPED_TRACE(phase);
    EXPECT_THAT(text, HasSubstr("\rzotprs export: load, " + std::string(phase) + ", "));
  }
}

// Ctrl-C wipes the line too, so that the shell's next output does not land on it.
// The export waits on a FIFO no one writes, its line drawn, until SIGINT ends it.
TEST_F(ZotprsTest, AnInterruptedRunWipesItsProgressLine) {
  if (Shell("command -v script").status != 0) GTEST_SKIP() << "script(1) is missing";
  const std::string fifo = (dir_ / "never-written").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string pidFile = (dir_ / "pid").string();
  const std::string typescript = (dir_ / "typescript").string();
  // sh writes its pid and becomes zotprs, in the foreground of script's terminal.
  const std::string command = "echo $$ > " + Quote(pidFile) +
                              "; exec env ZOTPRS_PROGRESS_DELAY_MS=0 " + Zotprs() + " export " +
                              Quote(fifo);
  const std::string script = "script -q -f -c " + Quote("sh -c " + Quote(command)) + " " +
                             Quote(typescript) + " >/dev/null 2>&1";
  const pid_t shell = ::fork();
  ASSERT_GE(shell, 0);
  if (shell == 0) {
    ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // Waits, up to a minute however slow the machine, for the line to be drawn.
  pid_t zotprs = 0;
  for (int i = 0; i < 600; ++i) {
    std::istringstream(testing::ReadFile(pidFile)) >> zotprs;
    if (zotprs > 0 &&
        testing::ReadFile(typescript).find("\rzotprs export: load") != std::string::npos) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_GT(zotprs, 0);
  ::kill(zotprs, SIGINT);
  int status = 0;
  ASSERT_EQ(::waitpid(shell, &status, 0), shell);

  const std::string shown = testing::ReadFile(typescript);
  const std::size_t last = shown.rfind("\rzotprs export: ");
  ASSERT_NE(last, std::string::npos) << shown;
  const std::size_t width = shown.find_first_of("\r\b", last + 1) - last - 1;
  EXPECT_NE(shown.find("\r" + std::string(width, ' ') + "\r", last + 1), std::string::npos)
      << shown.substr(last);
}

}  // namespace
}  // namespace zot::tool
