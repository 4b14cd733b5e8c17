// A data URI of bytes, as the glTF tests embed buffers made in the test.
#pragma once

#include <cstdint>
#include <string>

namespace zot::testsupport {

inline std::string DataUri(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = "data:application/octet-stream;base64,";
  // Three bytes make a 24-bit group, written as four digits of 6 bits; a short last group is
  // padded with '='. The byte 0x41 alone gives 0x410000, so digits 16 and 16, then two pads:
  // "QQ==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Through unsigned char, so that a byte from 0x80 up cannot sign-extend over the group's
    // higher bits.
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (left > 1) {
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    }
    if (left > 2) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kDigits[(group >> 18) & 63];
    out += kDigits[(group >> 12) & 63];
    out += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    out += left > 2 ? kDigits[group & 63] : '=';
  }
  return out;
}

}  // namespace zot::testsupport
