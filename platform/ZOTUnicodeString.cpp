/*
 * Wraps a std::string and keeps the count of live strings. Each constructor adds one, moves
 * included, and the destructor takes one away, so a moved-from string still counts until it is
 * destroyed; assignments leave the count alone.
 */
#include "ZOTUnicodeString.h"

#include <utility>

#include "host/Instrumentation.h"

using zot::host::detail::g_state;

ZOTUnicodeString::ZOTUnicodeString() { ++g_state.live.strings; }

ZOTUnicodeString::ZOTUnicodeString(const char* text) : text_(text ? text : "") {
  ++g_state.live.strings;
}

ZOTUnicodeString::ZOTUnicodeString(std::string text) : text_(std::move(text)) {
  ++g_state.live.strings;
}

ZOTUnicodeString::ZOTUnicodeString(const ZOTUnicodeString& other) : text_(other.text_) {
  ++g_state.live.strings;
}

ZOTUnicodeString::ZOTUnicodeString(ZOTUnicodeString&& other) noexcept
    : text_(std::move(other.text_)) {
  ++g_state.live.strings;
}

ZOTUnicodeString& ZOTUnicodeString::operator=(const ZOTUnicodeString& other) {
  text_ = other.text_;
  return *this;
}

ZOTUnicodeString& ZOTUnicodeString::operator=(ZOTUnicodeString&& other) noexcept {
  text_ = std::move(other.text_);
  return *this;
}

ZOTUnicodeString::~ZOTUnicodeString() { --g_state.live.strings; }

int ZOTUnicodeString::Compare(const ZOTUnicodeString& other) const {
  (void)zot::host::Enter(zot::host::Call::Compare);
  // An equality test, not an ordering: 1 means equal, where strcmp would return 0.
  return text_ == other.text_ ? 1 : 0;
}

const char* ZOTUnicodeString::ConvertToChar() const { return text_.c_str(); }

const char* ZOTUnicodeString::CastToCharPtr() const { return text_.c_str(); }

ZOTUnicodeString& ZOTUnicodeString::Append(const ZOTUnicodeString& other) {
  text_ += other.text_;
  return *this;
}

ZOTUnicodeString& ZOTUnicodeString::Append(const char* text) {
  // Null appends nothing; the check is needed because std::string does not accept a null pointer
  // here.
  if (text) text_ += text;
  return *this;
}
