// A bounds-checked cursor over little-endian bytes, the only place where the decoder
// touches input bytes and where its failures register.
//
// Reads go forward within a window: the whole input, or a part set with PushLimit.
// Every bound is tested in the form `need <= limit - position`, which cannot
// overflow. The first failed read records the offset and what was expected there;
// from then on every read fails, so callers may test only where they must stop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ReadStatus.h"

namespace zot::reader {

class ByteReader {
 public:
  // REQUIRES: data points to size readable bytes (data may be null when size is 0).
  // The bytes must outlive the reader.
  ByteReader(const unsigned char* data, std::size_t size)
      : data_(data), size_(size), limit_(size) {}

  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // Offset of the next byte, from the start of the input.
  std::size_t offset() const { return position_; }
  // Bytes left in the current window.
  std::size_t remaining() const { return limit_ - position_; }
  bool failed() const { return !status_.ok(); }
  const ReadStatus& status() const { return status_; }

  // Names the part being read, for messages: "entry" and 2 give "... in entry 2".
  void SetContext(const char* context, std::size_t index) {
    context_ = context;
    context_index_ = index;
    has_index_ = true;
  }
  void SetContext(const char* context) {
    context_ = context;
    has_index_ = false;
  }

  // Reads a 32-bit field named what.
  bool ReadInt32(const char* what, std::int32_t* value);
  bool ReadUint32(const char* what, std::uint32_t* value);
  // Reads a signed 32-bit count or length and requires it to be >= 0.
  bool ReadCount(const char* what, std::size_t* value);
  bool ReadDouble(const char* what, double* value);
  // Points *bytes at the next count bytes and steps over them.
  bool ReadBytes(std::size_t count, const char* what, const unsigned char** bytes);
  // Whether count items of at least item_size bytes each can fit in the window:
  // callers reserve space for a count read from the input only when it does.
  // REQUIRES: item_size > 0.
  bool Fits(std::size_t count, std::size_t item_size) const {
    return count <= (limit_ - position_) / item_size;
  }

  // Requires length bytes named what in the window, then narrows the window to them;
  // *old_limit receives the limit to restore with PopLimit.
  bool PushLimit(std::size_t length, const char* what, std::size_t* old_limit);
  void PopLimit(std::size_t old_limit) { limit_ = old_limit; }
  // Skips whatever is left of the window.
  void SkipRest() { position_ = limit_; }
  // Moves to offset, for reading again a part found earlier.
  // REQUIRES: offset <= the window's limit.
  void Seek(std::size_t offset) { position_ = offset; }

  // Registers a failure at offset; only the first one is kept.
  void Fail(std::size_t offset, const std::string& expected, const std::string& found);

 private:
  // Requires count bytes in the window; on failure registers one for what.
  bool Need(std::size_t count, const char* what);
  std::string Described(const std::string& what) const;

  const unsigned char* data_;
  std::size_t size_;
  std::size_t limit_;
  std::size_t position_ = 0;
  const char* context_ = nullptr;
  std::size_t context_index_ = 0;
  bool has_index_ = false;
  ReadStatus status_;
};

}  // namespace zot::reader
