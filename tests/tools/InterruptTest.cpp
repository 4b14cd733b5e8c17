// An export interrupted while it writes its --output: SIGINT and SIGTERM sent to the
// running zotprs, and SIGXFSZ from a file-size limit, each remove the temporary file,
// leave the target as it was and end zotprs with 128 + the signal.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using testing::ReadFile;
using testing::WriteFile;
using ZotprsTest = testing::ZotprsTest;
namespace fs = std::filesystem;

// Starts `args` (the first is the program) with SIGINT and SIGTERM at their default
// actions, whatever this process inherited, and standard output and error at
// /dev/null; `fileLimit` > 0 caps the size of the files it writes.
pid_t Start(const std::vector<std::string>& args, rlim_t fileLimit) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGXFSZ, SIG_DFL);
  if (fileLimit > 0) {
    const rlimit limit{fileLimit, fileLimit};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::FILE* null = std::fopen("/dev/null", "w");
  ::dup2(::fileno(null), STDOUT_FILENO);
  ::dup2(::fileno(null), STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
}

// The names in `dir` that start with `prefix` but are not `prefix` itself: the
// temporary files beside the target.
std::vector<std::string> Temporaries(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& item : fs::directory_iterator(dir)) {
    const std::string name = item.path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      found.push_back(name);
    }
  }
  return found;
}

struct Interruption {
  const char* what;
  int signal;
  bool sent;  // false: raised by the file-size limit
};

TEST_F(ZotprsTest, InterruptedWriteRemovesItsTemporaryAndKeepsTheTarget) {
  const std::string assembly = AssemblyFile(testing::FlatAssemblyText(100000));
  const fs::path target = dir_ / "out.json";
  const Interruption cases[] = {
      {"SIGINT (Ctrl-C)", SIGINT, true},
      {"SIGTERM", SIGTERM, true},
      {"SIGXFSZ from a 1 MB file-size limit", SIGXFSZ, false},
  };
  for (const Interruption& row : cases) {
    SCOPED_TRACE(row.what);
    WriteFile(target, "the old output\n");
    const pid_t pid =
        Start({ZOTPRS_PATH, "export", assembly, "--format", "json", "--output", target.string()},
              row.sent ? 0 : 1 << 20);
    ASSERT_GT(pid, 0);
    if (row.sent) {
      // Waits (a minute at most) for the temporary, then interrupts the write.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
      while (Temporaries(dir_, "out.json").empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_FALSE(Temporaries(dir_, "out.json").empty()) << "no temporary file appeared";
      ::kill(pid, row.signal);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + row.signal);
    EXPECT_EQ(Temporaries(dir_, "out.json"), std::vector<std::string>{});
    EXPECT_EQ(ReadFile(target), "the old output\n");
  }
}

}  // namespace
}  // namespace zot::tool
