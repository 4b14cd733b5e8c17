// Our own reading of a STEP file's text before Open CASCADE parses it: the check of
// its bytes (StepFileCheck.h) and the text the reader is handed (StepTextStream.h),
// on small texts where each rule shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "StepFileCheck.h"
#include "StepTextStream.h"

namespace zot::tool {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const std::string kHeader =
    "ISO-10303-21;\nHEADER;\nFILE_NAME('DATA;','',(''),(''),'','','');\nENDSEC;\n";

// A STEP text of `records` in its DATA section, which starts at line 6.
std::string Step(const std::string& records) {
  return kHeader + "DATA;\n" + records + "ENDSEC;\nEND-ISO-10303-21;\n";
}

// For units of several characters, which the fill constructor of std::string cannot repeat; zero
// times gives "".
std::string Repeated(const std::string& text, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += text;
  return out;
}

class StepTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zot-step-text-XXXXXX";
    // mkdtemp writes the chosen name over the X's, hence a local array and not a string literal.
    // When it fails, the assertion ends SetUp before `dir_` is set, and the test body does not
    // run.
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The file at dir_/file.stp holding `text`.
  std::string File(const std::string& text) {
    // One fixed name, so each call replaces the text of the call before; a test can hold only one
    // such file at a time.
    const fs::path file = dir_ / "file.stp";
    // Binary mode keeps CRLF and NUL bytes as given. The temporary stream is closed at the end of
    // this statement, so the text is on disk before the path is returned.
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }

  fs::path dir_;
};

// The limits are tried on both sides. A string counts its quotes: 15998 + 2 = 16000 passes, 15999
// + 2 = 16001 is refused, and line breaks inside it add nothing. A comment counts its delimiters:
// 2 + 15997 + 2 = 16001. In a list, 50000 commas separate 50001 parameters. Definitions inside
// strings are ignored in mid-line but count at the start of a line, even after a blank.
TEST_F(StepTextTest, TheCheckFindsWhatTheReaderCannotTake) {
  const struct {
    const char* name;
    // A std::string, since a C string would end at the NUL byte some cases contain.
    std::string text;
    std::string problem;  // a part of the refusal; "" for none
  } kCases[] = {
      {"plain records", Step("#1=A('x');\n#2=B(#1,(1.,2.));\n"), ""},
      {"numbers out of order", Step("#7=A('x');\n#2=B(#7);\n#5=C();\n"), ""},
      {"a definition inside a string or a comment",
       Step("#1=A('#1=B();');\n/* #1=C(); */\n#2=D('it''s #1=');\n"), ""},
      {"a number written with spaces and leading zeros, again",
       Step("#1=A();\n#3=B();\n# 2=C();\n#0001 =D();\n"),
       "the entity #1 is defined more than once"},
      {"a number defined twice at once", Step("#4=A();\n#4=A();\n"),
       "the entity #4 is defined more than once"},
      {"a number defined twice far apart", Step("#9=A();\n#3=B();\n#9=C();\n"),
       "the entity #9 is defined more than once"},
      {"a definition after a stray token", Step("#47=A();\n7#47=B();\n"),
       "the entity #47 is defined more than once"},
      {"a definition with a comment before its '='", Step("#5=A();\n#5 /* x */ =B();\n"),
       "the entity #5 is defined more than once"},
      {"a line of a string that reads as a definition again", Step("#3=A('x\r\n #3 = B();');\n"),
       "the entity #3 is defined more than once"},
      {"a string that names a number inside a line", Step("#3=A('x #3=B();');\n"), ""},
      {"a reference to a number, not a definition", Step("#1=A(#1);\n#2=B(#1,#1);\n"), ""},
      {"a number past int", Step("#1=A();\n#99999999999=B();\n"),
       "the entity number at line 7 is larger than"},
      {"a string at the limit", Step("#1=A('" + std::string(15998, 'x') + "');\n"), ""},
      {"a string past the limit, quotes counted",
       Step("#1=A('" + std::string(15999, 'x') + "');\n"), "a string at line 6 is longer"},
      {"a string of quotes past the limit", Step("#1=A('" + std::string(16000, '\'') + "');\n"),
       "a string at line 6 is longer"},
      {"line breaks in a string not counted",
       Step("#1=A('" + std::string(15998, 'x') + std::string(100, '\n') + "');\n"), ""},
      {"a comment past the limit", Step("/*" + std::string(15997, ' ') + "*/\n"),
       "a comment at line 6 is longer"},
      {"a name past the limit", Step("#1=" + std::string(16001, 'A') + "();\n"),
       "a token at line 6 is longer"},
      {"parameters at the limit, over nested lists",
       Step("#1=A(()" + Repeated(",()", 24999) + ");\n"), ""},
      {"parameters past the limit in one list",
       Step("#1=A();\n#8=POINT((0." + std::string(50000, ',') + "));\n"),
       "the entity #8 (POINT) at line 7 has more than the 50000 parameters"},
      {"parameters past the limit in a header record",
       kHeader.substr(0, 22) + "FILE_SCHEMA((" + std::string(50000, ',') + "));\n",
       "the record at line 3 has more than"},
      {"a NUL byte in a string", Step("#1=A('a" + std::string(1, '\0') + "b');\n"),
       "a NUL byte at line 6 (inside a string)"},
      {"a NUL byte outside strings", Step("#1=A();\n") + std::string(1, '\0'),
       "a NUL byte at line 9"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string problem = CheckStepFileBytes(File(c.text));
    // An accepted text must give exactly "", while a refusal is matched by a part, which leaves
    // the rest of its wording free.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_THAT(problem, HasSubstr(c.problem));
    }
  }
}

// DATA; inside the FILE_NAME string or a comment does not end the header; the first one outside
// both does. The result leaves out the comment and the file's own records, and has a single point
// as its DATA section. A byte-order mark is dropped.
TEST_F(StepTextTest, TheHeaderIsReadAloneUpToTheDataSection) {
  const std::string records = "#1=A('DATA;');\nDATA;\n";
  const std::string header = kHeader + "/* DATA; */\n";
  EXPECT_EQ(StepHeaderOnly(File(header + "DATA;\n" + records)),
            kHeader + "DATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n");
  EXPECT_EQ(StepHeaderOnly(File("\xEF\xBB\xBF" + header + "DATA;\n")).substr(0, 13),
            "ISO-10303-21;");
  EXPECT_EQ(StepHeaderOnly(File(kHeader)), "");  // no DATA section
}

// Hands out its text one byte per read, so that every boundary falls between reads.
class ByteBuffer : public std::stringbuf {
 public:
  using std::stringbuf::stringbuf;

 protected:
  // Returns 1 whatever count is asked for, and 0 at the end, so a caller that takes a short read
  // for the end of the text loses the rest.
  std::streamsize xsgetn(char* s, std::streamsize) override { return std::stringbuf::xsgetn(s, 1); }
};

TEST(StepTextBuffer, TheReaderGetsTheTextAsTheFileMeansIt) {
  const struct {
    const char* name;
    std::string in;
    std::string out;
  } kCases[] = {
      {"plain text", "#1=A('x');\r\n#2=B();\n", "#1=A('x');\r\n#2=B();\n"},
      {"a byte-order mark", "\xEF\xBB\xBFISO-10303-21;", "ISO-10303-21;"},
      {"a mark's first bytes only", "\xEF\xBBX", "\xEF\xBBX"},
      {"a mark later on", "A\xEF\xBB\xBF", "A\xEF\xBB\xBF"},
      {"CRLF in a string", "#1=A('nut\r\n_1');\r\n", "#1=A('nut_1');\r\n"},
      {"LF in a string after a quote", "#1=A('it''\ns');", "#1=A('it''s');"},
      {"a line break in a comment", "/* a\n'b */\n#1=A('c\nd');", "/* a\n'b */\n#1=A('cd');"},
      {"a quote after a comment", "/*/ x */'a\nb'", "/*/ x */'ab'"},
  };
  for (const auto& c : kCases) {
    // The second pass splits the mark, CRLF, doubled quotes and comment delimiters across reads,
    // so the buffer has to carry its state from one read to the next.
    for (const bool bytewise : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bytewise ? ", a byte a read" : ""));
      // Made anew for each pass, because reading uses the source up.
      std::shared_ptr<std::streambuf> source =
          bytewise ? std::make_shared<ByteBuffer>(c.in) : std::make_shared<std::stringbuf>(c.in);
      StepTextBuffer text(source);
      std::istream stream(&text);
      // Stream buffer iterators take each character as it is, where `>>` would skip white space.
      // The extra parentheses keep this from being parsed as a function declaration.
      const std::string out((std::istreambuf_iterator<char>(stream)),
                            std::istreambuf_iterator<char>());
      EXPECT_EQ(out, c.out);
    }
  }
}

}  // namespace
}  // namespace zot::tool
