/*
 * Reads open descriptors piece by piece, repeating a read that a signal interrupted and reporting
 * failures as errno values. ReadRest and ReadUpTo append to a string, while ChunkedFileInput
 * serves its iterator from one buffer that Refill overwrites, so pointers into a chunk are stale
 * after the next refill. Its LineAndColumn rereads the file with pread, which leaves the
 * descriptor's offset alone.
 */
#include "ChunkedFileInput.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zot::tool {
namespace {

// Large enough that reads cost little per byte (smaller chunks measured slower on
// files of 100 MB), small enough to stay in the cache.
constexpr std::size_t kChunkSize = 1024 * 1024;

}  // namespace

std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t at) {
  const std::string_view before = text.substr(0, std::min(at, text.size()));
  const std::size_t line =
      1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t lastNewline = before.rfind('\n');
  // In "ab\ncd" the 'd' is at offset 4 and the newline before it at 2, so the column is 4 - 2 = 2.
  const std::size_t column =
      lastNewline == std::string_view::npos ? before.size() + 1 : before.size() - lastNewline;
  return {line, column};
}

std::string StreamTooLong() {
  return "more than " + std::to_string(kMaxStreamBytes >> 30) +
         " GiB, the most read from a pipe, a device or standard input";
}

int ReadRest(int fd, std::string& text, std::size_t limit) {
  std::unique_ptr<char[]> chunk(new char[kChunkSize]);
  for (;;) {
    const ssize_t n = ::read(fd, chunk.get(), kChunkSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    // The inner min keeps the unsigned subtraction from wrapping when `text` is already past the
    // limit. A chunk that would cross it is dropped whole: with limit 10 and 8 bytes held, a read
    // of 3 gives EFBIG.
    if (static_cast<std::size_t>(n) > limit - std::min(limit, text.size())) return EFBIG;
    text.append(chunk.get(), static_cast<std::size_t>(n));
  }
}

int ReadUpTo(int fd, std::string& text, std::size_t size) {
  while (text.size() < size) {
    const std::size_t at = text.size();
    text.resize(size);
    const ssize_t n = ::read(fd, text.data() + at, size - at);
    // Cuts off the room that was not filled; a failed read's -1 counts as 0, so no padding stays
    // in `text`.
    text.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
  }
  return 0;
}

ChunkedFileInput::ChunkedFileInput(int fd, std::size_t size)
    : fd_(fd),
      // One byte more than the file, so that the read that finds its end has room.
      capacity_(std::min(kChunkSize, size + 1)) {
  buffer_.reset(new char[capacity_]);
}

bool ChunkedFileInput::Refill(const char*& at, const char*& end) {
  if (done_) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.get(), capacity_);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : 0;
      // From here on no read is tried again; `at` and `end` stay equal, so the iterator keeps
      // comparing as ended.
      done_ = true;
      return false;
    }
    at = buffer_.get();
    end = at + n;
    return true;
  }
}

std::optional<std::pair<std::size_t, std::size_t>> ChunkedFileInput::LineAndColumn(
    std::size_t at) const {
  std::vector<char> chunk(kChunkSize);
  std::size_t line = 1;
  std::size_t lineStart = 0;  // offset of the first byte of the line
  for (std::size_t offset = 0; offset < at;) {
    const ssize_t n =
        ::pread(fd_, chunk.data(), std::min(chunk.size(), at - offset), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // Also reached when the file ends before `at`.
    if (n <= 0) return std::nullopt;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[static_cast<std::size_t>(i)] == '\n') {
        ++line;
        lineStart = offset + static_cast<std::size_t>(i) + 1;
      }
    }
    offset += static_cast<std::size_t>(n);
  }
  return std::make_pair(line, at - lineStart + 1);
}

}  // namespace zot::tool
