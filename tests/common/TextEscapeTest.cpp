#include "TextEscape.h"

#include <string>

#include <gtest/gtest.h>

namespace zot {
namespace {

struct EscapeCase {
  const char* what;
  std::string input;
  std::string escaped;
};

TEST(TextEscape, PrintableUtf8StaysAndEverythingElseBecomesByteEscapes) {
  const EscapeCase cases[] = {
      {"plain ASCII", "Bearing.1", "Bearing.1"},
      {"backslash and double quote are escaped", R"(a\b"c')", R"(a\\b\"c')"},
      {"a literal escape is told from the byte it names", R"(\x0a)", R"(\\x0a)"},
      {"non-ASCII UTF-8 stays readable", "Getriebe-\xc3\x9c.ZOTProduct",
       "Getriebe-\xc3\x9c.ZOTProduct"},
      {"four-byte sequence", "\xf0\x9f\x94\xa9", "\xf0\x9f\x94\xa9"},
      {"terminal colour escape and bell", "x\x1b[31mred\x07", "x\\x1b[31mred\\x07"},
      {"NUL, tab, newline, DEL", std::string("a\0b\t\n\x7f", 6), "a\\x00b\\x09\\x0a\\x7f"},
      {"C1 control (CSI) escapes both of its bytes",
       "\xc2\x9b"
       "31m",
       "\\xc2\\x9b31m"},
      {"stray continuation byte", "a\x80z", "a\\x80z"},
      {"lone lead byte at the end", "ab\xe2\x82", "ab\\xe2\\x82"},
      {"overlong slash", "\xc0\xaf", "\\xc0\\xaf"},
      {"surrogate half", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"above U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"Latin-1 byte that is not UTF-8", "Geh\xe4use", "Geh\\xe4use"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(EscapeText(c.input), c.escaped);
    // Printable text changes only at a backslash or a double quote.
    EXPECT_EQ(IsPrintableText(c.input), c.escaped.find("\\x") == std::string::npos ||
                                            c.input.find("\\x") != std::string::npos);
  }
}

// The reading back of the rule, written here from the rule's words: \\ and \" stand for
// themselves, \xNN for one byte, everything else for itself.
std::string Unescape(const std::string& text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      bytes += text[i];
    } else if (text.at(i + 1) == 'x') {
      bytes += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      bytes += text.at(++i);
    }
  }
  return bytes;
}

// Escaped text reads back to exactly its bytes, so that two different names never
// print alike: every byte value, alone and beside a backslash and a quote.
TEST(TextEscape, EscapedTextReadsBackToItsBytes) {
  for (int b = 0; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    for (const std::string& text : {byte, "\\" + byte, byte + "\"", "\\x" + byte + "0a"}) {
      SCOPED_TRACE(HexDigits(text));
      const std::string escaped = EscapeText(text);
      EXPECT_EQ(Unescape(escaped), text) << escaped;
      EXPECT_TRUE(IsPrintableText(escaped)) << escaped;
    }
  }
  EXPECT_NE(EscapeText("\n"), EscapeText("\\x0a"));
  EXPECT_EQ(Unescape(EscapeText("Getriebe-\xc3\x9c \"A\\B\" \xe4")),
            "Getriebe-\xc3\x9c \"A\\B\" \xe4");
}

// A message whose quoted parts are escaped already is not escaped again, but a control
// byte a third party's words carry still is.
TEST(TextEscape, MessageKeepsItsQuotesAndEscapesControlBytes) {
  const std::string message = "unknown key \"" + EscapeText("a\"\\\x1b") + "\"\x07";
  EXPECT_EQ(message, "unknown key \"a\\\"\\\\\\x1b\"\x07");
  EXPECT_EQ(EscapeMessage(message), "unknown key \"a\\\"\\\\\\x1b\"\\x07");
  EXPECT_EQ(EscapeMessage(std::string(300, 'm'), 10), "mmmmmmmmmm...");
}

TEST(TextEscape, QuoteCutsLongTextWithAnEllipsisNeverInsideAnEscape) {
  const std::string key(10'000'000, 'k');
  const std::string quoted = QuoteText(key);
  EXPECT_EQ(quoted, std::string(kQuoteLimit, 'k') + "...");

  EXPECT_EQ(QuoteText("short"), "short");
  EXPECT_EQ(QuoteText(std::string(kQuoteLimit, 'a')), std::string(kQuoteLimit, 'a'));
  // 198 letters and an escape of four characters: the escape does not fit whole.
  EXPECT_EQ(QuoteText(std::string(198, 'a') + "\x01" + "b"), std::string(198, 'a') + "...");
  // A UTF-8 character counts as one and is never split.
  std::string umlauts;
  for (int i = 0; i < 300; ++i) umlauts += "\xc3\xbc";
  const std::string cut = QuoteText(umlauts);
  EXPECT_EQ(cut.size(), 2 * kQuoteLimit + 3);
  EXPECT_TRUE(IsPrintableText(cut));
}

TEST(TextEscape, HexDigitsKeepEveryByteTwoDigitsEach) {
  EXPECT_EQ(HexDigits(std::string("\x00\x7f\x80\xff"
                                  "az",
                                  6)),
            "007f80ff617a");
  EXPECT_EQ(HexDigits(""), "");
}

}  // namespace
}  // namespace zot
