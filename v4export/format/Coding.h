// Little-endian coding of the fixed-width fields of the export formats.
//
// Every 32-bit integer and every double of the formats goes through these helpers;
// they use explicit shifts, so they are independent of the host's byte order and of
// alignment.
#pragma once

#include <cstdint>
#include <cstring>

namespace zot::format {

inline void EncodeFixed32(unsigned char* dst, std::uint32_t value) {
  dst[0] = static_cast<unsigned char>(value);
  dst[1] = static_cast<unsigned char>(value >> 8);
  dst[2] = static_cast<unsigned char>(value >> 16);
  dst[3] = static_cast<unsigned char>(value >> 24);
}

inline void EncodeInt32(unsigned char* dst, std::int32_t value) {
  EncodeFixed32(dst, static_cast<std::uint32_t>(value));
}

inline std::uint32_t DecodeFixed32(const unsigned char* src) {
  return static_cast<std::uint32_t>(src[0]) | (static_cast<std::uint32_t>(src[1]) << 8) |
         (static_cast<std::uint32_t>(src[2]) << 16) | (static_cast<std::uint32_t>(src[3]) << 24);
}

inline std::int32_t DecodeInt32(const unsigned char* src) {
  return static_cast<std::int32_t>(DecodeFixed32(src));
}

inline void EncodeFixed64(unsigned char* dst, std::uint64_t value) {
  EncodeFixed32(dst, static_cast<std::uint32_t>(value));
  EncodeFixed32(dst + 4, static_cast<std::uint32_t>(value >> 32));
}

inline std::uint64_t DecodeFixed64(const unsigned char* src) {
  return static_cast<std::uint64_t>(DecodeFixed32(src)) |
         (static_cast<std::uint64_t>(DecodeFixed32(src + 4)) << 32);
}

// IEEE 754 double, little-endian.
inline void EncodeDouble(unsigned char* dst, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  EncodeFixed64(dst, bits);
}

inline double DecodeDouble(const unsigned char* src) {
  std::uint64_t bits = DecodeFixed64(src);
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace zot::format
