#include "InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "ChunkedFileInput.h"
#include "FileDescriptor.h"
#include "TextEscape.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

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

std::string CheckSequenceHead(std::string_view head) {
  if (head.size() < format::kInt32Size) return "";
  const std::int32_t nodes =
      format::DecodeInt32(reinterpret_cast<const unsigned char*>(head.data()));
  if (nodes >= 1) return "";
  return "not an export sequence: it begins with a node count of " + std::to_string(nodes) +
         ", where every export numbers at least its root";
}

std::string CheckAssemblyHead(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  const std::size_t first = head.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos || head[first] == '{') return "";
  return "not an assembly file: it does not begin with a JSON object";
}

Expected<std::string, InputError> ReadInput(const std::string& path, std::istream& in,
                                            HeadCheck check) {
  std::string bytes;
  // Checks the head once it is read, then the bound.
  bool headChecked = check == nullptr;
  auto onRead = [&](bool ended) -> std::optional<InputError> {
    if (!headChecked && (ended || bytes.size() >= kStreamHeadSize)) {
      headChecked = true;
      const std::string refused = check(std::string_view(bytes).substr(0, kStreamHeadSize));
      if (!refused.empty()) return InputError{InputName(path) + ": " + refused};
    }
    return std::nullopt;
  };
  const auto tooLong = [&] { return InputError{InputName(path) + ": " + StreamTooLong()}; };
  // What the next read may take: never past the bound, so that the text never grows
  // past it; one byte more at the bound tells whether the stream goes on.
  const auto room = [&](std::size_t want) {
    return bytes.size() < kMaxStreamBytes ? std::min(want, kMaxStreamBytes - bytes.size())
                                          : std::size_t{1};
  };
  if (path == "-") {
    char block[kReadBlock];
    // The first read takes the head only, so that a stream refused by it costs little.
    std::size_t want = check != nullptr ? kStreamHeadSize : sizeof block;
    while (in.read(block, static_cast<std::streamsize>(room(want))) || in.gcount() > 0) {
      if (bytes.size() == kMaxStreamBytes) return tooLong();
      bytes.append(block, static_cast<std::size_t>(in.gcount()));
      if (auto refused = onRead(false)) return *refused;
      want = sizeof block;
    }
    if (in.bad()) return InputError{InputName(path) + ": cannot read"};
    if (auto refused = onRead(true)) return *refused;
    return bytes;
  }
  FileDescriptor file(OpenForReading(path));
  if (file.get() < 0) return Failure(path, errno);
  // A regular file's size is known: read it into one allocation, with room for the
  // last read that finds the end.
  struct stat info {};
  const bool regular = ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode);
  if (regular) {
    if (info.st_size > 0) bytes.reserve(static_cast<std::size_t>(info.st_size) + kReadBlock);
    headChecked = true;
  }
  std::size_t want = headChecked ? kReadBlock : kStreamHeadSize;
  for (;;) {
    const std::size_t at = bytes.size();
    if (!regular) {
      if (at == kMaxStreamBytes) {
        char probe;
        ssize_t n;
        while ((n = ::read(file.get(), &probe, 1)) < 0 && errno == EINTR) {
        }
        if (n < 0) return Failure(path, errno);
        if (n > 0) return tooLong();
        return bytes;
      }
      want = room(want);
    }
    bytes.resize(at + want);
    const ssize_t n = ::read(file.get(), bytes.data() + at, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return Failure(path, errno);
    bytes.resize(at + static_cast<std::size_t>(n));
    if (!regular) {
      if (auto refused = onRead(n == 0)) return *refused;
    }
    if (n == 0) return bytes;
    want = kReadBlock;
  }
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

Expected<std::monostate, InputError> CheckInput(const std::string& path) {
  // A FIFO is opened once, by its reader: a writer that saw this open close again
  // would end before the reader opens it again.
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) return std::monostate{};
  FileDescriptor file(OpenForReading(path));
  if (file.get() < 0) return Failure(path, errno);
  return std::monostate{};
}

}  // namespace zot::tool
