// _SEQUENCE_octet: a contiguous, 0-based sequence of bytes with a length and a
// capacity (max).
//
// The observable rules: after construction with capacity n, or after max(n) with
// n >= length(), max() returns exactly n and the contents are kept. The storage
// behind max() grows geometrically, so raising max() field by field costs amortised
// O(1) per byte. Bytes not yet written read as 0. Setting max() below length(),
// setting length() above max(), or asking for more than kMaxLength bytes raises the
// platform's error, as a failed allocation does; sizes never wrap.
//
// A sequence made with an arena keeps its storage in that arena; the arena must
// outlive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZOTPlatformError.h"

namespace zot::platform {
class Arena;
}

class _SEQUENCE_octet {
 public:
  static constexpr std::size_t kMaxLength = std::size_t{1} << 48;

  _SEQUENCE_octet();
  // Empty, with its storage taken from arena as it grows.
  explicit _SEQUENCE_octet(zot::platform::Arena& arena);
  explicit _SEQUENCE_octet(std::size_t max);
  // Holds a copy of the given bytes; length and max are both length.
  _SEQUENCE_octet(std::size_t length, const unsigned char* bytes);
  _SEQUENCE_octet(const _SEQUENCE_octet& other);
  _SEQUENCE_octet& operator=(const _SEQUENCE_octet& other);
  ~_SEQUENCE_octet();

  // Inline, as every field written grows a sequence: the checks and the zeroing
  // here, storage growth out of line.
  std::size_t length() const { return length_; }
  void length(std::size_t n) {
    if (n > max_) RaiseLengthAboveMax();
    if (n > length_) std::memset(bytes_ + length_, 0, n - length_);
    length_ = n;
  }
  std::size_t max() const { return max_; }
  void max(std::size_t n) {
    if (n > storage_ || n < length_) return Grow(n);
    max_ = n;
  }

  // Byte i, i < length(); any other i raises the platform's error.
  unsigned char& operator[](std::size_t i) {
    if (i >= length_) ZOTRaiseError("sequence index out of range");
    return bytes_[i];
  }
  const unsigned char& operator[](std::size_t i) const {
    if (i >= length_) ZOTRaiseError("sequence index out of range");
    return bytes_[i];
  }

  // The bytes, contiguous; valid until max() next grows. Null when nothing is stored.
  unsigned char* data() { return bytes_; }
  const unsigned char* data() const { return bytes_; }

  // The arena holding the storage; null when it comes from the heap. A copy's
  // storage comes from the heap.
  zot::platform::Arena* arena() const { return arena_; }

 private:
  [[noreturn]] static void RaiseLengthAboveMax();
  // max(n) when n passes the storage or breaks a rule.
  void Grow(std::size_t n);
  void Reserve(std::size_t n);

  unsigned char* bytes_ = nullptr;
  std::size_t length_ = 0;
  std::size_t max_ = 0;
  std::size_t storage_ = 0;
  zot::platform::Arena* arena_ = nullptr;
};
