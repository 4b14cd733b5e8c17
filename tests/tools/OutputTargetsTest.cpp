// Where zotprs writes with --output, and how it notices that standard output could
// not be written: each kind of target with the exit status and what is left there.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using ::testing::HasSubstr;
using testing::Outcome;
using testing::Quote;
using testing::ReadFile;
using ZotprsTest = testing::ZotprsTest;
namespace fs = std::filesystem;

// lstat does not follow links, so a symbolic link reports its own type. On failure the zeroed
// struct gives mode 0, which matches none of the file types tested for.
mode_t ModeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode;
}

mode_t NewFileMode() {
  // umask can only be read by setting it, so it is set to 0 and put back at once. With a mask of
  // 022 the result is 0666 & ~022 = 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Nothing but `names` in the directory: no temporary file left behind.
void ExpectOnly(const fs::path& dir, std::vector<std::string> names) {
  // The names stdout and stderr are accepted in every directory checked. The check goes one way:
  // an unexpected file fails it, but a listed name that is absent does not.
  names.push_back("stdout");
  names.push_back("stderr");
  for (const auto& file : fs::directory_iterator(dir)) {
    const std::string name = file.path().filename().string();
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << "left behind: " << name;
  }
}

// The status a row's script exits with when this machine cannot set it up.
constexpr int kSkipped = 77;

// One case: the script sets up the target and runs zotprs, status is the exit status expected of
// the whole script, and check then looks at what is left in the directory. The text passed to
// check is the sample's text view, the same for all rows.
struct OutputTarget {
  const char* what;
  std::string script;  // run in the scratch directory; $Z is zotprs
  int status;
  std::function<void(const fs::path& dir, const Outcome& run, const std::string& text)> check;
};

TEST_F(ZotprsTest, EveryOutputTargetIsWrittenWithoutBeingReplacedOrLeftHalfWritten) {
  // What every successful run writes: the sample's text view.
  const Outcome sample = Tool({"export"});
  // Fatal, because the rows compare their targets with this output.
  ASSERT_EQ(sample.status, kExitOk) << sample.err;
  const std::string& text = sample.out;
  ASSERT_GT(text.size(), 1024u);  // more than the file-size limit row allows

  const std::vector<OutputTarget> cases = {
      {"a regular file of mode 0600 keeps its mode",
       "echo old > out.txt && chmod 600 out.txt && $Z export --output out.txt", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         EXPECT_EQ(ReadFile(dir / "out.txt"), text);
         // The mask 07777 drops the file-type bits and keeps the permission, set-id and sticky
         // bits. A file newly created under the usual umask of 022 would show 0644 here.
         EXPECT_EQ(ModeOf(dir / "out.txt") & 07777, 0600u);
         ExpectOnly(dir, {"out.txt"});
       }},
      {"a read-only file is replaced for root, whom a redirection lets write it too, and "
       "stays read-only",
       "[ \"$(id -u)\" = 0 ] || exit 77; "
       "echo old > out.txt && chmod 444 out.txt && $Z export --output out.txt",
       kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         EXPECT_EQ(ReadFile(dir / "out.txt"), text);
         // Root is not held back by the missing write bits, which is why the script exits with 77
         // for anyone else.
         EXPECT_EQ(ModeOf(dir / "out.txt") & 07777, 0444u);
       }},
      {"a read-only file is refused for a user who may not write it, as a redirection "
       "refuses it (root runs it as nobody; skipped without setpriv)",
       "as=; if [ \"$(id -u)\" = 0 ]; then command -v setpriv >/dev/null || exit 77; "
       "as='setpriv --reuid=65534 --regid=65534 --clear-groups'; chmod 777 .; fi; "
       "echo old > out.txt && chmod 444 out.txt && $as $Z export --output out.txt",
       kExitUsage,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         // The script opens the directory to everyone when it switches user, so the refusal has to
         // come from the file's own mode and not from a directory that nobody cannot write.
         EXPECT_THAT(run.err, HasSubstr("zotprs export: out.txt: cannot write: Permission denied"));
         EXPECT_EQ(ReadFile(dir / "out.txt"), "old\n");
         ExpectOnly(dir, {"out.txt"});
       }},
      {"the input file itself is refused, under another name too",
       "$Z export --format raw --output seq.bin && ln seq.bin alias.bin && "
       "cp seq.bin before.bin && $Z decode seq.bin --output alias.bin",
       kExitUsage,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         EXPECT_THAT(run.err, HasSubstr("zotprs decode: --output alias.bin is the input file"));
         // alias.bin and seq.bin are two names of one file, so writing either would destroy the
         // input. before.bin is a real copy and shows what the content was.
         EXPECT_EQ(ReadFile(dir / "alias.bin"), ReadFile(dir / "before.bin"));
         ExpectOnly(dir, {"seq.bin", "alias.bin", "before.bin"});
       }},
      {"a hard link is detached: the other name keeps the old content",
       "echo old > out.txt && ln out.txt other.txt && $Z export --output out.txt", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         EXPECT_EQ(ReadFile(dir / "out.txt"), text);
         // Both names start on the same inode. Writing in place would change other.txt as well, so
         // its old content shows that out.txt became a new file.
         EXPECT_EQ(ReadFile(dir / "other.txt"), "old\n");
       }},
      {"a new path gets the mode of a new file", "$Z export --output new.txt", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         EXPECT_EQ(ReadFile(dir / "new.txt"), text);
         // The shell inherits this process's umask, so the mode computed here applies to the file
         // zotprs creates.
         EXPECT_EQ(ModeOf(dir / "new.txt") & 07777, NewFileMode());
         ExpectOnly(dir, {"new.txt"});
       }},
      {"a character device is written, not replaced", "$Z export --output /dev/null", kExitOk,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         // Renaming a temporary file over the path would leave a regular file where the device
         // was.
         EXPECT_TRUE(S_ISCHR(ModeOf("/dev/null")));
         EXPECT_EQ(run.out, "");
         ExpectOnly(dir, {});
       }},
      {"a device node made with mknod stays a device (skipped where mknod is not allowed)",
       "{ mknod null c 1 3 2>/dev/null || exit 77; } && $Z export --output null", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string&) {
         // Major 1, minor 3 is Linux's null device. This node lies in the scratch directory, where
         // replacing it by a rename would be possible.
         EXPECT_TRUE(S_ISCHR(ModeOf(dir / "null")));
         ExpectOnly(dir, {"null"});
       }},
      {"a FIFO is written, not replaced",
       "mkfifo pipe && { cat pipe > got & } && $Z export --output pipe; s=$?; wait; exit $s",
       kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         // Opening a FIFO for writing waits for a reader, so cat starts in the background first.
         // The script saves zotprs's status before wait, which lets cat finish writing got before
         // it is read here.
         EXPECT_TRUE(S_ISFIFO(ModeOf(dir / "pipe")));
         EXPECT_EQ(ReadFile(dir / "got"), text);
       }},
      {"a symbolic link stays a link; its target is replaced and keeps its mode",
       "mkdir real && echo old > real/target.txt && chmod 640 real/target.txt && "
       "ln -s real/target.txt link && $Z export --output link",
       kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         // Fatal, since read_symlink throws when the path is not a link.
         ASSERT_TRUE(fs::is_symlink(dir / "link"));
         EXPECT_EQ(fs::read_symlink(dir / "link"), "real/target.txt");
         EXPECT_EQ(ReadFile(dir / "real/target.txt"), text);
         EXPECT_EQ(ModeOf(dir / "real/target.txt") & 07777, 0640u);
         ExpectOnly(dir, {"link", "real"});
         // The link's target lies in another directory, so that one is searched for leftover
         // temporary files too.
         ExpectOnly(dir / "real", {"target.txt"});
       }},
      {"a symbolic link to nothing is refused", "ln -s nowhere link && $Z export --output link",
       kExitUsage,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         EXPECT_THAT(run.err, HasSubstr("link: a symbolic link that cannot be followed"));
         EXPECT_TRUE(fs::is_symlink(dir / "link"));
         // Also shows that the missing target, nowhere, was not created.
         ExpectOnly(dir, {"link"});
       }},
      {"a directory is refused", "mkdir out && $Z export --output out", kExitUsage,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         EXPECT_THAT(run.err, HasSubstr("zotprs export: out: cannot write: Is a directory"));
         EXPECT_TRUE(fs::is_empty(dir / "out"));
       }},
      {"a full device fails with status 2", "$Z export --output /dev/full", kExitUsage,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
         EXPECT_THAT(run.err,
                     HasSubstr("zotprs export: /dev/full: cannot write: No space left on device"));
         ExpectOnly(dir, {});
       }},
      {"a file that cannot grow is left as it was",
       "echo old > out.txt && (ulimit -f 1; trap '' XFSZ; exec $Z export --output out.txt)",
       kExitUsage,
       [](const fs::path& dir, const Outcome& run, const std::string&) {
         // With SIGXFSZ ignored, a disposition that survives exec, the write past the limit
         // returns EFBIG instead of ending the process. The subshell confines both the limit and
         // the trap to this run.
         EXPECT_THAT(run.err, HasSubstr("zotprs export: out.txt: cannot write: File too large"));
         EXPECT_EQ(ReadFile(dir / "out.txt"), "old\n");
         ExpectOnly(dir, {"out.txt"});
       }},
      {"/dev/stdout into a pipe", "$Z export --output /dev/stdout | cat > got", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         // A pipeline's status is that of its last command, here cat, so the content is what shows
         // that the export worked.
         EXPECT_EQ(ReadFile(dir / "got"), text);
       }},
      {"/dev/stdout into a file is written through the descriptor",
       "echo first > got && $Z export --output /dev/stdout >> got", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         // The first line survives only if the output is appended through the open descriptor;
         // replacing or truncating got would lose it.
         EXPECT_EQ(ReadFile(dir / "got"), "first\n" + text);
       }},
      {"a descriptor of a pipe, as a process substitution gives",
       "$Z export --output /dev/fd/3 3>&1 | wc -c > count", kExitOk,
       [](const fs::path& dir, const Outcome&, const std::string& text) {
         // Descriptor 3 is a duplicate of standard output, which is the pipe to wc. Only the byte
         // count is compared, and stoul skips the spaces some versions of wc print before it.
         EXPECT_EQ(std::stoul(ReadFile(dir / "count")), text.size());
       }},
      {"validate into a full standard output fails with status 2",
       "$Z export --format raw --output seq.bin && $Z validate seq.bin > /dev/full", kExitUsage,
       [](const fs::path&, const Outcome& run, const std::string&) {
         // Only standard output goes to the full device, so the message can still arrive on
         // standard error.
         EXPECT_THAT(run.err,
                     HasSubstr("zotprs validate: cannot write standard output: No space left"));
       }},
      {"a long view into a full standard output fails with status 2",
       "$Z export --format json > /dev/full", kExitUsage,
       [](const fs::path&, const Outcome& run, const std::string&) {
         EXPECT_THAT(run.err, HasSubstr("zotprs export: cannot write standard output"));
       }},
      {"help into a full standard output fails with status 2", "$Z export --help > /dev/full",
       kExitUsage,
       [](const fs::path&, const Outcome& run, const std::string&) {
         EXPECT_THAT(run.err, HasSubstr("cannot write standard output"));
       }},
  };
  for (const OutputTarget& row : cases) {
    SCOPED_TRACE(row.what);
    // Each row starts from an empty directory, since ExpectOnly would report files left by the row
    // before.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const Outcome run =
        Shell("cd " + Quote(dir_.string()) + " && Z=" + Zotprs() + " && " + row.script);
    // Tested before the status comparison, so a setup this machine cannot provide does not count
    // as a failure.
    if (run.status == kSkipped) continue;
    EXPECT_EQ(run.status, row.status) << run.err;
    // Runs even after a wrong status, so one failure report shows both the status and the state of
    // the files. A fatal assertion inside check ends only that lambda, and the loop goes on to the
    // next row.
    row.check(dir_, run, text);
  }
}

}  // namespace
}  // namespace zot::tool
