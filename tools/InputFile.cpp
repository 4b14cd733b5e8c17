/*
 * Reads a whole input into a string, or just checks that it can be opened. Both go through
 * OpenForReading for a path, so a missing file or a directory gives the same message either way,
 * and a FileDescriptor closes the file on each return.
 */
#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "FileDescriptor.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

constexpr std::size_t kReadBlock = 1 << 16;

InputError Failure(const std::string& path, int error) {
  return {InputName(path) + ": " + std::strerror(error)};
}

// Opens `path` for reading; -1 with errno set on failure. A directory fails as
// EISDIR, where open() itself would allow it.
int OpenForReading(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // The error is saved before close, which may change errno. When fstat fails, `info` is still
    // zeroed, so the directory test is false and errno is kept.
    const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

std::string InputName(const std::string& path) {
  return path == "-" ? std::string("<stdin>") : QuoteText(path);
}

Expected<std::string, InputError> ReadInput(const std::string& path, std::istream& in) {
  std::string bytes;
  if (path == "-") {
    char block[kReadBlock];
    // The last, short block sets the fail state yet still holds data, hence the gcount test: 70000
    // bytes arrive as 65536 and then 4464, and the next read gets 0 and ends the loop.
    while (in.read(block, sizeof block) || in.gcount() > 0) {
      bytes.append(block, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return InputError{InputName(path) + ": cannot read"};
    return bytes;
  }
  FileDescriptor file(OpenForReading(path));
  if (file.get() < 0) return Failure(path, errno);
  // A regular file's size is known: read it into one allocation, with room for the
  // last read that finds the end.
  struct stat info {};
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
    bytes.reserve(static_cast<std::size_t>(info.st_size) + kReadBlock);
  }
  for (;;) {
    const std::size_t at = bytes.size();
    // Grows by one block, then cuts back to the bytes received, so short reads leave no gap. An
    // interrupted read is undone and repeated.
    bytes.resize(at + kReadBlock);
    const ssize_t n = ::read(file.get(), bytes.data() + at, kReadBlock);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return Failure(path, errno);
    bytes.resize(at + static_cast<std::size_t>(n));
    if (n == 0) return bytes;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Opens and closes without reading; the loader's own open can still fail later.
Expected<std::monostate, InputError> CheckInput(const std::string& path) {
  FileDescriptor file(OpenForReading(path));
  if (file.get() < 0) return Failure(path, errno);
  return std::monostate{};
}

}  // namespace zot::tool
