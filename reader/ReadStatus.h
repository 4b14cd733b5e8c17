// The outcome of decoding bytes: success, or the byte offset of the first malformed
// field with what was expected there and what was found instead.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace zot::reader {

class ReadStatus {
 public:
  // Success.
  ReadStatus() = default;

  static ReadStatus Ok() { return ReadStatus(); }
  static ReadStatus Malformed(std::size_t offset, std::string expected, std::string found) {
    return ReadStatus(offset, std::move(expected), std::move(found));
  }

  bool ok() const { return !malformed_; }
  // Meaningful only when !ok(): the offset from the first byte of the input.
  std::size_t offset() const { return offset_; }
  const std::string& expected() const { return expected_; }
  const std::string& found() const { return found_; }

  // "OK", or "at byte 192: expected entry count >= 0, found -1".
  std::string ToString() const;

 private:
  ReadStatus(std::size_t offset, std::string expected, std::string found)
      : malformed_(true),
        offset_(offset),
        expected_(std::move(expected)),
        found_(std::move(found)) {}

  bool malformed_ = false;
  std::size_t offset_ = 0;
  std::string expected_;
  std::string found_;
};

}  // namespace zot::reader
