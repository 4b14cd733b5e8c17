// The zotprs command, run as its own process where node numbering matters (each
// export numbers from 1 only in a fresh process), and in-process otherwise.
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Coding.h"
#include "ExportDecoder.h"
#include "ZotprsCommand.h"

namespace zot::tool {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

fs::path SourceDir() {
  const char* dir = std::getenv("ZOT_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::path(ZOT_SOURCE_DIR_FALLBACK);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A scratch directory per test, removed afterwards.
class ZotprsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("zotprs-" + std::string(info->name()) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the zotprs binary in a process of its own.
  Outcome Tool(const std::vector<std::string>& args) {
    std::string command = Quote(ZOTPRS_PATH);
    for (const std::string& arg : args) command += " " + Quote(arg);
    const fs::path out = dir_ / "stdout";
    const fs::path err = dir_ / "stderr";
    command += " </dev/null >" + Quote(out.string()) + " 2>" + Quote(err.string());
    Outcome run;
    int rc = std::system(command.c_str());
    run.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    run.out = ReadFile(out);
    run.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return run;
  }

  // Runs zotprs in this process, with `input` on its standard input.
  Outcome InProcess(const std::vector<std::string>& args, const std::string& input = "",
                    bool terminal = false) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    Outcome run;
    run.status = RunZotprs(args, CommandStreams{in, out, err, terminal});
    run.out = out.str();
    run.err = err.str();
    return run;
  }

  // The raw export of `assembly` (empty: the sample), made by a fresh process.
  std::string ExportRaw(const std::string& assembly, const std::string& times = "1") {
    const fs::path file = dir_ / "export.bin";
    std::vector<std::string> args{"export"};
    if (!assembly.empty()) args.push_back(assembly);
    args.insert(args.end(), {"--times", times, "--format", "raw", "--output", file.string()});
    Outcome run = Tool(args);
    EXPECT_EQ(run.status, kExitOk) << run.err;
    return ReadFile(file);
  }

  std::string WorkedExample() const {
    return (SourceDir() / "docs/examples/worked-example.json").string();
  }

  fs::path dir_;
};

std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  EXPECT_LE(offset + 4, bytes.size());
  if (offset + 4 > bytes.size()) return 0;
  return format::DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

double DoubleAt(const std::string& bytes, std::size_t offset) {
  return format::DecodeDouble(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

reader::DecodedExport Decode(const std::string& bytes) {
  reader::DecodedExport decoded;
  reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &decoded);
  EXPECT_TRUE(status.ok()) << status.ToString();
  return decoded;
}

TEST_F(ZotprsTest, WorkedExampleExportsToTheDocumentedBytes) {
  const std::string bytes = ExportRaw(WorkedExample());
  ASSERT_EQ(bytes.size(), 460u);
  EXPECT_EQ(Int32At(bytes, 0), 4);  // node count
  // Item lengths: the node records of C, A, B and R.
  EXPECT_EQ(Int32At(bytes, 4), 40);
  EXPECT_EQ(Int32At(bytes, 48), 44);
  EXPECT_EQ(Int32At(bytes, 96), 40);
  EXPECT_EQ(Int32At(bytes, 140), 48);
  EXPECT_EQ(Int32At(bytes, 192), 2);  // entry count
  // C's entry: path 1, 2, 4; placement A * C, a translation by (10, 5, 0).
  EXPECT_EQ(Int32At(bytes, 196), 3);
  EXPECT_EQ(Int32At(bytes, 200), 1);
  EXPECT_EQ(Int32At(bytes, 204), 2);
  EXPECT_EQ(Int32At(bytes, 208), 4);
  EXPECT_EQ(bytes.substr(212, 4), "PART");
  EXPECT_EQ(Int32At(bytes, 216), 12);
  EXPECT_EQ(bytes.substr(220, 12), "Bracket.part");
  EXPECT_EQ(DoubleAt(bytes, 232 + 8 * 0), 1.0);
  EXPECT_EQ(DoubleAt(bytes, 232 + 8 * 9), 10.0);
  EXPECT_EQ(DoubleAt(bytes, 232 + 8 * 10), 5.0);
  // B's entry: path 3, 4; its own placement, a quarter turn and a lift by 20.
  EXPECT_EQ(Int32At(bytes, 328), 2);
  EXPECT_EQ(Int32At(bytes, 332), 3);
  EXPECT_EQ(Int32At(bytes, 336), 4);
  EXPECT_EQ(bytes.substr(340, 4), "PART");
  EXPECT_EQ(Int32At(bytes, 344), 8);
  EXPECT_EQ(bytes.substr(348, 8), "Bolt.prt");
  EXPECT_EQ(DoubleAt(bytes, 356 + 8 * 1), 1.0);
  EXPECT_EQ(DoubleAt(bytes, 356 + 8 * 3), -1.0);
  EXPECT_EQ(DoubleAt(bytes, 356 + 8 * 11), 20.0);
  // Active object: B (node 3), no child nodes.
  EXPECT_EQ(Int32At(bytes, 452), 3);
  EXPECT_EQ(Int32At(bytes, 456), 0);

  reader::DecodedExport decoded = Decode(bytes);
  ASSERT_EQ(decoded.nodes.size(), 4u);
  ASSERT_TRUE(decoded.nodes[0].record.has_value());
  const reader::NodeRecord& c = *decoded.nodes[0].record;
  EXPECT_EQ(std::string(c.identifier.begin(), c.identifier.end()), "part-C");
  EXPECT_EQ(c.time_stamp, 3u);  // "_Component" 1 + "_Position" 2
  EXPECT_EQ(c.storage_name, "Example.ZOTProduct");
}

TEST_F(ZotprsTest, SecondExportInOneProcessContinuesTheNumbers) {
  const std::string bytes = ExportRaw(WorkedExample(), "2");
  ASSERT_EQ(bytes.size(), 648u);
  EXPECT_EQ(Int32At(bytes, 0), 8);
  EXPECT_EQ(Int32At(bytes, 380), 2);
  reader::DecodedExport decoded = Decode(bytes);
  ASSERT_EQ(decoded.entries.size(), 2u);
  EXPECT_EQ(decoded.entries[0].node_numbers, (std::vector<std::int32_t>{5, 6, 8}));
  EXPECT_EQ(decoded.entries[1].node_numbers, (std::vector<std::int32_t>{7, 8}));
  ASSERT_TRUE(decoded.active.has_value());
  EXPECT_EQ(decoded.active->active_number, 7);
  EXPECT_TRUE(decoded.active->children.empty());
}

// Each switched-off answer of the incomplete-host example shows in the bytes.
TEST_F(ZotprsTest, IncompleteHostExampleReproducesTheMissingAnswers) {
  reader::DecodedExport decoded =
      Decode(ExportRaw((SourceDir() / "docs/examples/incomplete-host.json").string()));
  ASSERT_EQ(decoded.nodes.size(), 4u);  // Frame, Plate, Clamp, Rig: no Drawing, no Ghost
  EXPECT_FALSE(decoded.nodes[0].record.has_value());  // Frame: no persistent object
  ASSERT_TRUE(decoded.nodes[1].record.has_value());
  EXPECT_EQ(decoded.nodes[1].record->storage_name, "Rig.ZOTProduct");  // the parent's
  EXPECT_FALSE(decoded.nodes[2].record.has_value());                   // Clamp: no owning document
  ASSERT_EQ(decoded.entries.size(), 3u);
  EXPECT_EQ(decoded.entries[0].tag, "PART");
  EXPECT_EQ(decoded.entries[1].tag, "DBMS");
  EXPECT_EQ(decoded.entries[1].identifier, "");  // the document lacks the identifier
  EXPECT_EQ(decoded.entries[2].tag, "FILE");
  ASSERT_TRUE(decoded.active.has_value());
  EXPECT_EQ(decoded.active->active_number, 4);  // no editor: the root
  EXPECT_EQ(decoded.active->children.size(), 3u);
}

TEST_F(ZotprsTest, EveryDocumentedExampleExportsAndValidates) {
  std::vector<std::string> assemblies{"", (SourceDir() / "tools/sample-assembly.json").string()};
  for (const auto& file : fs::directory_iterator(SourceDir() / "docs/examples")) {
    if (file.path().extension() == ".json") assemblies.push_back(file.path().string());
  }
  for (const std::string& assembly : assemblies) {
    SCOPED_TRACE(assembly.empty() ? "embedded sample" : assembly);
    const fs::path out = dir_ / "out.bin";
    std::vector<std::string> args{"export"};
    if (!assembly.empty()) args.push_back(assembly);
    args.insert(args.end(), {"--format", "raw", "--output", out.string()});
    Outcome exported = Tool(args);
    ASSERT_EQ(exported.status, kExitOk) << exported.err;
    Outcome validated = Tool({"validate", out.string()});
    EXPECT_EQ(validated.status, kExitOk) << validated.err;
    EXPECT_THAT(validated.out, HasSubstr("valid export sequence"));
  }
}

TEST_F(ZotprsTest, EmbeddedSampleIsTheDocumentedFile) {
  EXPECT_EQ(ExportRaw(""), ExportRaw((SourceDir() / "tools/sample-assembly.json").string()));
}

TEST_F(ZotprsTest, TextViewShowsTheNamedTreeEntriesAndActiveObject) {
  Outcome run = Tool({"export", WorkedExample()});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_THAT(run.out, HasSubstr("export sequence: 460 bytes, 4 nodes in the table, 2 entries"));
  EXPECT_THAT(run.out, HasSubstr("  4 R\n"
                                 "  |-- 2 A\n"
                                 "  |   `-- 1 C  [PART]\n"
                                 "  `-- 3 B  [PART]  <- active\n"));
  EXPECT_THAT(run.out, HasSubstr("PART  \"Bracket.part\"  path 1 C > 2 A > 4 R\n"));
  // B's placement as a matrix: linear part rows, then the translation column.
  EXPECT_THAT(run.out, HasSubstr("         0        -1         0  |         0\n"
                                 "                 1         0         0  |         0\n"
                                 "                 0         0         1  |        20\n"));
  EXPECT_THAT(run.out, HasSubstr("active object: node 3 B, 0 child nodes"));
  // H and D are hidden: no node, no name.
  EXPECT_THAT(run.out, Not(HasSubstr(" H")));
}

TEST_F(ZotprsTest, DecodeLabelsNodesByTheirIdentifiers) {
  const fs::path file = dir_ / "worked.bin";
  WriteFile(file, ExportRaw(WorkedExample()));
  Outcome run = InProcess({"decode", file.string()});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_THAT(run.out, HasSubstr("|   `-- 1 \"part-C\"  [PART]\n"));

  Outcome json = InProcess({"decode", "-", "--format", "json"}, ReadFile(file));
  ASSERT_EQ(json.status, kExitOk) << json.err;
  nlohmann::json decoded = nlohmann::json::parse(json.out);
  EXPECT_EQ(decoded["size"], 460);
  EXPECT_EQ(decoded["node_count"], 4);
  EXPECT_EQ(decoded["entries"][0]["node_numbers"], nlohmann::json({1, 2, 4}));
  EXPECT_EQ(decoded["entries"][1]["offset"], 328);
  EXPECT_EQ(decoded["active"]["active_number"], 3);
  EXPECT_EQ(decoded["nodes"][3]["record"]["identifier"], "product-R-0001");
}

TEST_F(ZotprsTest, JsonAndDotViewsOfTheExport) {
  Outcome json = Tool({"export", WorkedExample(), "--format", "json"});
  ASSERT_EQ(json.status, kExitOk) << json.err;
  nlohmann::json decoded = nlohmann::json::parse(json.out);
  EXPECT_EQ(decoded["nodes"][0]["name"], "C");
  EXPECT_EQ(decoded["root"], 4);

  Outcome dot = Tool({"export", WorkedExample(), "--format", "dot"});
  ASSERT_EQ(dot.status, kExitOk) << dot.err;
  EXPECT_THAT(dot.out, HasSubstr("digraph export {"));
  EXPECT_THAT(dot.out, HasSubstr("n4 -> n2;"));
  EXPECT_THAT(dot.out, HasSubstr("n2 -> n1;"));
  EXPECT_THAT(dot.out, HasSubstr("n3 [label=\"3 B\", style=filled"));
  EXPECT_THAT(dot.out, HasSubstr("n1 -> e1 [style=dashed];"));
}

struct FailingExport {
  const char* what;
  std::vector<std::string> args;  // after "export"; the output file is appended
  const char* assembly;           // written to a file that replaces "{file}" in args
  int status;
  const char* message;  // a part of standard error
};

TEST_F(ZotprsTest, FailuresLeaveTheOutputFileUntouched) {
  const std::vector<FailingExport> cases = {
      {"unknown key",
       {"{file}"},
       R"({"root": {"name": "R", "colour": "red"}})",
       kExitUsage,
       "at /root/colour: unknown key \"colour\""},
      {"syntax error",
       {"{file}"},
       "{\n  \"root\": {\n    \"name\": ,\n",
       kExitUsage,
       ":3:13: not valid JSON"},
      {"bad placement",
       {"{file}"},
       R"({"root": {"name": "R", "placement": [1, 2, 3]}})",
       kExitUsage,
       "at /root/placement: expected an array of 12 numbers"},
      {"active path names nothing",
       {"{file}"},
       R"({"root": {"name": "R"}, "active": ["R", "X"]})",
       kExitUsage,
       "at /active/1"},
      {"no such file", {"/nonexistent/assembly.json"}, nullptr, kExitUsage, "cannot open"},
      {"export returns null",
       {"{file}"},
       R"({"root": {"name": "R", "children": [{"name": "A"}]}})",
       kExitFailed,
       "the export returned no sequence"},
      {"unknown format", {"--format", "xml"}, nullptr, kExitUsage, "--format expects"},
      {"zero times", {"--times", "0"}, nullptr, kExitUsage, "--times expects"},
      {"times not a number", {"--times", "2x"}, nullptr, kExitUsage, "--times expects"},
      {"two assembly files", {"a.json", "b.json"}, nullptr, kExitUsage, "more than one"},
  };
  for (const FailingExport& row : cases) {
    SCOPED_TRACE(row.what);
    const fs::path output = dir_ / "out.txt";
    WriteFile(output, "old content");
    std::vector<std::string> args{"export"};
    for (const std::string& arg : row.args) {
      if (arg == "{file}") {
        WriteFile(dir_ / "assembly.json", row.assembly);
        args.push_back((dir_ / "assembly.json").string());
      } else {
        args.push_back(arg);
      }
    }
    args.insert(args.end(), {"--output", output.string()});
    Outcome run = Tool(args);
    EXPECT_EQ(run.status, row.status);
    EXPECT_THAT(run.err, HasSubstr(row.message));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(output), "old content");
    for (const auto& file : fs::directory_iterator(dir_)) {
      const std::string name = file.path().filename().string();
      EXPECT_TRUE(name == "out.txt" || name == "assembly.json") << "left behind: " << name;
    }
  }
}

TEST_F(ZotprsTest, OutputIntoAMissingDirectoryFailsWithoutCreatingAnything) {
  Outcome run = InProcess({"export", "--output", (dir_ / "missing" / "out.txt").string()});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_THAT(run.err, HasSubstr("cannot create a temporary file"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(ZotprsTest, RawIsRefusedOnATerminalUnlessAnOutputFileIsGiven) {
  Outcome refused = InProcess({"export", "--format", "raw"}, "", /*terminal=*/true);
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("refusing to write raw bytes to a terminal"));
}

TEST_F(ZotprsTest, EverySubcommandHasHelp) {
  for (const char* command : {"export", "decode", "validate"}) {
    SCOPED_TRACE(command);
    Outcome run = InProcess({command, "--help"});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_THAT(run.out, HasSubstr(std::string("usage: zotprs ") + command));
    EXPECT_THAT(run.out, HasSubstr("Exit status"));
  }
  EXPECT_EQ(InProcess({"--help"}).status, kExitOk);
  Outcome unknown = InProcess({"frobnicate"});
  EXPECT_EQ(unknown.status, kExitUsage);
  EXPECT_THAT(unknown.err, HasSubstr("unknown command \"frobnicate\""));
  EXPECT_EQ(InProcess({}).status, kExitUsage);
  EXPECT_EQ(InProcess({"decode", "--times", "2"}).status, kExitUsage);
  EXPECT_EQ(InProcess({"export", "-x"}).status, kExitUsage);
}

struct DamagedSequence {
  const char* what;
  std::size_t cut;      // keep this many bytes (npos: all)
  std::size_t patchAt;  // write patch here (npos: none)
  std::string patch;
  int decodeStatus;     // of `zotprs decode`
  int validateStatus;   // of `zotprs validate`
  const char* message;  // a part of validate's standard error
};

// Damage to the worked example's 460 bytes, through decode and validate.
TEST_F(ZotprsTest, DecodeAndValidateRejectTruncationAndCorruptionAtTheirOffset) {
  const std::string good = ExportRaw(WorkedExample());
  ASSERT_EQ(good.size(), 460u);
  constexpr std::size_t kAll = std::string::npos;
  auto le = [](std::int32_t v) {
    std::string s(4, '\0');
    format::EncodeInt32(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
  };
  const std::vector<DamagedSequence> cases = {
      {"empty input", 0, kAll, "", kExitFailed, kExitFailed, "at byte 0:"},
      {"node count cut", 3, kAll, "", kExitFailed, kExitFailed, "at byte 0:"},
      {"node record cut", 30, kAll, "", kExitFailed, kExitFailed, "at byte 8:"},
      {"entry count missing", 192, kAll, "", kExitFailed, kExitFailed, "at byte 192:"},
      {"entry cut in its placement", 300, kAll, "", kExitFailed, kExitFailed, "at byte 296:"},
      {"huge node count", kAll, 0, le(0x7fffffff), kExitFailed, kExitFailed, "at byte "},
      {"negative entry count", kAll, 192, le(-1), kExitFailed, kExitFailed, "at byte 192:"},
      {"unknown tag", kAll, 212, "PAR?", kExitOk, kExitFailed, "at byte 212:"},
      {"node number beyond the table", kAll, 200, le(9), kExitOk, kExitFailed, "at byte 200:"},
      {"entry not ending at the root", kAll, 336, le(3), kExitOk, kExitFailed, "at byte 336:"},
      {"active number beyond the table", kAll, 452, le(5), kExitOk, kExitFailed, "at byte 452:"},
      {"byte after the trailer", kAll, 460, std::string(1, '\0'), kExitOk, kExitFailed, "at byte "},
  };
  for (const DamagedSequence& row : cases) {
    SCOPED_TRACE(row.what);
    std::string bytes = good.substr(0, row.cut);
    if (row.patchAt != kAll) {
      if (bytes.size() < row.patchAt + row.patch.size())
        bytes.resize(row.patchAt + row.patch.size());
      bytes.replace(row.patchAt, row.patch.size(), row.patch);
    }
    Outcome decoded = InProcess({"decode"}, bytes);
    EXPECT_EQ(decoded.status, row.decodeStatus) << decoded.err;
    Outcome validated = InProcess({"validate", "-"}, bytes);
    EXPECT_EQ(validated.status, row.validateStatus);
    EXPECT_THAT(validated.err, HasSubstr(row.message));
    EXPECT_THAT(validated.err, HasSubstr("<stdin>"));
  }
}

}  // namespace
}  // namespace zot::tool
