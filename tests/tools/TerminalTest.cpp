// What a terminal shows of a long run: the progress line on standard error, drawn in
// place and wiped at the end; nothing with --quiet, and nothing in a pipe. The
// terminal is the one script(1) gives the run (skipped without it).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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
  // 10^5 instances: load, export, decode and the text view take some seconds.
  const std::string assembly = AssemblyFile(testing::FlatAssemblyText(100000));
  const std::string run = Zotprs() + " export " + Quote(assembly) + " --output /dev/null";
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

}  // namespace
}  // namespace zot::tool
