#include "AssemblyFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "SampleAssembly.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using ::testing::HasSubstr;

AssemblyDescription ParseOk(const std::string& text) {
  // A failure is recorded without ending the test, since ASSERT cannot be used in a function that
  // returns a value. The caller then gets an empty description, on which children.at(0) throws
  // instead of reading out of range.
  AssemblyResult result = ParseAssembly(text, "test.json");
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().ToString());
  return result.ok() ? result.value() : AssemblyDescription{};
}

TEST(AssemblyFile, AbsentFieldsStayAbsentSoTheBuilderDefaultsApply) {
  AssemblyDescription d = ParseOk(R"({"root": {"name": "R", "children": [{"name": "A"}]}})");
  const InstanceDescription& a = d.root.children.at(0);
  EXPECT_TRUE(a.shown);
  EXPECT_EQ(a.reference, "");
  // An absent key and an explicit null differ. Absent keeps hasPersistentObject true with no
  // identifier given, leaving the choice to the builder; null, as in the next test, sets it to
  // false. The document key works the same way.
  EXPECT_TRUE(a.hasPersistentObject);
  EXPECT_FALSE(a.identifier.has_value());
  EXPECT_TRUE(a.hasDocument);
  EXPECT_FALSE(a.document.has_value());
  EXPECT_FALSE(a.component || a.position || a.placement || a.representation);
  EXPECT_TRUE(a.without.empty());
  EXPECT_FALSE(d.active.has_value());
}

TEST(AssemblyFile, ReadsEveryField) {
  AssemblyDescription d = ParseOk(R"({
    "description": "all fields",
    "root": {
      "name": "R", "document": "R.doc", "identifier": {"hex": "00fF7a"},
      "children": [{
        "name": "A", "shown": false, "reference": "Ref", "identifier": null, "document": null,
        "component": -2147483648, "position": 2147483647,
        "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1.5, -2, 3e2],
        "representation": {"documents": [{"type": "ZOTPart", "id": "p"}, {"type": "x", "id": null}]},
        "without": ["ZOTIMovable", "ZOTISpecAttrAccess"]
      }]
    },
    "active": ["R", "A"]
  })");
  EXPECT_EQ(d.description, "all fields");
  EXPECT_EQ(d.root.document, "R.doc");
  // The length is given because the bytes start with NUL, where a plain literal would end at once.
  // The digits 00fF7a also show that both letter cases are read: 00, ff, 7a.
  EXPECT_EQ(d.root.identifier, std::string("\x00\xff\x7a", 3));
  const InstanceDescription& a = d.root.children.at(0);
  EXPECT_FALSE(a.shown);
  EXPECT_EQ(a.reference, "Ref");
  EXPECT_FALSE(a.hasPersistentObject);
  EXPECT_FALSE(a.hasDocument);
  // Both ends of the 32-bit range are still accepted; kBadFiles holds the values one step beyond
  // each end.
  EXPECT_EQ(a.component, INT32_MIN);
  EXPECT_EQ(a.position, INT32_MAX);
  ASSERT_TRUE(a.placement.has_value());
  EXPECT_EQ((*a.placement)[9], 1.5);
  // Index 11 is the last of the twelve numbers, written as 3e2 in the text, so exponent notation
  // is covered as well.
  EXPECT_EQ((*a.placement)[11], 300.0);
  ASSERT_TRUE(a.representation.has_value());
  ASSERT_EQ(a.representation->size(), 2u);
  EXPECT_EQ((*a.representation)[0].id, "p");
  // A null id is a document without an id and is accepted, whereas leaving the key out is an
  // error, as a row of kBadFiles shows.
  EXPECT_FALSE((*a.representation)[1].id.has_value());
  EXPECT_EQ(a.without, (std::vector<host::Interface>{host::Interface::Movable,
                                                     host::Interface::SpecAttrAccess}));
  EXPECT_EQ(d.active, (std::vector<std::string>{"R", "A"}));
}

TEST(AssemblyFile, EmbeddedSampleParses) {
  AssemblyResult result = ParseAssembly(SampleAssemblyText(), kSampleAssemblySource);
  ASSERT_TRUE(result.ok()) << result.error().ToString();
  // The sample has to name an active path, not merely parse.
  EXPECT_TRUE(result.value().active.has_value());
}

struct BadFile {
  const char* what;
  const char* text;
  // JSON pointer to the offending value, with array positions counted from 0; the empty pointer
  // means the whole document. For a missing key it names the object that lacks it.
  const char* pointer;
  const char* message;  // a part of the message
};

// Each row breaks one rule; the error must name the place and what was expected.
constexpr BadFile kBadFiles[] = {
    {"not an object", R"([1])", "", "expected an object with \"root\", found an array"},
    {"no root", R"({"active": null})", "", "expected the key \"root\""},
    {"unknown top-level key", R"({"root": {"name": "R"}, "roots": 1})", "/roots",
     "unknown key \"roots\""},
    {"unknown instance key", R"({"root": {"name": "R", "children": [{"name": "A", "colour": 1}]}})",
     "/root/children/0/colour", "unknown key \"colour\"; expected one of name, shown"},
    {"missing name", R"({"root": {"children": [{"name": "A"}]}})", "/root",
     "expected the key \"name\""},
    {"empty name", R"({"root": {"name": ""}})", "/root/name", "expected a non-empty name"},
    {"name not a string", R"({"root": {"name": 7}})", "/root/name",
     "expected a string, found the number 7"},
    {"shown not a boolean", R"({"root": {"name": "R", "shown": "yes"}})", "/root/shown",
     "expected a boolean, found the string \"yes\""},
    {"children not an array", R"({"root": {"name": "R", "children": {"name": "A"}}})",
     "/root/children", "expected an array of instances, found an object"},
    {"child not an object", R"({"root": {"name": "R", "children": ["A"]}})", "/root/children/0",
     "expected an instance object"},
    {"duplicate sibling names",
     R"({"root": {"name": "R", "children": [{"name": "A"}, {"name": "B"}, {"name": "A"}]}})",
     "/root/children/2/name",
     "unique among its siblings, found \"A\" again (first at /root/children/0)"},
    {"placement too short", R"({"root": {"name": "R", "placement": [1,0,0,0,1,0,0,0,1,0,0]}})",
     "/root/placement", "expected an array of 12 numbers, found an array of 11 elements"},
    {"placement too long", R"({"root": {"name": "R", "placement": [1,0,0,0,1,0,0,0,1,0,0,0,0]}})",
     "/root/placement", "found an array of 13 elements"},
    {"placement element not a number",
     R"({"root": {"name": "R", "placement": [1,0,0,0,1,0,0,"x",1,0,0,0]}})", "/root/placement/7",
     "expected a number"},
    {"component not an integer", R"({"root": {"name": "R", "component": 1.5}})", "/root/component",
     "expected a 32-bit signed integer, found the number 1.5"},
    {"component above int32", R"({"root": {"name": "R", "component": 2147483648}})",
     "/root/component", "expected a 32-bit signed integer"},
    {"position below int32", R"({"root": {"name": "R", "position": -2147483649}})",
     "/root/position", "expected a 32-bit signed integer"},
    {"odd hex", R"({"root": {"name": "R", "identifier": {"hex": "abc"}}})", "/root/identifier/hex",
     "expected an even number of hexadecimal digits"},
    {"bad hex digit", R"({"root": {"name": "R", "identifier": {"hex": "zz"}}})",
     "/root/identifier/hex", "hexadecimal digits"},
    {"identifier a number", R"({"root": {"name": "R", "identifier": 5}})", "/root/identifier",
     "expected a string, {\"hex\": \"...\"} or null"},
    {"document a number", R"({"root": {"name": "R", "document": 5}})", "/root/document",
     "expected a string"},
    {"representation without documents", R"({"root": {"name": "R", "representation": {}}})",
     "/root/representation", "expected the key \"documents\""},
    {"document without id",
     R"({"root": {"name": "R", "representation": {"documents": [{"type": "ZOTPart"}]}}})",
     "/root/representation/documents/0", "expected the key \"id\""},
    {"document with unknown key",
     R"({"root": {"name": "R", "representation": {"documents": [{"type": "a", "id": "b", "x": 1}]}}})",
     "/root/representation/documents/0/x", "unknown key \"x\""},
    {"unknown interface", R"({"root": {"name": "R", "without": ["ZOTIProduct", "ZOTIFoo"]}})",
     "/root/without/1", "expected one of ZOTIProduct, ZOTIProductRep"},
    {"active names another root", R"({"root": {"name": "R"}, "active": ["S"]})", "/active/0",
     "expected the root's name \"R\", found the string \"S\""},
    {"active names no child",
     R"({"root": {"name": "R", "children": [{"name": "A", "children": [{"name": "C"}]}]},
         "active": ["R", "A", "D"]})",
     "/active/2", "expected the name of a child of /R/A, found the string \"D\""},
    {"active empty", R"({"root": {"name": "R"}, "active": []})", "/active",
     "expected an array of instance names"},
    {"duplicate key", R"({"root": {"name": "R", "children": [{"name": "A", "name": "B"}]}})",
     "/root/children/0/name", "expected each key once in an object, found \"name\" again"},
};

TEST(AssemblyFile, RejectsBadFilesNamingThePlace) {
  for (const BadFile& row : kBadFiles) {
    SCOPED_TRACE(row.what);
    AssemblyResult result = ParseAssembly(row.text, "bad.json");
    // ASSERT ends the test at the first row that is accepted by mistake, because the checks below
    // need a result that holds an error.
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().pointer, row.pointer);
    EXPECT_THAT(result.error().message, HasSubstr(row.message));
    EXPECT_EQ(result.error().line, 0u);
    EXPECT_THAT(result.error().ToString(), HasSubstr("bad.json: "));
  }
}

TEST(AssemblyFile, SyntaxErrorGivesTheParsersLineAndColumn) {
  AssemblyResult result = ParseAssembly("{\n  \"root\": {\n    \"name\": \"R\",\n  }\n}", "s.json");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().line, 4u);
  EXPECT_EQ(result.error().column, 3u);
  EXPECT_THAT(result.error().ToString(), HasSubstr("s.json:4:3: not valid JSON: "));

  AssemblyResult truncated = ParseAssembly("{\"root\": ", "t.json");
  ASSERT_FALSE(truncated.ok());
  EXPECT_EQ(truncated.error().line, 1u);
}

// Instances nested `depth` deep, each named "n".
std::string Nested(int depth) {
  // Every level opens an object and an array, which the second loop closes in pairs; the last
  // brace closes the outer object. Depth counts the root, so Nested(2) is a root with one child.
  std::string text = R"({"root": )";
  for (int i = 0; i < depth; ++i) text += R"({"name": "n", "children": [)";
  for (int i = 0; i < depth; ++i) text += "]}";
  return text + "}";
}

// Depth is capped so that no recursion over the instances can exhaust the stack.
TEST(AssemblyFile, NestingDeeperThanTheCapIsRefused) {
  // The cap is inclusive: 1000 levels pass and 1001 are refused, which pins the limit from both
  // sides.
  EXPECT_TRUE(ParseAssembly(Nested(1000), "deep.json").ok());
  AssemblyResult tooDeep = ParseAssembly(Nested(1001), "deep.json");
  ASSERT_FALSE(tooDeep.ok());
  EXPECT_THAT(tooDeep.error().message, HasSubstr("nested at most 1000 deep"));
}

TEST(AssemblyFile, UnreadableFileIsAnErrorValue) {
  // The error's source is the path as it was given, so the message names the file even though
  // nothing was read from it.
  AssemblyResult result = LoadAssemblyFile("/nonexistent/assembly.json");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().source, "/nonexistent/assembly.json");
  EXPECT_THAT(result.error().message, HasSubstr("cannot open"));

  // A directory opens, but reading it fails: not an empty text to parse.
  AssemblyResult directory = LoadAssemblyFile("/");
  ASSERT_FALSE(directory.ok());
  EXPECT_EQ(directory.error().line, 0u);
  EXPECT_THAT(directory.error().message, HasSubstr("cannot read"));
}

// Writes `text` to a file of the test's temporary folder and returns its path.
std::string WriteFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  // Binary mode keeps the bytes and line ends as they are, which the size and column checks rely
  // on. The temporary stream is closed at the end of the statement, so the file is complete before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// A file is parsed as it is read, in chunks; what it gives, errors with their line and
// column included, is what its text gives.
TEST(AssemblyFile, FileLoadsAsItsTextParses) {
  // Wider than one chunk of the reader, so that the error lies beyond the first.
  std::string children;
  for (int i = 0; i < 40000; ++i)
    children += std::string(i ? ",\n" : "") + R"({"name": "c)" + std::to_string(i) + R"("})";
  const std::string good = R"({"root": {"name": "R", "children": [)" + children + "]}}";
  const std::string bad = R"({"root": {"name": "R", "children": [)" + children + ",\n  }]}}";
  // Guards the premise of the test: 40000 children of about 20 bytes each make roughly 789000
  // bytes, against the 524288 required here.
  ASSERT_GT(bad.size(), 512u * 1024);

  const AssemblyResult loaded = LoadAssemblyFile(WriteFile("good.json", good));
  ASSERT_TRUE(loaded.ok()) << loaded.error().ToString();
  EXPECT_EQ(loaded.value().root.children.size(), 40000u);
  EXPECT_EQ(loaded.value().root.children.back().name, "c39999");

  const std::string path = WriteFile("bad.json", bad);
  const AssemblyResult fromFile = LoadAssemblyFile(path);
  // The path is passed as the source name so that the two printed errors can be compared whole.
  const AssemblyResult fromText = ParseAssembly(bad, path);
  ASSERT_FALSE(fromFile.ok());
  ASSERT_FALSE(fromText.ok());
  EXPECT_EQ(fromFile.error().line, 40001u);
  EXPECT_EQ(fromFile.error().column, 3u);
  EXPECT_EQ(fromFile.error().ToString(), fromText.error().ToString());
}

// A pipe cannot be read twice; it is read whole and still gets line and column.
TEST(AssemblyFile, PipeLoadsWithLineAndColumn) {
  const std::string path = ::testing::TempDir() + "assembly.fifo";
  // mkfifo fails if the name already exists, so a pipe left by an interrupted run is removed
  // first.
  std::remove(path.c_str());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  // Opening a pipe for writing waits until someone opens it for reading, so the writer needs its
  // own thread; on the test's thread it would block before the load began.
  std::thread writer([&] { std::ofstream(path) << "{\"root\":\n {\"name\": 7,}}"; });
  const AssemblyResult result = LoadAssemblyFile(path);
  writer.join();
  std::remove(path.c_str());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().line, 2u);
  // In the second line, one space and {"name": 7, fill columns 1 to 12, so the brace after the
  // stray comma is column 13.
  EXPECT_EQ(result.error().column, 13u);
}

// A NUL would cut the text where the platform's strings end, so it is refused in
// every string, with the place named.
TEST(AssemblyFile, NulInAnyStringIsRefusedWithItsPointer) {
  const struct {
    const char* text;
    const char* pointer;
  } kCases[] = {
      {R"({"root": {"name": "R", "document": "d\u0000oc"}})", "/root/document"},
      {R"({"root": {"name": "R\u0000"}})", "/root/name"},
      {R"({"root": {"name": "R", "reference": "\u0000"}})", "/root/reference"},
      {R"({"root": {"name": "R", "identifier": "a\u0000b"}})", "/root/identifier"},
      {R"({"root": {"name": "R", "representation": {"documents": [{"type": "ZOTPart", "id": "a\u0000b"}]}}})",
       "/root/representation/documents/0/id"},
      {R"({"root": {"name": "R", "representation": {"documents": [{"type": "ZOT\u0000Part", "id": null}]}}})",
       "/root/representation/documents/0/type"},
      {R"({"description": "\u0000", "root": {"name": "R"}})", "/description"},
      {R"({"root": {"name": "R"}, "active": ["R\u0000"]})", "/active/0"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    AssemblyResult result = ParseAssembly(c.text, "nul.json");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().pointer, c.pointer);
    EXPECT_THAT(result.error().message, HasSubstr("expected text without NUL (U+0000)"));
    // The value found is quoted with its NUL written as \x00, so the message itself holds no NUL.
    EXPECT_THAT(result.error().message, HasSubstr("\\x00"));
  }
  // Bytes with NUL have their own form.
  AssemblyResult hex =
      ParseAssembly(R"({"root": {"name": "R", "identifier": {"hex": "610062"}}})", "nul.json");
  ASSERT_TRUE(hex.ok()) << hex.error().ToString();
  // 61 00 62 are the bytes a, NUL, b. The length of 3 is needed, as the literal would otherwise
  // end after the a.
  EXPECT_EQ(hex.value().root.identifier, std::string("a\0b", 3));
  AssemblyResult identifier =
      ParseAssembly(R"({"root": {"name": "R", "identifier": "\u0000"}})", "nul.json");
  ASSERT_FALSE(identifier.ok());
  // For an identifier the refusal also points to the hex form, the one way to give bytes that
  // contain NUL.
  EXPECT_THAT(identifier.error().message, HasSubstr("{\"hex\": \"...\"}"));
}

// What a message quotes of the input is escaped under the one rule and capped, so
// that no file can flood standard error or drive the terminal.
TEST(AssemblyFile, MessagesQuoteInputEscapedAndCapped) {
  // Ten million characters, so a message that copied the key uncut would break the size bound
  // below by far.
  const std::string hugeKey(10000000, 'k');
  const struct {
    const char* what;
    // A std::string, unlike in the table above, because several of these texts are put together at
    // run time.
    std::string text;
    const char* part;  // a part of ToString()
  } kCases[] = {
      {"a key of 10^7 characters", R"({"root": {"name": "R", ")" + hugeKey + R"(": 1}})",
       "...\"; expected one of name,"},
      {"a key with control bytes", "{\"root\": {\"name\": \"R\", \"a\\u001b[31m\\u0007\": 1}}",
       "unknown key \"a\\x1b[31m\\x07\""},
      {"invalid UTF-8 in a key", "{\"root\": {\"name\": \"R\", \"Geh\xe4use\": 1}}",
       "ill-formed UTF-8 byte; last read: '\\\"Geh\\xe4u'"},
      {"invalid UTF-8 in a broken file", "{\"root\": \xff\xfe}",
       "last read: '\\\"root\\\": \\xff'"},
      {"a string value of 10^6 characters",
       R"({"root": {"name": "R", "shown": ")" + std::string(1000000, 's') + R"("}})",
       "found the string \"sss"},
      {"a pointer past the nesting cap", Nested(1001), "expected instances nested at most 1000"},
      {"a number of 10^6 digits that overflows",
       R"({"root": {"name": "R", "component": 1)" + std::string(1000000, '0') + "}}",
       "number overflow parsing '1000"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    AssemblyResult result = ParseAssembly(c.text, "edge.json");
    ASSERT_FALSE(result.ok());
    const std::string printed = result.error().ToString();
    EXPECT_THAT(printed, HasSubstr(c.part));
    // Printable output means that control bytes and ill-formed UTF-8 appear as escapes such as
    // \x1b or \xe4 and never as raw bytes.
    EXPECT_TRUE(IsPrintableText(printed)) << printed;
    // The pointer and at most two quotes of the input, each within the cap.
    EXPECT_LT(printed.size(), 3 * kQuoteLimit + 200) << printed;
  }
}

// The whole pointer stays in the error value; only its printed form is capped.
TEST(AssemblyFile, PointerPastTheNestingCapIsKeptWhole) {
  AssemblyResult result = ParseAssembly(Nested(1001), "deep.json");
  ASSERT_FALSE(result.ok());
  std::string pointer = "/root";
  // The root is level 1, so the loop starts at 1 and adds 1000 steps, which leads to the instance
  // at level 1001, the first one refused.
  for (int i = 1; i < 1001; ++i) pointer += "/children/0";
  EXPECT_EQ(result.error().pointer, pointer);
  EXPECT_THAT(result.error().ToString(), HasSubstr("deep.json: at /root/children/0/children/0/"));
}

}  // namespace
}  // namespace zot::tool
