// Text from outside the program (instance names, identifiers, keys of a file, a
// reader's messages) made safe to print on a terminal or in a message. One rule for
// every view and message: printable UTF-8 stays as it is; control characters (C0,
// DEL and C1) and bytes that are not part of valid UTF-8 become \xNN escapes, one
// per byte, so that nothing read from a file can drive the terminal and every
// printed line is valid UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zot {

// What a message quotes at most, in characters of the escaped text.
constexpr std::size_t kQuoteLimit = 200;

// `bytes` under the rule above, whole.
std::string EscapeText(std::string_view bytes);

// `bytes` under the rule above, cut after `limit` characters of the escaped text
// (never inside an escape or a UTF-8 sequence) with "..." appended when anything was
// left out. For quoting input in messages, so that a huge key stays a short line.
std::string QuoteText(std::string_view bytes, std::size_t limit = kQuoteLimit);

// True when `bytes` would print unchanged under the rule.
bool IsPrintableText(std::string_view bytes);

// `bytes` as lowercase hex digits, two per byte, without prefix: for bytes that are
// no text, written where nothing may be lost.
std::string HexDigits(std::string_view bytes);

}  // namespace zot
