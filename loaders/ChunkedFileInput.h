// ChunkedFileInput: the bytes of an open file as an input iterator range for
// nlohmann/json's parser, read in chunks into one reused buffer as the parser asks
// for them. The whole text is never held: a parse of any size touches one buffer's
// worth of memory for it and reads no byte twice.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zot::tool {

// Line and column (1-based) of the byte at 0-based offset `at` of `text`.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t at);

// The most bytes read from a stream (a pipe, a device, standard input), whose size is
// not known before it ends: 1 GiB. A regular file is bounded by its size instead.
constexpr std::size_t kMaxStreamBytes = std::size_t{1} << 30;

// "more than 1 GiB (the limit for a pipe, a device or standard input)": why a stream
// that ReadRest stopped with EFBIG was not read.
std::string StreamTooLong();

// Appends what is left to read from `fd` (kept open and owned by the caller) to
// `text`, for a pipe or a device, which can be read only once, until it ends or
// `text` would grow past `limit` bytes. Returns 0, EFBIG when the limit stopped it, or
// the errno of the read that failed.
int ReadRest(int fd, std::string& text, std::size_t limit = kMaxStreamBytes);

// Appends bytes from `fd` to `text` until it holds `size` bytes or `fd` ends: the
// first bytes of a stream, to tell its format before the rest is read. Returns 0 or
// the errno of the read that failed.
int ReadUpTo(int fd, std::string& text, std::size_t size);

class ChunkedFileInput {
 public:
  // Reads from `fd`, which the caller keeps open and owns, from its current offset.
  // `size`: the file's size when known, so that a small file gets a small buffer.
  ChunkedFileInput(int fd, std::size_t size);
  ChunkedFileInput(const ChunkedFileInput&) = delete;
  ChunkedFileInput& operator=(const ChunkedFileInput&) = delete;

  // An input iterator over the bytes; equal to end() once the file ends or a read
  // fails (error() then tells which). It keeps its place in the current chunk itself,
  // so that a step is as cheap as a pointer's. Only one iterator other than end() may
  // be in use: they share the buffer.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char& operator*() const { return *at_; }
    Iterator& operator++() {
      ++at_;
      return *this;
    }
    // Reaching the end of a chunk reads the next one.
    bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    friend class ChunkedFileInput;
    explicit Iterator(ChunkedFileInput* input) : input_(input) {}
    bool AtEnd() const { return input_ == nullptr || (at_ == end_ && !input_->Refill(at_, end_)); }

    ChunkedFileInput* input_;
    // The unread rest of the current chunk; mutable so that a comparison can read on.
    mutable const char* at_ = nullptr;
    mutable const char* end_ = nullptr;
  };

  Iterator begin() { return Iterator(this); }
  Iterator end() { return Iterator(nullptr); }

  // errno of the read that failed; 0 when every read succeeded.
  int error() const { return error_; }

  // Line and column of the byte at 0-based offset `at` of the file, read again from
  // its start; nothing when the file cannot be read there (a pipe).
  std::optional<std::pair<std::size_t, std::size_t>> LineAndColumn(std::size_t at) const;

 private:
  // Reads the next chunk into [at, end); false at the end of the file or on an error.
  bool Refill(const char*& at, const char*& end);

  int fd_;
  std::unique_ptr<char[]> buffer_;  // not cleared: every byte read is written first
  std::size_t capacity_;
  bool done_ = false;
  int error_ = 0;
};

}  // namespace zot::tool
