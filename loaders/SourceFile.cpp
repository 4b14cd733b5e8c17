/*
 * Loads a file whole into a string, by path through a stream or by descriptor with positioned
 * reads, and splits paths at their last '/'.
 */
#include "SourceFile.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zot::tool {

Expected<std::string, SourceFileError> ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return SourceFileError{std::string("cannot open: ") + std::strerror(errno)};
  std::ostringstream bytes;
  // An empty file sets failbit on `bytes`, not on `in`, so it yields an empty string.
  bytes << in.rdbuf();
  if (in.bad()) return SourceFileError{std::string("cannot read: ") + std::strerror(errno)};
  return bytes.str();
}

Expected<std::string, SourceFileError> ReadSourceFile(int fd, std::size_t size) {
  constexpr std::size_t kBlock = 1 << 16;
  std::string bytes;
  // Room for the read that finds the end.
  bytes.reserve(size + 1);
  for (;;) {
    const std::size_t at = bytes.size();
    // Never zero, as a read of zero bytes would return 0 and pass for the end.
    const std::size_t want = std::max(bytes.capacity() - at, kBlock);
    bytes.resize(at + want);
    const ssize_t n = ::pread(fd, bytes.data() + at, want, static_cast<off_t>(at));
    const int error = errno;
    // Cuts back to the bytes read; a failure's -1 counts as none, so a retry after EINTR resumes
    // at the same offset.
    bytes.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && error == EINTR) continue;
    if (n < 0) return SourceFileError{std::string("cannot read: ") + std::strerror(error)};
    if (n == 0) return bytes;
  }
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // Keeps the slash, so folder plus file name gives the path again.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace zot::tool
