#include "ConfinedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// openat2 where the kernel's headers have it; the walk alone elsewhere.
#if __has_include(<linux/openat2.h>) && defined(SYS_openat2)
#include <linux/openat2.h>
#define ZOT_HAVE_OPENAT2 1
#endif

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>
#include <vector>

namespace zot::tool {
namespace {

constexpr int kReadFlags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

ConfinedFile Failed(int error) {
  ConfinedFile file;
  file.error = error;
  file.outside = error == EXDEV;
  return file;
}

ConfinedFile Opened(int fd) {
  ConfinedFile file;
  file.fd = FileDescriptor(fd);
  return file;
}

// `path` split at '/', empty components dropped.
std::deque<std::string> Components(const std::string& path) {
  std::deque<std::string> parts;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    if (slash > at) parts.emplace_back(path, at, slash - at);
    at = slash + 1;
  }
  return parts;
}

// The target of the symbolic link open (O_PATH | O_NOFOLLOW) as `fd`; false on failure.
bool LinkTarget(int fd, std::string& target) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlinkat(fd, "", buffer.data(), buffer.size());
  if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return false;
  target.assign(buffer.data(), static_cast<std::size_t>(length));
  return true;
}

}  // namespace

// The walk: each component opened relative to the folder before it, never following
// a link by the kernel; ".." pops the walk's own folders, so it cannot climb past the
// first. Links are read from the very link opened and spliced into what is left.
ConfinedFile OpenConfinedByWalk(const std::string& root, const std::string& relative) {
  if (!relative.empty() && relative.front() == '/') return Failed(EXDEV);
  std::string prefix = root;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  std::vector<FileDescriptor> folders;
  folders.emplace_back(::open(prefix.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!folders.back().valid()) return Failed(errno);
  std::deque<std::string> left = Components(relative);
  if (left.empty()) return Failed(EISDIR);
  int links = 0;
  while (!left.empty()) {
    const std::string part = std::move(left.front());
    left.pop_front();
    if (part == ".") {
      if (left.empty()) return Failed(EISDIR);
      continue;
    }
    if (part == "..") {
      if (folders.size() == 1) return Failed(EXDEV);
      folders.pop_back();
      if (left.empty()) return Failed(EISDIR);
      continue;
    }
    const int at = folders.back().get();
    if (left.empty()) {
      const int fd = ::openat(at, part.c_str(), kReadFlags | O_NOFOLLOW);
      if (fd >= 0) return Opened(fd);
      if (errno != ELOOP) return Failed(errno);
    }
    FileDescriptor entry(::openat(at, part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry.valid()) return Failed(errno);
    struct stat info {};
    if (::fstat(entry.get(), &info) != 0) return Failed(errno);
    if (S_ISLNK(info.st_mode)) {
      std::string target;
      if (++links > kMaxLinks) return Failed(ELOOP);
      if (!LinkTarget(entry.get(), target)) return Failed(ELOOP);
      if (!target.empty() && target.front() == '/') {
        // Absolute: inside only when it names the tree by its canonical path.
        const std::string base = prefix == "/" ? "/" : prefix + "/";
        if (target.compare(0, base.size(), base) != 0 && target != prefix) return Failed(EXDEV);
        target.erase(0, std::min(target.size(), base.size()));
        folders.resize(1);
      }
      std::deque<std::string> spliced = Components(target);
      if (spliced.empty() && left.empty()) return Failed(EISDIR);
      left.insert(left.begin(), spliced.begin(), spliced.end());
      continue;
    }
    if (left.empty()) {
      // Swapped for something else since the open: open it again, as a link would be.
      if (++links > kMaxLinks) return Failed(ELOOP);
      left.push_front(part);
      continue;
    }
    if (!S_ISDIR(info.st_mode)) return Failed(ENOTDIR);
    folders.push_back(std::move(entry));
  }
  return Failed(EISDIR);
}

ConfinedFile OpenConfined(const std::string& folder, const std::string& relative) {
  if (!relative.empty() && relative.front() == '/') return Failed(EXDEV);
#ifdef ZOT_HAVE_OPENAT2
  FileDescriptor root(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!root.valid()) return Failed(errno);
  open_how how{};
  how.flags = kReadFlags;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const long fd = ::syscall(SYS_openat2, root.get(), relative.c_str(), &how, sizeof how);
  if (fd >= 0) return Opened(static_cast<int>(fd));
  // ENOSYS or EPERM: no openat2 here (or a sandbox forbids it); EXDEV: perhaps an
  // absolute link into the tree, which the walk follows.
  if (errno != ENOSYS && errno != EPERM && errno != EXDEV) return Failed(errno);
#endif
  return OpenConfinedByWalk(folder, relative);
}

ConfinedFile OpenAnywhere(const std::string& path) {
  const int fd = ::open(path.c_str(), kReadFlags);
  return fd >= 0 ? Opened(fd) : Failed(errno == EXDEV ? EIO : errno);
}

std::optional<std::string> PathBelow(const std::string& path) {
  std::vector<std::string> kept;
  for (std::string& part : Components(path)) {
    if (part == "..") {
      if (kept.empty()) return std::nullopt;
      kept.pop_back();
    } else if (part != ".") {
      kept.push_back(std::move(part));
    }
  }
  std::string joined;
  for (const std::string& part : kept) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

std::string OpenedPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

std::string PathOfOpened(int fd) {
  std::vector<char> buffer(PATH_MAX + 1);
  const ssize_t length = ::readlink(OpenedPath(fd).c_str(), buffer.data(), buffer.size());
  if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size() || buffer[0] != '/') {
    return std::string();
  }
  return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace zot::tool
