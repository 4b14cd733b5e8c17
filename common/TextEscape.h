// Text from outside the program (instance names, identifiers, keys of a file, a
// reader's messages) made safe to print on a terminal or in a message. One rule for
// every view and message: printable UTF-8 stays as it is, except that a backslash
// becomes \\ and a double quote \"; control characters (C0, DEL and C1) and bytes
// that are not part of valid UTF-8 become \xNN escapes, one per byte. So nothing
// read from a file can drive the terminal, every printed line is valid UTF-8, a
// quoted name ends at the first unescaped quote, and the escaped text reads back to
// exactly the bytes it came from: a name holding the four characters \x0a prints as
// \\x0a, a newline as \x0a.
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

// A whole message made safe to print: one composed of text already escaped under the
// rule, or a third party's words that carry their own quotes. Control characters and
// bytes that are not UTF-8 are escaped as the rule says, but \ and " stay as they
// are, so that what was escaped once is not escaped again. Cut as QuoteText cuts.
std::string EscapeMessage(std::string_view message, std::size_t limit = std::string::npos);

// True when `bytes` is valid UTF-8 without control characters: what a terminal or a
// JSON string can take as it is. The rule changes such text only at \ and ".
bool IsPrintableText(std::string_view bytes);

// `bytes` as lowercase hex digits, two per byte, without prefix: for bytes that are
// no text, written where nothing may be lost.
std::string HexDigits(std::string_view bytes);

}  // namespace zot
