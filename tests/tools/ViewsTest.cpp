// What the views of zotprs make of the text and numbers in a sequence: escaping of
// names and identifiers, non-finite placements, bytes beyond the fields, the JSON
// view's structure, validate's JSON findings and --timings.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "ExportBytes.h"
#include "ExportDecoder.h"
#include "ExportRun.h"
#include "TextEscape.h"
#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using testing::Outcome;
using testing::ReadFile;
using testing::WriteFile;
using ZotprsTest = testing::ZotprsTest;
namespace fs = std::filesystem;
using nlohmann::json;
using reader::testing::ExportBytes;

// Every line prints as it is under the one escaping rule: no control character, no
// invalid UTF-8.
void ExpectPrintableLines(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) EXPECT_TRUE(IsPrintableText(line)) << EscapeText(line);
}

struct EscapedName {
  const char* what;
  std::string name;  // an instance name, as the assembly file holds it
  std::string text;  // as the text view shows it
  std::string dot;   // inside the dot view's quoted label
};

// Instance names reach the text and dot views escaped by one rule and the JSON view
// intact; bytes that are not UTF-8 come from identifiers given in hex.
TEST_F(ZotprsTest, NamesAndIdentifiersAreEscapedInEveryView) {
  const std::vector<EscapedName> cases = {
      {"a colour escape", "red\x1b[31mtext", "red\\x1b[31mtext", "red\\\\x1b[31mtext"},
      {"a bell", "bell\x07", "bell\\x07", "bell\\\\x07"},
      {"C0 control bytes",
       "a\x01"
       "b\tc\nd",
       "a\\x01b\\x09c\\x0ad", "a\\\\x01b\\\\x09c\\\\x0ad"},
      {"DEL and a C1 control", "del\x7f nel\xc2\x85", "del\\x7f nel\\xc2\\x85",
       "del\\\\x7f nel\\\\xc2\\\\x85"},
      {"German", "Getriebe-\xc3\x9c", "Getriebe-\xc3\x9c", "Getriebe-\xc3\x9c"},
      {"Japanese", "\xe6\xad\xaf\xe8\xbb\x8a", "\xe6\xad\xaf\xe8\xbb\x8a",
       "\xe6\xad\xaf\xe8\xbb\x8a"},
      // Escaped, so that a quoted name ends at its closing quote and a backslash in a
      // name is never read as the start of an escape.
      {"quote and backslash", "q\"b\\s", "q\\\"b\\\\s", "q\\\\\\\"b\\\\\\\\s"},
      {"a literal escape, told from the byte", "lit\\x0a", "lit\\\\x0a", "lit\\\\\\\\x0a"},
  };
  json children = json::array();
  for (const EscapedName& row : cases) {
    children.push_back(
        {{"name", row.name},
         {"representation", {{"documents", {{{"type", "ZOTPart"}, {"id", row.name}}}}}}});
  }
  // Identifiers that are not UTF-8, and a storage name that is.
  children.push_back({{"name", "Raw"},
                      {"identifier", {{"hex", "ff41c328"}}},
                      {"representation", {{"documents", {{{"type", "ZOTPart"}, {"id", "r"}}}}}}});
  const std::string assembly = AssemblyFile(
      json(
          {{"root",
            {{"name", "R"}, {"document", "Getriebe-\xc3\x9c.ZOTProduct"}, {"children", children}}}})
          .dump());

  Outcome text = Tool({"export", assembly});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  Outcome dot = Tool({"export", assembly, "--format", "dot"});
  ASSERT_EQ(dot.status, kExitOk) << dot.err;
  Outcome jsonView = Tool({"export", assembly, "--format", "json"});
  ASSERT_EQ(jsonView.status, kExitOk) << jsonView.err;
  const json decoded = json::parse(jsonView.out);
  const fs::path raw = dir_ / "raw.bin";
  WriteFile(raw, ExportRaw(assembly));
  Outcome decodedText = Tool({"decode", raw.string()});
  ASSERT_EQ(decodedText.status, kExitOk) << decodedText.err;

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EscapedName& row = cases[i];
    SCOPED_TRACE(row.what);
    const std::string number = std::to_string(i + 1);
    EXPECT_THAT(text.out, HasSubstr("-- " + number + " " + row.text + "  [PART]\n"));
    // The document identifier, quoted, in the entries.
    EXPECT_THAT(text.out, HasSubstr("PART  \"" + row.text + "\"  path " + number + " "));
    EXPECT_THAT(dot.out, HasSubstr("n" + number + " [label=\"" + number + " " + row.dot + "\"]"));
    EXPECT_EQ(decoded["nodes"][i]["name"], row.name);
    EXPECT_EQ(decoded["entries"][i]["identifier"], row.name);
  }
  EXPECT_THAT(text.out, HasSubstr("\"Getriebe-\xc3\x9c.ZOTProduct\""));
  // The hex identifier labels the node when decode has no names.
  const std::size_t rawNode = cases.size();  // the node after the table's rows
  EXPECT_THAT(decodedText.out,
              HasSubstr("-- " + std::to_string(rawNode + 1) + " \"\\xffA\\xc3(\"  [PART]"));
  EXPECT_EQ(decoded["nodes"][rawNode]["record"]["identifier_hex"], "ff41c328");
  for (const Outcome* view : {&text, &dot, &decodedText}) ExpectPrintableLines(view->out);
  EXPECT_THAT(text.out, Not(HasSubstr("\x1b")));
}

TEST_F(ZotprsTest, MessagesEscapeThePathsTheyQuote) {
  const std::string path = (dir_ / "red\x1b[31m-\xff.bin").string();
  for (const char* command : {"export", "decode", "validate"}) {
    SCOPED_TRACE(command);
    Outcome run = InProcess({command, path});
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_THAT(run.err, HasSubstr("red\\x1b[31m-\\xff.bin: No such file or directory"));
    ExpectPrintableLines(run.err);
  }
}

// Composing translations of 1e308 overflows: the sequence carries inf, -inf and NaN.
TEST_F(ZotprsTest, NonFinitePlacementsAreInvalidAndWrittenAsStrings) {
  const std::string assembly = AssemblyFile(R"({"root": {"name": "R", "children": [
      {"name": "A", "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1e308, 0, 0], "children": [
          {"name": "C", "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1e308, 0, 0],
           "representation": {"documents": [{"type": "ZOTPart", "id": "c"}]}}]},
      {"name": "B", "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1e308, 0], "children": [
          {"name": "D", "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, -1e308, 0],
           "representation": {"documents": [{"type": "ZOTPart", "id": "d"}]}}]},
      {"name": "E", "placement": [1e308, 0, 0, -1e308, 1, 0, 0, 0, 1, 0, 0, 0], "children": [
          {"name": "F", "placement": [1, 0, 0, 0, 1, 0, 0, 0, 1, 1e308, 1e308, 0],
           "representation": {"documents": [{"type": "ZOTPart", "id": "f"}]}}]}]}})");
  // zotprs export refuses such an export, naming the entries, and writes nothing.
  const fs::path refusedOutput = dir_ / "refused.bin";
  Outcome refused =
      Tool({"export", assembly, "--format", "raw", "--output", refusedOutput.string()});
  EXPECT_EQ(refused.status, kExitFailed);
  EXPECT_THAT(refused.err, HasSubstr("placements that are not finite"));
  EXPECT_THAT(refused.err, HasSubstr("entry 1 (\"c\")"));
  EXPECT_THAT(refused.err, HasSubstr("placement coefficient 10 is -inf"));
  EXPECT_THAT(refused.err, HasSubstr("is nan"));
  EXPECT_TRUE(refused.out.empty());
  EXPECT_FALSE(fs::exists(refusedOutput));

  // The sequence the library returns, for the views and validate.
  const fs::path raw = dir_ / "overflow.bin";
  {
    auto parsed = ParseAssembly(ReadFile(assembly), assembly);
    ASSERT_TRUE(parsed.ok());
    host::Assembly host;
    BuildAssembly(parsed.value(), host);
    auto sequence = RunExport(host, 1);
    ASSERT_TRUE(sequence.ok()) << sequence.error();
    WriteFile(raw, std::string(reinterpret_cast<const char*>(sequence.value()->data()),
                               sequence.value()->length()));
  }
  Outcome jsonView = Tool({"decode", raw.string(), "--format", "json"});
  ASSERT_EQ(jsonView.status, kExitOk) << jsonView.err;
  const json decoded = json::parse(jsonView.out);
  EXPECT_EQ(decoded["entries"][0]["placement"][9], "inf");
  EXPECT_EQ(decoded["entries"][1]["placement"][10], "-inf");
  EXPECT_EQ(decoded["entries"][2]["placement"][9], "nan");
  EXPECT_EQ(decoded["entries"][0]["placement"][0], 1.0);

  Outcome validated = Tool({"validate", raw.string()});
  EXPECT_EQ(validated.status, kExitFailed);
  // Entry 1 (C's) starts after the node table; its translation's first coefficient
  // is coefficient 9 of its placement (counted from 0).
  const auto entry = decoded["entries"][0];
  const std::size_t at = entry["offset"].get<std::size_t>() + 4 + 4 * entry["node_numbers"].size() +
                         4 + 4 + entry["identifier"].get<std::string>().size() + 8 * 9;
  EXPECT_THAT(validated.err,
              HasSubstr("at byte " + std::to_string(at) +
                        ": entry 1, placement coefficient 9: expected a finite number, found inf"));
  EXPECT_THAT(validated.err, HasSubstr("entry 2, placement coefficient 10: expected a finite "
                                       "number, found -inf"));
  EXPECT_THAT(validated.err, HasSubstr("found nan"));

  Outcome text = Tool({"decode", raw.string()});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  EXPECT_THAT(text.out, HasSubstr("|       inf\n"));
  EXPECT_THAT(text.out, HasSubstr("|      -inf\n"));
}

// The first export of the worked example with two bytes after a storage name and
// four after the last child block: both views count them.
TEST_F(ZotprsTest, BytesBeyondTheFieldsAreCountedInTextAndJson) {
  ExportBytes out;
  out.Int32(2).Item(ExportBytes::NodeRecord("c", 1, "doc", 4, 2));
  out.Item(ExportBytes::NodeRecord("r", 1, "doc")).Int32(1);
  out.Entry({1, 2}, "PART", "p", reader::testing::kPlacementB);
  out.Active(2, {{1, {1}}}).Int32(0);
  const fs::path file = dir_ / "padded.bin";
  WriteFile(file, std::string(out.bytes().begin(), out.bytes().end()));

  Outcome text = Tool({"decode", file.string()});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  EXPECT_THAT(text.out, HasSubstr("\"doc\"  (2 bytes after the storage name)\n"));
  EXPECT_THAT(text.out, HasSubstr("  child 1 \"c\": 1 related instance: 1 \"c\"\n"
                                  "  and 4 bytes after the last child block\n"));
  Outcome jsonView = Tool({"decode", file.string(), "--format", "json"});
  ASSERT_EQ(jsonView.status, kExitOk) << jsonView.err;
  const json decoded = json::parse(jsonView.out);
  EXPECT_EQ(decoded["nodes"][0]["record"]["trailing_bytes"], 2);
  EXPECT_EQ(decoded["active"]["trailing_bytes"], 4);
}

// The JSON view is written part by part; whatever parts a sequence has, it is one
// JSON document with every part.
TEST_F(ZotprsTest, JsonViewIsOneDocumentWithEveryPart) {
  const std::vector<unsigned char> first = reader::testing::FirstExport().bytes();
  ExportBytes children;
  children.Int32(1).Item(reader::testing::RecordC()).Int32(0);
  children.Active(1, {{1, {1, 1}}, {1, {}}, {1, {1}}});
  const struct {
    const char* what;
    std::vector<unsigned char> bytes;
  } kCases[] = {
      {"the worked example", first},
      {"no active object", std::vector<unsigned char>(first.begin(), first.begin() + 452)},
      {"no entries, three child blocks", children.bytes()},
      {"the second export", reader::testing::SecondExport().bytes()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    reader::DecodedExport expected;
    ASSERT_TRUE(reader::DecodeExport(c.bytes.data(), c.bytes.size(), &expected).ok());
    Outcome run =
        InProcess({"decode", "--format", "json"}, std::string(c.bytes.begin(), c.bytes.end()));
    ASSERT_EQ(run.status, kExitOk) << run.err;
    const json decoded = json::parse(run.out);
    EXPECT_EQ(decoded["size"], c.bytes.size());
    ASSERT_EQ(decoded["nodes"].size(), expected.nodes.size());
    ASSERT_EQ(decoded["entries"].size(), expected.entries.size());
    for (std::size_t i = 0; i < expected.entries.size(); ++i) {
      EXPECT_EQ(decoded["entries"][i]["node_numbers"], json(expected.entries[i].node_numbers));
      EXPECT_EQ(decoded["entries"][i]["placement"], json(expected.entries[i].placement));
    }
    ASSERT_EQ(decoded["active"].is_null(), !expected.active.has_value());
    if (!expected.active) continue;
    ASSERT_EQ(decoded["active"]["children"].size(), expected.active->children.size());
    for (std::size_t j = 0; j < expected.active->children.size(); ++j) {
      EXPECT_EQ(decoded["active"]["children"][j]["instance_numbers"],
                json(expected.active->children[j].instance_numbers));
    }
  }
}

TEST_F(ZotprsTest, ValidateWritesItsFindingsAsJson) {
  const std::string good = ExportRaw(WorkedExample());
  std::string badTag = good;
  badTag.replace(212, 4, "PAR?");
  const struct {
    const char* what;
    std::string bytes;
    int status;
    std::function<void(const json&)> check;
  } kCases[] = {
      {"valid", good, kExitOk,
       [](const json& report) {
         EXPECT_EQ(report["valid"], true);
         EXPECT_EQ(report["node_count"], 4);
         EXPECT_EQ(report["entry_count"], 2);
         EXPECT_EQ(report["active_number"], 3);
         EXPECT_TRUE(report["findings"].empty());
       }},
      {"invalid", badTag, kExitFailed,
       [](const json& report) {
         EXPECT_EQ(report["valid"], false);
         ASSERT_EQ(report["findings"].size(), 1u);
         EXPECT_EQ(report["findings"][0]["offset"], 212);
         EXPECT_EQ(report["findings"][0]["message"],
                   "entry 1, document-type tag: expected \"PART\", \"FILE\" or \"DBMS\", found "
                   "\"PAR?\"");
         EXPECT_EQ(report["unreported"], 0);
       }},
      {"malformed", good.substr(0, 3), kExitFailed,
       [](const json& report) {
         EXPECT_EQ(report["valid"], false);
         EXPECT_EQ(report["malformed"]["offset"], 0);
         EXPECT_EQ(report["malformed"]["found"], "3 bytes left");
         EXPECT_FALSE(report.contains("findings"));
       }},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome run = InProcess({"validate", "--format", "json"}, c.bytes);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, "");
    const json report = json::parse(run.out);
    EXPECT_EQ(report["input"], "<stdin>");
    EXPECT_EQ(report["size"], c.bytes.size());
    c.check(report);
  }
}

// --timings names every phase on standard error and leaves the output alone. Each
// run is a process of its own, so that each export numbers its nodes alike.
TEST_F(ZotprsTest, TimingsNameEveryPhaseOnStandardError) {
  const std::string sequence = (dir_ / "worked.bin").string();
  WriteFile(sequence, ExportRaw(WorkedExample()));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> phases;
  } kCases[] = {
      {{"export", WorkedExample()}, {"load", "build host", "export", "decode", "render", "free"}},
      {{"export", WorkedExample(), "--times", "3", "--format", "raw"},
       {"load", "build host", "export x3", "render", "free"}},
      {{"decode", sequence, "--format", "dot"}, {"read", "decode", "render"}},
      {{"validate", sequence}, {"read", "decode", "validate"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    std::vector<std::string> timed = c.args;
    timed.push_back("--timings");
    Outcome plain = Tool(c.args);
    Outcome run = Tool(timed);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, plain.out);
    const std::string prefix = "zotprs " + c.args.front() + ": timings: ";
    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), c.phases.size() + 2) << run.err;
    for (std::size_t i = 0; i < c.phases.size(); ++i) {
      EXPECT_THAT(lines[i],
                  ::testing::MatchesRegex(prefix + c.phases[i] + " +[0-9]+\\.[0-9]{3} s"));
    }
    EXPECT_THAT(lines[c.phases.size()], ::testing::StartsWith(prefix + "total "));
    EXPECT_THAT(lines.back(), ::testing::MatchesRegex(prefix + "peak memory +[0-9]+\\.[0-9] MB"));
  }
}

TEST_F(ZotprsTest, DecodeWritesTheSameViewToAnOutputFile) {
  const fs::path input = dir_ / "in.bin";
  WriteFile(input, ExportRaw(WorkedExample()));
  const fs::path output = dir_ / "view.json";
  Outcome toFile =
      Tool({"decode", input.string(), "--format", "json", "--output", output.string()});
  ASSERT_EQ(toFile.status, kExitOk) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(ReadFile(output), Tool({"decode", input.string(), "--format", "json"}).out);
}

}  // namespace
}  // namespace zot::tool
