/*
 * Writes to a mkstemp file in the target's directory, then flushes, closes and renames it over the
 * target. A guard object owns the descriptor and the temporary name, so an early return after any
 * failed step cleans up by itself. Each error text is built from errno right after the call that
 * failed.
 */
#include "OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zot::tool {
namespace {

// Closes and, unless released, removes the temporary file on every path out.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& target) : name_(target + ".XXXXXX") {
    // mkstemp fills in the XXXXXX in place, so it gets a writable, null-terminated copy, from
    // which name_ then takes the real name.
    std::vector<char> buffer(name_.begin(), name_.end());
    buffer.push_back('\0');
    fd_ = ::mkstemp(buffer.data());
    name_.assign(buffer.data());
  }
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!kept_) ::unlink(name_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  int fd() const { return fd_; }
  const std::string& name() const { return name_; }
  // Closes the file; false when the close reports an error.
  bool Close() {
    int rc = ::close(fd_);
    // Cleared even when close fails, so that the destructor cannot close a number that has since
    // been reused.
    fd_ = -1;
    return rc == 0;
  }
  void Keep() { kept_ = true; }

 private:
  std::string name_;
  int fd_ = -1;
  bool kept_ = false;
};

std::string Failure(const std::string& step, const std::string& path) {
  return "cannot " + step + " " + path + ": " + std::strerror(errno);
}

}  // namespace

Expected<std::monostate, std::string> WriteFileAtomically(const std::string& path,
                                                          std::string_view bytes) {
  TemporaryFile temp(path);
  if (temp.fd() < 0) return Failure("create a temporary file for", path);
  std::size_t done = 0;
  // One write may take only part: if 4096 of 10000 bytes go, the next call offers the other 5904.
  // Empty input skips the loop and gives an empty file.
  while (done < bytes.size()) {
    ssize_t n = ::write(temp.fd(), bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Failure("write", temp.name());
    done += static_cast<std::size_t>(n);
  }
  // Must come before the rename, or a crash could leave the target's name on incomplete data.
  if (::fsync(temp.fd()) != 0) return Failure("flush", temp.name());
  if (!temp.Close()) return Failure("close", temp.name());
  // Created with mode 0600; give the file the usual mode a new file gets.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp.name().c_str(), 0666 & ~mask);
  if (std::rename(temp.name().c_str(), path.c_str()) != 0) return Failure("replace", path);
  temp.Keep();
  return std::monostate{};
}

}  // namespace zot::tool
