#include "TextEscape.h"

#include <cstdint>

namespace zot {
namespace {

// Length of the valid UTF-8 sequence starting at bytes[at], or 0 when the byte there
// starts none (a stray continuation byte, an overlong form, a surrogate, a code
// point above U+10FFFF or a sequence cut short).
std::size_t SequenceLength(std::string_view bytes, std::size_t at, std::uint32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[at + i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  std::uint32_t minimum = 0;
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  } else if ((lead & 0xe0) == 0xc0) {
    length = 2;
    minimum = 0x80;
    codePoint = lead & 0x1f;
  } else if ((lead & 0xf0) == 0xe0) {
    length = 3;
    minimum = 0x800;
    codePoint = lead & 0x0f;
  } else if ((lead & 0xf8) == 0xf0) {
    length = 4;
    minimum = 0x10000;
    codePoint = lead & 0x07;
  } else {
    return 0;
  }
  if (length > bytes.size() - at) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xc0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(i) & 0x3f);
  }
  if (codePoint < minimum || codePoint > 0x10ffff) return 0;
  if (codePoint >= 0xd800 && codePoint <= 0xdfff) return 0;
  return length;
}

bool IsControl(std::uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7f && codePoint <= 0x9f);
}

constexpr char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, unsigned char byte) {
  out += kHexDigits[byte >> 4];
  out += kHexDigits[byte & 0xf];
}

void AppendEscape(std::string& out, unsigned char byte) {
  out += "\\x";
  AppendHex(out, byte);
}

// Appends the escaped form of the character at `at` and returns the number of input
// bytes it took. `quotes`: a backslash and a double quote are escaped too.
std::size_t AppendCharacter(std::string& out, std::string_view bytes, std::size_t at, bool quotes) {
  std::uint32_t codePoint = 0;
  const std::size_t length = SequenceLength(bytes, at, codePoint);
  if (length == 0 || IsControl(codePoint)) {
    // Each byte of a control character's encoding, or the one invalid byte.
    const std::size_t taken = length == 0 ? 1 : length;
    for (std::size_t i = 0; i < taken; ++i)
      AppendEscape(out, static_cast<unsigned char>(bytes[at + i]));
    return taken;
  }
  if (quotes && (codePoint == '\\' || codePoint == '"')) out += '\\';
  out.append(bytes.substr(at, length));
  return length;
}

// `bytes` escaped, cut after `limit` characters of the escaped text as QuoteText says.
std::string Escape(std::string_view bytes, std::size_t limit, bool quotes) {
  std::string out;
  std::size_t characters = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::string next;
    const std::size_t taken = AppendCharacter(next, bytes, at, quotes);
    // An escape counts as its characters (\xNN four, \\ and \" two); a UTF-8
    // sequence as one.
    const std::size_t width = next.size() > 1 && next[0] == '\\' ? next.size() : 1;
    if (characters + width > limit) break;
    out += next;
    characters += width;
    at += taken;
  }
  if (at < bytes.size()) out += "...";
  return out;
}

}  // namespace

std::string EscapeText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) at += AppendCharacter(out, bytes, at, true);
  return out;
}

std::string QuoteText(std::string_view bytes, std::size_t limit) {
  return Escape(bytes, limit, true);
}

std::string EscapeMessage(std::string_view message, std::size_t limit) {
  return Escape(message, limit, false);
}

bool IsPrintableText(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::uint32_t codePoint = 0;
    const std::size_t length = SequenceLength(bytes, at, codePoint);
    if (length == 0 || IsControl(codePoint)) return false;
    at += length;
  }
  return true;
}

std::string HexDigits(std::string_view bytes) {
  std::string hex;
  hex.reserve(2 * bytes.size());
  for (char c : bytes) AppendHex(hex, static_cast<unsigned char>(c));
  return hex;
}

}  // namespace zot
