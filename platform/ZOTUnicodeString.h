// Text of the platform, held as UTF-8.
#pragma once

#include <cstddef>
#include <string>

class ZOTUnicodeString {
 public:
  ZOTUnicodeString();
  // From zero-terminated narrow (UTF-8) text; null gives the empty string.
  ZOTUnicodeString(const char* text);
  explicit ZOTUnicodeString(std::string text);
  ZOTUnicodeString(const ZOTUnicodeString& other);
  ZOTUnicodeString(ZOTUnicodeString&& other) noexcept;
  ZOTUnicodeString& operator=(const ZOTUnicodeString& other);
  ZOTUnicodeString& operator=(ZOTUnicodeString&& other) noexcept;
  ~ZOTUnicodeString();

  // Non-zero when the two strings are equal, zero otherwise.
  int Compare(const ZOTUnicodeString& other) const;
  // Zero-terminated narrow text, valid until the string next changes.
  const char* ConvertToChar() const;
  const char* CastToCharPtr() const;
  // Number of narrow bytes, without the terminating zero.
  std::size_t ByteLength() const { return text_.size(); }

  ZOTUnicodeString& Append(const ZOTUnicodeString& other);
  ZOTUnicodeString& Append(const char* text);
  ZOTUnicodeString& operator+=(const ZOTUnicodeString& other) { return Append(other); }

  const std::string& str() const { return text_; }

 private:
  std::string text_;
};
