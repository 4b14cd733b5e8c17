#include "InputFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "ChunkedFileInput.h"
#include "TextEscape.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

namespace zot::tool {
namespace {

constexpr std::size_t kReadBlock = 1 << 16;

InputError Failure(const std::string& path, int error) {
  return {InputName(path) + ": " + std::strerror(error)};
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

namespace {

// The bytes of an input as they are read: the head checked once it is in, then the
// bound on a stream.
class InputBytes {
 public:
  InputBytes(const std::string& path, HeadCheck check)
      : path_(path), check_(check), headChecked_(check == nullptr) {}

  std::string& bytes() { return bytes_; }
  bool headChecked() const { return headChecked_; }
  void SkipHeadCheck() { headChecked_ = true; }

  // The refusal of the head, once it is read (or the input `ended` before it).
  std::optional<InputError> OnRead(bool ended) {
    if (!headChecked_ && (ended || bytes_.size() >= kStreamHeadSize)) {
      headChecked_ = true;
      const std::string refused = check_(std::string_view(bytes_).substr(0, kStreamHeadSize));
      if (!refused.empty()) return InputError{InputName(path_) + ": " + refused};
    }
    return std::nullopt;
  }

  InputError TooLong() const { return InputError{InputName(path_) + ": " + StreamTooLong()}; }

  // What the next read may take: never past the bound, so that the text never grows
  // past it; one byte more at the bound tells whether the stream goes on.
  std::size_t Room(std::size_t want) const {
    return bytes_.size() < kMaxStreamBytes ? std::min(want, kMaxStreamBytes - bytes_.size())
                                           : std::size_t{1};
  }

 private:
  const std::string& path_;
  HeadCheck check_;
  std::string bytes_;
  bool headChecked_;
};

}  // namespace

Expected<std::string, InputError> ReadInput(const std::string& path, std::istream& in,
                                            HeadCheck check) {
  if (path != "-") {
    auto opened = OpenInput(path);
    if (!opened) return InputError{opened.error()};
    return ReadOpenedInput(opened.value(), check);
  }
  InputBytes read(path, check);
  std::string& bytes = read.bytes();
  char block[kReadBlock];
  // The first read takes the head only, so that a stream refused by it costs little.
  std::size_t want = check != nullptr ? kStreamHeadSize : sizeof block;
  while (in.read(block, static_cast<std::streamsize>(read.Room(want))) || in.gcount() > 0) {
    if (bytes.size() == kMaxStreamBytes) return read.TooLong();
    bytes.append(block, static_cast<std::size_t>(in.gcount()));
    if (auto refused = read.OnRead(false)) return *refused;
    want = sizeof block;
  }
  if (in.bad()) return InputError{InputName(path) + ": cannot read"};
  if (auto refused = read.OnRead(true)) return *refused;
  return std::move(bytes);
}

Expected<std::string, InputError> ReadOpenedInput(InputSource& input, HeadCheck check) {
  const std::string& path = input.path;
  InputBytes read(path, check);
  std::string& bytes = read.bytes();
  const int fd = input.fd.get();
  // A regular file's size is known: read it into one allocation, with room for the
  // last read that finds the end. Its head was read without moving its offset.
  if (input.regular) {
    if (input.size > 0) bytes.reserve(input.size + kReadBlock);
    read.SkipHeadCheck();
  } else {
    // A stream's head is read already; shorter than kStreamHeadSize, the stream ended.
    if (input.headError != 0) return Failure(path, input.headError);
    bytes = std::move(input.head);
    if (auto refused = read.OnRead(bytes.size() < kStreamHeadSize)) return *refused;
  }
  std::size_t want = kReadBlock;
  for (;;) {
    const std::size_t at = bytes.size();
    if (!input.regular) {
      if (at == kMaxStreamBytes) {
        char probe;
        ssize_t n;
        while ((n = ::read(fd, &probe, 1)) < 0 && errno == EINTR) {
        }
        if (n < 0) return Failure(path, errno);
        if (n > 0) return read.TooLong();
        return std::move(bytes);
      }
      want = read.Room(want);
    }
    bytes.resize(at + want);
    const ssize_t n = ::read(fd, bytes.data() + at, want);
    if (n < 0 && errno == EINTR) {
      bytes.resize(at);
      continue;
    }
    if (n < 0) return Failure(path, errno);
    bytes.resize(at + static_cast<std::size_t>(n));
    if (!input.regular) {
      if (auto refused = read.OnRead(n == 0)) return *refused;
    }
    if (n == 0) return std::move(bytes);
  }
}

namespace {

bool AssemblyExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return false;
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext == "json" || ext == "stp" || ext == "step" || ext == "gltf" || ext == "glb";
}

}  // namespace

std::optional<InputFormat> ProbedFormat(std::string_view head, const std::string& path,
                                        bool regular) {
  if (auto format = InputFormatFromContent(head.substr(0, kStreamHeadSize))) return format;
  if (regular && AssemblyExtension(path)) return DetectInputFormat("", path);
  return std::nullopt;
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

}  // namespace zot::tool
