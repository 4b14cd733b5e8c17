#include "OutputFile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "PendingOutput.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;

std::string Problem(const std::string& shown, const std::string& step, int error) {
  return shown + ": " + step + ": " + std::strerror(error);
}

// The descriptor a path names when it is one of the names the system gives open
// descriptors: /dev/stdout, /dev/stderr, /dev/fd/N, /proc/self/fd/N.
std::optional<int> NamedDescriptor(const std::string& path) {
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const char* prefix : {"/dev/fd/", "/proc/self/fd/"}) {
    const std::string_view head(prefix);
    if (path.compare(0, head.size(), head) != 0 || path.size() == head.size()) continue;
    int fd = 0;
    for (std::size_t i = head.size(); i < path.size(); ++i) {
      const char c = path[i];
      if (c < '0' || c > '9' || fd > 100000) return std::nullopt;
      fd = fd * 10 + (c - '0');
    }
    return fd;
  }
  return std::nullopt;
}

// Whether the file at `path` could be opened for writing, as a shell's redirection
// opens it: a file the user may not write (0444, say) is refused although its
// folder would let a temporary replace it. errno says why when it is not.
bool Writable(const std::string& path) {
  FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  return probe.valid();
}

}  // namespace

DescriptorBuffer::DescriptorBuffer(int fd, bool rewindable)
    : fd_(fd), rewindable_(rewindable), buffer_(kBufferSize) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

bool DescriptorBuffer::WriteOut() {
  const char* at = pbase();
  while (at < pptr()) {
    const ssize_t n = ::write(fd_, at, static_cast<std::size_t>(pptr() - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (error_ == 0) error_ = n < 0 ? errno : EIO;
      return false;
    }
    at += n;
  }
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  return true;
}

DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (error_ != 0 || !WriteOut()) return traits_type::eof();
  if (!traits_type::eq_int_type(c, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
  }
  return traits_type::not_eof(c);
}

int DescriptorBuffer::sync() { return error_ == 0 && WriteOut() ? 0 : -1; }

DescriptorBuffer::pos_type DescriptorBuffer::seekoff(off_type off, std::ios_base::seekdir dir,
                                                     std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  if (!rewindable_ || (which & std::ios_base::out) == 0 || error_ != 0) return failed;
  if (dir == std::ios_base::cur && off == 0) {  // where the stream is: tellp
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at < 0 ? failed : pos_type(off_type(at) + (pptr() - pbase()));
  }
  if (!WriteOut()) return failed;
  const int whence = dir == std::ios_base::beg   ? SEEK_SET
                     : dir == std::ios_base::cur ? SEEK_CUR
                                                 : SEEK_END;
  const off_t at = ::lseek(fd_, static_cast<off_t>(off), whence);
  return at < 0 ? failed : pos_type(off_type(at));
}

DescriptorBuffer::pos_type DescriptorBuffer::seekpos(pos_type pos, std::ios_base::openmode which) {
  return seekoff(off_type(pos), std::ios_base::beg, which);
}

OutputFile::OutputFile(FileDescriptor fd, std::string shown, std::string target,
                       std::string temporary, mode_t mode)
    : fd_(std::move(fd)),
      shown_(std::move(shown)),
      target_(std::move(target)),
      temporary_(std::move(temporary)),
      mode_(mode),
      buffer_(fd_.get(), !temporary_.empty()),
      stream_(&buffer_) {
  stream_.exceptions(std::ios::badbit);
}

OutputFile::~OutputFile() {
  if (committed_) return;
  fd_ = FileDescriptor();
  if (!temporary_.empty()) RemoveRegisteredTemporary(temporary_);
}

Expected<std::unique_ptr<OutputFile>, std::string> OutputFile::Open(const std::string& path) {
  const std::string shown = QuoteText(path);
  auto direct = [&](FileDescriptor fd) {
    return std::unique_ptr<OutputFile>(new OutputFile(std::move(fd), shown, path, "", 0));
  };
  // Replaces `target` through a temporary beside it that gets `mode` at the end.
  auto replace = [&](const std::string& target,
                     mode_t mode) -> Expected<std::unique_ptr<OutputFile>, std::string> {
    std::string name = target + ".XXXXXX";
    FileDescriptor fd(CreateRegisteredTemporary(name));
    if (!fd.valid()) return Problem(shown, "cannot create a temporary file beside it", errno);
    // Until the OutputFile owns it, the temporary is removed on the way out of a
    // failed allocation.
    try {
      return std::unique_ptr<OutputFile>(new OutputFile(std::move(fd), shown, target, name, mode));
    } catch (...) {
      ::unlink(name.c_str());
      throw;
    }
  };

  if (auto descriptor = NamedDescriptor(path)) {
    FileDescriptor fd(::fcntl(*descriptor, F_DUPFD_CLOEXEC, 0));
    if (!fd.valid()) return Problem(shown, "cannot write to the descriptor", errno);
    return direct(std::move(fd));
  }
  struct stat link {};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno != ENOENT) return Problem(shown, "cannot examine", errno);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return replace(path, 0666 & ~mask);
  }
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) {
    return Problem(shown, "a symbolic link that cannot be followed", errno);
  }
  if (S_ISDIR(target.st_mode)) return Problem(shown, "cannot write", EISDIR);
  if (S_ISREG(target.st_mode)) {
    if (!Writable(path)) return Problem(shown, "cannot write", errno);
    if (!S_ISLNK(link.st_mode)) return replace(path, target.st_mode & 07777);
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                         &std::free);
    if (!resolved) return Problem(shown, "cannot follow the symbolic link", errno);
    return replace(resolved.get(), target.st_mode & 07777);
  }
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) return Problem(shown, "cannot open", errno);
  return direct(std::move(fd));
}

std::string OutputFile::Failure() const {
  return Problem(shown_, "cannot write", buffer_.error() != 0 ? buffer_.error() : EIO);
}

Expected<std::monostate, std::string> OutputFile::Commit() {
  if (buffer_.pubsync() != 0) return Failure();
  if (temporary_.empty()) {
    if (!fd_.Close()) return Problem(shown_, "cannot close", errno);
    committed_ = true;
    return std::monostate{};
  }
  if (::fchmod(fd_.get(), mode_) != 0) {
    return Problem(shown_, "cannot set the mode of the temporary file", errno);
  }
  if (::fsync(fd_.get()) != 0) return Problem(shown_, "cannot flush", errno);
  if (!fd_.Close()) return Problem(shown_, "cannot close the temporary file", errno);
  if (RenameRegisteredTemporary(temporary_, target_) != 0) {
    return Problem(shown_, "cannot replace", errno);
  }
  committed_ = true;
  return std::monostate{};
}

}  // namespace zot::tool
