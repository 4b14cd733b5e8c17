// Reads a fuzz input as a stream of small decisions. Past the end every read gives
// 0, so any input, the empty one included, describes something.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace zot::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool empty() const { return at_ >= size_; }

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Flag() { return (Byte() & 1) != 0; }
  // True about once in `odds` reads.
  bool OneIn(unsigned odds) { return Byte() % odds == 0; }
  // A value in 0..n-1; 0 when n is 0.
  std::uint32_t Below(std::uint32_t n) {
    if (n == 0) return 0;
    std::uint32_t v = Byte();
    if (n > 256) v = v << 8 | Byte();
    if (n > 65536) v = v << 8 | Byte();
    return v % n;
  }
  std::int32_t Int32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | Byte();
    return static_cast<std::int32_t>(v);
  }
  double Double() {
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i) bits = bits << 8 | Byte();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
  }
  // Up to max bytes taken from the input, any value.
  std::string Bytes(std::size_t max) {
    std::size_t n = Below(static_cast<std::uint32_t>(max + 1));
    std::string s;
    for (std::size_t i = 0; i < n && !empty(); ++i) s += static_cast<char>(Byte());
    return s;
  }

  // The rest of the input.
  const std::uint8_t* rest() const { return data_ + (at_ < size_ ? at_ : size_); }
  std::size_t rest_size() const { return at_ < size_ ? size_ - at_ : 0; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace zot::fuzz
