/*
 * Opens paths below a temporary folder and checks what comes back: a descriptor and the file's
 * text while the path, links followed, stays inside, or an errno value and no descriptor when it
 * leads out or fails. Each path in the first table goes through both OpenConfined and
 * OpenConfinedByWalk against the same expected row, so a difference between the two shows. The
 * second table tests PathBelow on strings alone, with no tree on disk.
 */
#include "ConfinedFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zot::tool {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// Reads from offset 0 whatever the descriptor's position, at most 64 bytes. An empty file and a
// failed read both give an empty string.
std::string Read(int fd) {
  char buffer[64];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// One tree with links of every kind, opened by openat2 (where the kernel has it) and
// by the walk: both give every answer alike.
TEST(ConfinedFile, OpensInsideTheTreeAndRefusesWhatLeadsOut) {
  // canonical resolves links in the temporary folder's own path, so the absolute links made below
  // spell the real root.
  const fs::path base =
      fs::canonical(fs::temp_directory_path()) / ("zot-confined-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path root = base / "root";
  fs::create_directories(root / "sub");
  Write(root / "a.txt", "a");
  Write(root / "sub" / "b.txt", "b");
  Write(base / "outside.txt", "outside");
  fs::create_symlink("sub/b.txt", root / "link-in");
  fs::create_symlink("../a.txt", root / "sub" / "up");
  fs::create_symlink(root / "a.txt", root / "absolute-in");
  fs::create_symlink(base / "outside.txt", root / "absolute-out");
  fs::create_symlink("../outside.txt", root / "relative-out");
  fs::create_symlink("sub", root / "folder-link");
  fs::create_symlink("loop", root / "loop");
  const struct {
    const char* relative;
    int error;
    const char* text;  // what the file opened holds
  } kCases[] = {
      {"a.txt", 0, "a"},
      {"sub/b.txt", 0, "b"},
      {"./sub//b.txt", 0, "b"},
      {"link-in", 0, "b"},
      {"sub/up", 0, "a"},
      {"absolute-in", 0, "a"},
      {"folder-link/b.txt", 0, "b"},
      {"folder-link/../a.txt", 0, "a"},
      {"sub/../a.txt", 0, "a"},
      {"../outside.txt", EXDEV, ""},
      {"sub/../../outside.txt", EXDEV, ""},
      {"../root/a.txt", EXDEV, ""},
      {"absolute-out", EXDEV, ""},
      {"relative-out", EXDEV, ""},
      {"/etc/passwd", EXDEV, ""},
      {"missing", ENOENT, ""},
      {"a.txt/x", ENOTDIR, ""},
      {"loop", ELOOP, ""},
  };
  for (const auto& c : kCases) {
    for (const bool walk : {false, true}) {
      SCOPED_TRACE(std::string(c.relative) + (walk ? " by the walk" : ""));
      const ConfinedFile file = walk ? OpenConfinedByWalk(root.string(), c.relative)
                                     : OpenConfined(root.string(), c.relative);
      EXPECT_EQ(file.error, c.error);
      // Of the errors in the table, EXDEV alone means that the path led out.
      EXPECT_EQ(file.outside, c.error == EXDEV);
      EXPECT_EQ(file.fd.valid(), c.error == 0);
      EXPECT_EQ(file.fd.valid() ? Read(file.fd.get()) : std::string(), c.text);
    }
  }
  fs::remove_all(base);
}

// A path that climbs above its start gives nullopt even when later words lead back, as
// a/../../a/b.stp does; a/.. ends at the start itself and gives an empty string.
TEST(ConfinedFile, PathBelowTakesDotsAwayByTheirWords) {
  const struct {
    const char* path;
    std::optional<std::string> below;
  } kCases[] = {
      {"a/b.stp", "a/b.stp"}, {"a/./b/../c.stp", "a/c.stp"}, {"a//b.stp", "a/b.stp"},
      {"a/..", ""},           {"../a.stp", std::nullopt},    {"a/../../a/b.stp", std::nullopt},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(PathBelow(c.path), c.below);
  }
}

}  // namespace
}  // namespace zot::tool
