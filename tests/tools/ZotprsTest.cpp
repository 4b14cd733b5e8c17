// The zotprs command: what each command writes for the documented examples, its
// command line, and how it fails.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Coding.h"
#include "ExportDecoder.h"
#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using testing::Decode;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::Outcome;
using testing::ReadFile;
using testing::SourceDir;
using ::testing::StartsWith;
using testing::WriteFile;
using ZotprsTest = testing::ZotprsTest;
namespace fs = std::filesystem;

// Reads the four-byte number at `offset` of an export. Past the end it records a failure and gives
// 0, so the calling test goes on to its other checks instead of reading outside the string.
std::int32_t Int32At(const std::string& bytes, std::size_t offset) {
  // EXPECT, not ASSERT: gtest's ASSERT macros leave the function with a plain `return`, which does
  // not compile in a function that returns a value. Since EXPECT carries on, the next line has to
  // test the bound again.
  EXPECT_LE(offset + 4, bytes.size());
  if (offset + 4 > bytes.size()) return 0;
  return format::DecodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Reads the eight-byte floating-point number at `offset`. There is no bounds check here: the
// caller must know that `offset + 8` is within `bytes`, as the worked-example test does by
// asserting the size of 460 first.
double DoubleAt(const std::string& bytes, std::size_t offset) {
  return format::DecodeDouble(reinterpret_cast<const unsigned char*>(bytes.data()) + offset);
}

// Walks the sequence by fixed offsets, so one field of another size shifts the checks after it.
// ExportRaw runs the tool in a fresh process, which makes the node numbers start at 1.
TEST_F(ZotprsTest, WorkedExampleExportsToTheDocumentedBytes) {
  const std::string bytes = ExportRaw(WorkedExample());
  // ASSERT, because the offsets below, and the unchecked DoubleAt above all, rely on this size.
  ASSERT_EQ(bytes.size(), 460u);
  EXPECT_EQ(Int32At(bytes, 0), 4);  // node count
  // Item lengths: the node records of C, A, B and R.
  EXPECT_EQ(Int32At(bytes, 4), 40);
  // A node item is a four-byte length followed by that many bytes, so the next length is at 4 + 4
  // + 40 = 48, then 48 + 4 + 44 = 96, then 96 + 4 + 40 = 140. The last item ends at 140 + 4 + 48 =
  // 192, where the entry count begins.
  EXPECT_EQ(Int32At(bytes, 48), 44);
  EXPECT_EQ(Int32At(bytes, 96), 40);
  EXPECT_EQ(Int32At(bytes, 140), 48);
  EXPECT_EQ(Int32At(bytes, 192), 2);  // entry count
  // C's entry: path 1, 2, 4; placement A * C, a translation by (10, 5, 0).
  EXPECT_EQ(Int32At(bytes, 196), 3);
  // The path runs from the part up to the root: 1 is C, 2 is A, 4 is R. Nodes are numbered
  // children first, which is why the root has the highest number.
  EXPECT_EQ(Int32At(bytes, 200), 1);
  EXPECT_EQ(Int32At(bytes, 204), 2);
  EXPECT_EQ(Int32At(bytes, 208), 4);
  EXPECT_EQ(bytes.substr(212, 4), "PART");
  // The identifier's length precedes its characters, which have no terminator: 12 characters from
  // 220 put the placement at 232.
  EXPECT_EQ(Int32At(bytes, 216), 12);
  EXPECT_EQ(bytes.substr(220, 12), "Bracket.part");
  EXPECT_EQ(DoubleAt(bytes, 232 + 8 * 0), 1.0);
  // The placement is twelve doubles with the translation in the last three, 9 to 11. x is at 232 +
  // 72 = 304 and y at 312; the 96 bytes end at 328, where B's entry begins.
  EXPECT_EQ(DoubleAt(bytes, 232 + 8 * 9), 10.0);
  EXPECT_EQ(DoubleAt(bytes, 232 + 8 * 10), 5.0);
  // B's entry: path 3, 4; its own placement, a quarter turn and a lift by 20.
  EXPECT_EQ(Int32At(bytes, 328), 2);
  // B hangs directly below the root, so its path has two numbers where C's has three.
  EXPECT_EQ(Int32At(bytes, 332), 3);
  EXPECT_EQ(Int32At(bytes, 336), 4);
  EXPECT_EQ(bytes.substr(340, 4), "PART");
  EXPECT_EQ(Int32At(bytes, 344), 8);
  EXPECT_EQ(bytes.substr(348, 8), "Bolt.prt");
  // The linear part is stored column by column: doubles 0 to 2 are the first column (0, 1, 0) and
  // 3 to 5 the second (-1, 0, 0). Read row by row, the same numbers would turn the other way.
  EXPECT_EQ(DoubleAt(bytes, 356 + 8 * 1), 1.0);
  EXPECT_EQ(DoubleAt(bytes, 356 + 8 * 3), -1.0);
  EXPECT_EQ(DoubleAt(bytes, 356 + 8 * 11), 20.0);
  // Active object: B (node 3), no child nodes.
  EXPECT_EQ(Int32At(bytes, 452), 3);
  // The child count is the last field: 456 + 4 = 460, the whole size.
  EXPECT_EQ(Int32At(bytes, 456), 0);

  // The same bytes once more through the decoder, which checks that it agrees with the offsets
  // above. `nodes` is indexed from 0 while node numbers start at 1, so nodes[0] is node 1, C.
  reader::DecodedExport decoded = Decode(bytes);
  ASSERT_EQ(decoded.nodes.size(), 4u);
  // Must be an ASSERT: the next line dereferences the optional, which is undefined behaviour when
  // it is empty.
  ASSERT_TRUE(decoded.nodes[0].record.has_value());
  const reader::NodeRecord& c = *decoded.nodes[0].record;
  EXPECT_EQ(std::string(c.identifier.begin(), c.identifier.end()), "part-C");
  EXPECT_EQ(c.time_stamp, 3u);  // "_Component" 1 + "_Position" 2
  EXPECT_EQ(c.storage_name, "Example.ZOTProduct");
}

// With --times 2 one process exports twice, and the result is the last export. Its node table
// still holds the first export's nodes, while its entries and active object refer to the new
// numbers 5 to 8.
TEST_F(ZotprsTest, SecondExportInOneProcessContinuesTheNumbers) {
  const std::string bytes = ExportRaw(WorkedExample(), "2");
  // The table's items take 192 - 4 = 188 bytes per export, so the second sequence is 460 + 188 =
  // 648 bytes long.
  ASSERT_EQ(bytes.size(), 648u);
  EXPECT_EQ(Int32At(bytes, 0), 8);
  // The entry count follows two sets of items: 4 + 2 * 188 = 380.
  EXPECT_EQ(Int32At(bytes, 380), 2);
  reader::DecodedExport decoded = Decode(bytes);
  ASSERT_EQ(decoded.entries.size(), 2u);
  // The paths 1, 2, 4 and 3, 4 of the first export, with each number raised by the four nodes
  // already in the table.
  EXPECT_EQ(decoded.entries[0].node_numbers, (std::vector<std::int32_t>{5, 6, 8}));
  EXPECT_EQ(decoded.entries[1].node_numbers, (std::vector<std::int32_t>{7, 8}));
  ASSERT_TRUE(decoded.active.has_value());
  EXPECT_EQ(decoded.active->active_number, 7);
  EXPECT_TRUE(decoded.active->children.empty());
}

// Each switched-off answer of the incomplete-host example shows in the bytes.
TEST_F(ZotprsTest, IncompleteHostExampleReproducesTheMissingAnswers) {
  // Node and entry positions are asserted before they are indexed. A node without a record still
  // takes its place in the table, so the numbering does not close up around it.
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
  // The root is active here, so its three child nodes, Frame, Plate and Clamp, are listed; Rig is
  // the fourth node, the root itself.
  EXPECT_EQ(decoded.active->children.size(), 3u);
}

// Runs export and then validate as separate processes on the same raw file, so nothing but the
// bytes passes between them. New .json files in docs/examples are picked up without a change here.
TEST_F(ZotprsTest, EveryDocumentedExampleExportsAndValidates) {
  // The empty string stands for the embedded sample: the loop below then gives export no file
  // argument.
  std::vector<std::string> assemblies{"",
                                      (SourceDir() / "files/sample/sample-assembly.json").string()};
  for (const auto& file : fs::directory_iterator(SourceDir() / "docs/examples")) {
    if (file.path().extension() == ".json") assemblies.push_back(file.path().string());
  }
  for (const std::string& assembly : assemblies) {
    SCOPED_TRACE(assembly.empty() ? "embedded sample" : assembly);
    // The same path serves for all rounds; the ASSERT on the export's status keeps validate from
    // reading the result of an earlier round.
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

// Equal bytes are a fair test because ExportRaw starts a process for each side. Two exports in one
// process would differ in their node numbers even for the same assembly.
TEST_F(ZotprsTest, EmbeddedSampleIsTheDocumentedFile) {
  EXPECT_EQ(ExportRaw(""), ExportRaw((SourceDir() / "files/sample/sample-assembly.json").string()));
}

// Uses Tool rather than InProcess since the expected text contains node numbers, which are 1 to 4
// only in a process that has exported nothing before.
TEST_F(ZotprsTest, TextViewShowsTheNamedTreeEntriesAndActiveObject) {
  Outcome run = Tool({"export", WorkedExample()});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_THAT(run.out, HasSubstr("export sequence: 460 bytes, 4 nodes in the table, 2 entries"));
  EXPECT_THAT(run.out, HasSubstr("  4 R\n"
                                 "  |-- 2 A\n"
                                 "  |   `-- 1 C  [PART]\n"
                                 "  `-- 3 B  [PART]  <- active\n"));
  // Paths read from the part to the root, the order in which the bytes hold them, whereas the tree
  // above is drawn from the root down.
  EXPECT_THAT(run.out, HasSubstr("PART  \"Bracket.part\"  path 1 C > 2 A > 4 R\n"));
  // B's placement as a matrix: linear part rows, then the translation column.
  EXPECT_THAT(run.out, HasSubstr("         0        -1         0  |         0\n"
                                 "                 1         0         0  |         0\n"
                                 "                 0         0         1  |        20\n"));
  EXPECT_THAT(run.out, HasSubstr("active object: node 3 B, 0 child nodes"));
  // H and D are hidden: no node, no name.
  EXPECT_THAT(run.out, Not(HasSubstr(" H")));
}

// --active takes a path as a shell completes it, with a '/' at its end; two are one
// name too many.
TEST_F(ZotprsTest, ActivePathMayEndInOneSlash) {
  // The last slash is dropped, leaving the path R, A. The expected number 2 also relies on this
  // being the first export in the process: in-process runs share the numbering, and an earlier one
  // would raise it.
  Outcome slash = InProcess({"export", WorkedExample(), "--active", "R/A/"});
  ASSERT_EQ(slash.status, kExitOk) << slash.err;
  EXPECT_THAT(slash.out, HasSubstr("active object: node 2 A, 1 child node"));
  // After one slash is dropped, "R/A/" still splits into R, A and an empty name, and the message
  // quotes that empty name.
  Outcome two = InProcess({"export", WorkedExample(), "--active", "R/A//"});
  EXPECT_EQ(two.status, kExitUsage);
  EXPECT_THAT(two.err, HasSubstr("--active: the active path names \"\""));
}

// The active object sequence's size is known from the assembly before the export:
// above --max-active-numbers the export is refused, naming the size and the ways out.
TEST_F(ZotprsTest, ActiveSequenceAboveTheLimitIsRefusedBeforeTheExport) {
  // Bearing.1 and Bearing.2 share one reference placed four times; the shaft is
  // placed twice: the sample's active InputShaft holds 2 + 4 + 4 numbers.
  Outcome refused = InProcess({"export", "--max-active-numbers", "9"});
  // Empty standard output shows that the refusal comes before anything is written. The size in the
  // message is 10 numbers of four bytes, 40 bytes.
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("<sample>: the active object sequence would hold 10 "
                                     "related-instance numbers (40 bytes), more than the "
                                     "limit of 9"));
  EXPECT_THAT(refused.err, HasSubstr("--active PATH"));
  EXPECT_THAT(refused.err, HasSubstr("--max-active-numbers N"));
  // The limit is inclusive: 10 numbers fit a limit of 10, while 9 is refused.
  Outcome fits = InProcess({"export", "--max-active-numbers", "10"});
  EXPECT_EQ(fits.status, kExitOk) << fits.err;
}

// A raw sequence carries no instance names, so decode labels node 1 with its record's identifier,
// "part-C", where the export's own text view shows "C".
TEST_F(ZotprsTest, DecodeLabelsNodesByTheirIdentifiers) {
  const fs::path file = dir_ / "worked.bin";
  WriteFile(file, ExportRaw(WorkedExample()));
  Outcome run = InProcess({"decode", file.string()});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_THAT(run.out, HasSubstr("|   `-- 1 \"part-C\"  [PART]\n"));

  // The same bytes again, this time through '-' and standard input, so both ways of giving input
  // are covered.
  Outcome json = InProcess({"decode", "-", "--format", "json"}, ReadFile(file));
  ASSERT_EQ(json.status, kExitOk) << json.err;
  nlohmann::json decoded = nlohmann::json::parse(json.out);
  EXPECT_EQ(decoded["size"], 460);
  EXPECT_EQ(decoded["node_count"], 4);
  EXPECT_EQ(decoded["entries"][0]["node_numbers"], nlohmann::json({1, 2, 4}));
  // An entry's offset is counted from the start of the sequence: 196 plus 16 bytes of path, 4 of
  // tag, 4 + 12 of identifier and 96 of placement gives 328.
  EXPECT_EQ(decoded["entries"][1]["offset"], 328);
  EXPECT_EQ(decoded["active"]["active_number"], 3);
  EXPECT_EQ(decoded["nodes"][3]["record"]["identifier"], "product-R-0001");
}

// Both views come from Tool because the JSON root and the DOT names contain node numbers. In DOT a
// node is "n" plus its number and an entry "e" plus its position from 1.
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
  // The dashed edge ties a part's node to its entry; the solid edges above run from parent to
  // child.
  EXPECT_THAT(dot.out, HasSubstr("n1 -> e1 [style=dashed];"));
}

// One failing run of export. A row whose `args` contain "{file}" must set `assembly`, because it
// is turned into a std::string for writing and that must not be done with a null pointer; the
// other rows leave it null.
struct FailingExport {
  const char* what;
  std::vector<std::string> args;  // after "export"; the output file is appended
  const char* assembly;           // written to a file that replaces "{file}" in args
  int status;
  const char* message;  // a part of standard error
};

// Covers failures of the command line, of reading the assembly and of the export itself. In each
// case the old output must survive and no temporary file may stay beside it.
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
      {"no such file",
       {"/nonexistent/assembly.json"},
       nullptr,
       kExitUsage,
       "zotprs export: /nonexistent/assembly.json: No such file or directory"},
      {"export returns null",
       {"{file}"},
       R"({"root": {"name": "R", "children": [{"name": "A"}]}})",
       kExitFailed,
       "the export returned no sequence"},
      {"unknown format", {"--format", "xml"}, nullptr, kExitUsage, "--format: xml not in"},
      {"zero times", {"--times", "0"}, nullptr, kExitUsage, "--times: Value 0 not in range"},
      {"times not a number", {"--times", "2x"}, nullptr, kExitUsage, "--times: expected a whole"},
      {"two assembly files",
       {"a.json", "b.json"},
       nullptr,
       kExitUsage,
       "unexpected argument \"b.json\""},
  };
  for (const FailingExport& row : cases) {
    // Names the row in failure messages; without it a failed check in this loop would not tell
    // which case it belongs to.
    SCOPED_TRACE(row.what);
    const fs::path output = dir_ / "out.txt";
    // Written anew for each row, so a row that damages the file cannot affect the check of the
    // next one.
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
    // Appended last, after whatever options or files the row gives, so that rows need not know the
    // scratch directory.
    args.insert(args.end(), {"--output", output.string()});
    Outcome run = Tool(args);
    EXPECT_EQ(run.status, row.status);
    EXPECT_THAT(run.err, HasSubstr(row.message));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(output), "old content");
    // The scan works because Shell has already removed its "stdout" and "stderr" captures from
    // this directory. assembly.json is allowed in all rows since it stays there from earlier ones.
    for (const auto& file : fs::directory_iterator(dir_)) {
      const std::string name = file.path().filename().string();
      EXPECT_TRUE(name == "out.txt" || name == "assembly.json") << "left behind: " << name;
    }
  }
}

// The output is first written to a temporary file, so a missing directory shows up when that file
// is created. The directory must still be missing afterwards: export does not make parents.
TEST_F(ZotprsTest, OutputIntoAMissingDirectoryFailsWithoutCreatingAnything) {
  Outcome run = InProcess({"export", "--output", (dir_ / "missing" / "out.txt").string()});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_THAT(run.err, HasSubstr("cannot create a temporary file"));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

// A run that ends the process leaves what it made to the system instead of freeing it:
// what it writes is the same (decode: the export's numbers continue from run to run).
TEST_F(ZotprsTest, RunThatEndsTheProcessWritesTheSameOutput) {
  // Only raw bytes from one export are compared below, through decode, so the process-wide node
  // numbers cannot cause a difference.
  const fs::path raw = dir_ / "sample.bin";
  const Outcome exported = InProcess({"export", "--output", raw.string(), "--format", "raw"}, "",
                                     false, false, /*endsProcess=*/true);
  ASSERT_EQ(exported.status, kExitOk) << exported.err;
  // This process lives on after a run told that it ends it, so the file must already be complete
  // when RunZotprs returns; nothing at exit may be needed to finish it.
  EXPECT_EQ(InProcess({"validate", raw.string()}).status, kExitOk);
  const fs::path out = dir_ / "out";
  for (const char* format : {"text", "json", "gltf", "glb"}) {
    SCOPED_TRACE(format);
    std::string written[2];
    for (const bool endsProcess : {false, true}) {
      const Outcome run =
          InProcess({"decode", raw.string(), "--format", format, "--output", out.string()}, "",
                    false, false, endsProcess);
      ASSERT_EQ(run.status, kExitOk) << run.err;
      // The flag is the index: false fills written[0] and true fills written[1].
      written[endsProcess] = ReadFile(out);
    }
    // ReadFile gives an empty string for a file it cannot open, so two missing outputs would
    // compare equal without this check.
    EXPECT_FALSE(written[0].empty());
    EXPECT_EQ(written[0], written[1]);
  }
}

TEST_F(ZotprsTest, RawIsRefusedOnATerminalUnlessAnOutputFileIsGiven) {
  // The streams are string streams, so the terminal is simulated by the outIsTerminal flag.
  // Standard output must stay empty: the refusal comes before the first raw byte.
  Outcome refused = InProcess({"export", "--format", "raw"}, "", /*terminal=*/true);
  EXPECT_EQ(refused.status, kExitUsage);
  EXPECT_EQ(refused.out, "");
  EXPECT_THAT(refused.err, HasSubstr("refusing to write raw bytes to a terminal"));
}

// Help is a success and goes to standard output, with nothing on standard error. Running with no
// arguments at all prints help too, but as a failure, with the streams the other way round.
TEST_F(ZotprsTest, EverySubcommandHasHelpAndTheToolAVersion) {
  for (const char* command : {"export", "decode", "validate", "info"}) {
    SCOPED_TRACE(command);
    Outcome run = InProcess({command, "--help"});
    EXPECT_EQ(run.status, kExitOk);
    EXPECT_THAT(run.out, HasSubstr(std::string("usage: zotprs ") + command));
    EXPECT_THAT(run.out, HasSubstr("--format FORMAT"));
    EXPECT_THAT(run.out, HasSubstr("Exit status"));
    EXPECT_EQ(run.err, "");
  }
  Outcome help = InProcess({"--help"});
  EXPECT_EQ(help.status, kExitOk);
  EXPECT_THAT(help.out, HasSubstr("validate"));
  EXPECT_THAT(help.out, HasSubstr("info"));
  // What --output does to a file's other names and its owner, and to an interrupt.
  for (const char* command : {"export", "decode"}) {
    SCOPED_TRACE(command);
    const std::string text = InProcess({command, "--help"}).out;
    // The line break inside the expected text pins the wrapping of the help as well as its words,
    // so rewrapping that paragraph means changing this string.
    EXPECT_THAT(text, HasSubstr("other hard links to it keep the\nold content"));
    EXPECT_THAT(text, HasSubstr("exits 128 + the\nsignal"));
  }
  // validate writes no file: its help names no signal status.
  EXPECT_THAT(InProcess({"validate", "--help"}).out, Not(HasSubstr("128 + N")));
  Outcome version = InProcess({"--version"});
  EXPECT_EQ(version.status, kExitOk);
  // Compared as a whole, so the version line may carry nothing besides the name, the version and a
  // newline.
  EXPECT_EQ(version.out, std::string("zotprs ") + ZOT_PROJECT_VERSION + "\n");
  // Without a command: the help, on standard error, as a usage error.
  Outcome bare = InProcess({});
  EXPECT_EQ(bare.status, kExitUsage);
  EXPECT_EQ(bare.out, "");
  EXPECT_THAT(bare.err, HasSubstr("usage: zotprs"));
}

// zotprs help [COMMAND] prints what --help prints; -V what --version prints.
TEST_F(ZotprsTest, HelpAndDashVAreTheLongOptions) {
  // `asked` and `same` are two spellings of one request; the test compares their output with each
  // other, so a change to the help text needs no change here.
  struct Case {
    std::vector<std::string> asked;
    std::vector<std::string> same;
  };
  const Case cases[] = {
      {{"help"}, {"--help"}},
      {{"help", "export"}, {"export", "--help"}},
      {{"help", "info"}, {"info", "--help"}},
      {{"-V"}, {"--version"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked.back());
    Outcome asked = InProcess(c.asked);
    EXPECT_EQ(asked.status, kExitOk);
    EXPECT_EQ(asked.out, InProcess(c.same).out);
    EXPECT_EQ(asked.err, "");
  }
  // help takes one known command at most: the first list names an unknown one, the second has an
  // argument too many. The vector type is spelled out because a range-for cannot deduce it from
  // nested braces.
  for (const std::vector<std::string>& refused : {std::vector<std::string>{"help", "nothing"},
                                                  std::vector<std::string>{"help", "info", "x"}}) {
    SCOPED_TRACE(refused.back());
    Outcome run = InProcess(refused);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr("zotprs: help"));
  }
}

// `message` is compared as a prefix of standard error. A row that ends in "\n" therefore fixes the
// whole first line, and one that stops earlier leaves the rest open, for instance where the
// wording comes from the option library.
struct UsageCase {
  const char* what;
  std::vector<std::string> args;
  const char* message;  // the first line of standard error
};

// Every usage error exits 2, names the command and points at its help, whatever
// part of the command line is wrong.
TEST_F(ZotprsTest, UsageErrorsNameTheCommandAndWhatIsWrong) {
  // Boundary values are chosen to sit just outside: --times allows 1 to 1000, so 1001 is the first
  // number past it, and 18446744073709551616 is 2^64, one more than an unsigned 64-bit count can
  // hold. The twenty-digit --times must still be reported as out of range, not wrapped round. The
  // escape byte in the unknown command must come back as the visible text \x1b, so that the
  // message cannot change the terminal's colours.
  const std::vector<UsageCase> cases = {
      {"unknown command, with the commands",
       {"frobnicate"},
       "zotprs: unknown command \"frobnicate\"; the commands are export, decode, validate and "
       "info\n"},
      {"unknown option before a command, with the commands",
       {"--bogus"},
       "zotprs: unknown option \"--bogus\" before a command; the commands are export, decode, "
       "validate and info\n"},
      {"unknown option of a command",
       {"export", "--bogus"},
       "zotprs export: unknown option \"--bogus\"\n"},
      {"unknown option before the command it comes with",
       {"--bogus", "decode"},
       "zotprs decode: unknown option \"--bogus\"\n"},
      {"an argument too many",
       {"info", "a.json", "b.json"},
       "zotprs info: unexpected argument \"b.json\"\n"},
      {"info has text and json only",
       {"info", "--format", "svg"},
       "zotprs info: --format: svg not in {text,json}"},
      {"info reads four formats",
       {"info", "--input-format", "obj"},
       "zotprs info: --input-format: obj not in {json,step,gltf,sequence}"},
      {"unknown command quoted safely",
       {"\x1b[31mred"},
       "zotprs: unknown command \"\\x1b[31mred\""},
      {"option of another command", {"decode", "--times", "2"}, "zotprs decode: "},
      {"unknown short option", {"export", "-x"}, "zotprs export: "},
      {"times with a leading space",
       {"export", "--times", " 3"},
       "zotprs export: --times: expected a whole number in decimal digits, found \" 3\""},
      {"times with a plus sign",
       {"export", "--times", "+3"},
       "zotprs export: --times: expected a whole number in decimal digits, found \"+3\""},
      {"times in hex", {"export", "--times", "0x3"}, "zotprs export: --times: expected"},
      {"times empty", {"export", "--times="}, "zotprs export: --times: "},
      {"times negative", {"export", "--times", "-1"}, "zotprs export: --times: "},
      {"times past the cap, with the reason",
       {"export", "--times", "1001"},
       "zotprs export: --times: Value 1001 not in range 1 to 1000 (each export in one process "
       "writes the node table of every export before it"},
      {"times past any integer",
       {"export", "--times", "99999999999999999999"},
       "zotprs export: --times: Value 99999999999999999999 not in range 1 to 1000 (each"},
      {"times twice", {"export", "--times", "2", "--times", "3"}, "zotprs export: --times: "},
      {"a limit past any 64-bit count",
       {"export", "--max-active-numbers", "18446744073709551616"},
       "zotprs export: --max-active-numbers: the number 18446744073709551616 is past the 64-bit "
       "range"},
      {"a limit in hex", {"export", "--max-triangles", "0x10"}, "zotprs export: --max-triangles: "},
      {"timeout negative", {"export", "--timeout", "-1"}, "zotprs export: --timeout: "},
      {"timeout not a number", {"export", "--timeout", "soon"}, "zotprs export: --timeout: "},
      {"decode has no raw",
       {"decode", "--format", "raw"},
       "zotprs decode: --format: raw not in {text,json,dot,gltf,glb,svg}"},
      {"validate has no dot",
       {"validate", "--format", "dot"},
       "zotprs validate: --format: dot not in {text,json}"},
      {"two inputs", {"validate", "a.bin", "b.bin"}, "zotprs validate: "},
  };
  for (const UsageCase& row : cases) {
    SCOPED_TRACE(row.what);
    // In this process, which is quick and harmless here: these runs stop at the command line, so
    // they use up no node numbers. The files named in the rows need not exist for the same reason.
    Outcome run = InProcess(row.args);
    EXPECT_EQ(run.status, kExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, StartsWith(row.message));
    // The leading newline requires the pointer to the help to start a line of its own after the
    // message.
    EXPECT_THAT(run.err, HasSubstr("\n(see 'zotprs"));
  }
}

// `content` is a std::string rather than a C string because the binary glTF row contains zero
// bytes, which would cut a C string short.
struct MisplacedFile {
  const char* what;
  std::vector<std::string> args;  // "{file}" stands for the file
  std::string content;
  const char* message;  // all of standard error
};

// decode and validate take an export sequence: an assembly, STEP or glTF file given to
// them is named for what it is, with the command that reads it, rather than
// reported malformed at byte 8.
TEST_F(ZotprsTest, DecodeAndValidateOfAnAssemblyFileSuggestExport) {
  const std::string step =
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(('a part'),'2;1');\nENDSEC;\nDATA;\nENDSEC;\n"
      "END-ISO-10303-21;\n";
  // The binary glTF content is built with an explicit length of 8; without it the string would end
  // at the first zero byte. The last row reads standard input, so its message has <stdin> as the
  // name and suggests 'zotprs export -' rather than a path.
  const std::vector<MisplacedFile> cases = {
      {"a STEP file to decode",
       {"decode", "{file}"},
       step,
       "zotprs decode: {file}: a STEP file, not an export sequence; 'zotprs export {file}' "
       "exports it (and 'zotprs info' summarises it)\n"},
      {"a glTF file to validate",
       {"validate", "{file}"},
       R"({"asset": {"version": "2.0"}})",
       "zotprs validate: {file}: a glTF file, not an export sequence; 'zotprs export {file}' "
       "exports it (and 'zotprs info' summarises it)\n"},
      {"a binary glTF file to decode",
       {"decode", "{file}"},
       std::string("glTF\x02\0\0\0", 8),
       "zotprs decode: {file}: a glTF file, not an export sequence; 'zotprs export {file}' "
       "exports it (and 'zotprs info' summarises it)\n"},
      {"an assembly file to validate",
       {"validate", "{file}"},
       R"({"root": {"name": "R"}})",
       "zotprs validate: {file}: an assembly file, not an export sequence; 'zotprs export "
       "{file}' exports it (and 'zotprs info' summarises it)\n"},
      {"an assembly file on standard input",
       {"decode", "-"},
       R"({"root": {"name": "R"}})",
       "zotprs decode: <stdin>: an assembly file, not an export sequence; 'zotprs export -' "
       "exports it (and 'zotprs info' summarises it)\n"},
  };
  const std::string file = (dir_ / "input").string();
  // Puts the real path in place of each "{file}", of which a message may have several. The search
  // restarts at the beginning after a replacement, so the path itself must not contain "{file}",
  // or the loop would not end.
  const auto put = [&](std::string text) {
    for (std::size_t at; (at = text.find("{file}")) != std::string::npos;) {
      text.replace(at, 6, file);
    }
    return text;
  };
  for (const MisplacedFile& row : cases) {
    SCOPED_TRACE(row.what);
    testing::WriteFile(file, row.content);
    std::vector<std::string> args;
    for (const std::string& arg : row.args) args.push_back(put(arg));
    // The content is passed on standard input in every row, though only the row with '-' names it
    // as its input; the others have the path.
    Outcome run = InProcess(args, row.content);
    // kExitFailed, not kExitUsage: the command line is in order, and it is the content of the
    // input that is wrong.
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, put(row.message));
  }
}

// The errors of a run past its command line name the input they are about.
TEST_F(ZotprsTest, ErrorsNameTheirInputFile) {
  // Child A has no representation, so the export yields no sequence. The second file gets a name
  // of its own because AssemblyFile would otherwise write it over this one.
  const std::string empty = AssemblyFile(R"({"root": {"name": "R", "children": [{"name": "A"}]}})");
  const std::string garbage = AssemblyFile("not a sequence at all", "garbage.bin");
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string message;  // the start of standard error
  } cases[] = {
      {"export without a sequence",
       {"export", empty},
       "zotprs export: " + empty + ": the export returned no sequence"},
      {"info without a sequence",
       {"info", empty},
       "zotprs info: " + empty + ": the export returned no sequence"},
      {"an active path that names nothing",
       {"export", empty, "--active", "R/B"},
       "zotprs export: " + empty + ": --active: "},
      {"info of a malformed sequence",
       {"info", garbage},
       "zotprs info: " + garbage + ": malformed export sequence: at byte "},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.what);
    Outcome run = InProcess(row.args);
    // The rows do not share one status: an export without a sequence gives kExitFailed, a wrong
    // active path kExitUsage. What they have in common is the input's name at the start of the
    // message.
    EXPECT_NE(run.status, kExitOk);
    EXPECT_THAT(run.err, StartsWith(row.message));
  }
}

// A STEP file whose product name runs to 10 MB would overflow the STEP reader's
// scanner: it is refused before, saying where, in a message that is short and carries
// no memory address of the reader's (which it prints before an exception's type).
TEST_F(ZotprsTest, AStepReadersMessageIsCappedAndShowsNoAddress) {
  const std::string step = AssemblyFile(
      "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
      "FILE_NAME('a','2020',(''),(''),'','','');\nFILE_SCHEMA(('AUTOMOTIVE_DESIGN'));\nENDSEC;\n"
      "DATA;\n#1 = PRODUCT('" +
          std::string(10'000'000, 'N') +
          "','p','',(#2));\n#2 = PRODUCT_CONTEXT('',#3,'mechanical');\n"
          "#3 = APPLICATION_CONTEXT('automotive design');\nENDSEC;\nEND-ISO-10303-21;\n",
      "long-name.stp");
  Outcome run = InProcess({"export", step});
  EXPECT_EQ(run.status, kExitUsage);
  EXPECT_THAT(run.err,
              StartsWith("zotprs export: " + step + ": a string at line 8 is longer than"));
  // Far below the name's 10,000,000 characters, so a message that quoted the name would fail here.
  EXPECT_LT(run.err.size(), 1000u);
  // Six or more hex digits after "0x" count as an address; shorter hex numbers may appear.
  EXPECT_FALSE(std::regex_search(run.err, std::regex("0x[0-9a-fA-F]{6,}"))) << run.err;
}

// Leading zeros are dropped rather than read as octal, as the library's conversion
// alone would: --times 010 runs ten exports.
TEST_F(ZotprsTest, TimesIsReadInDecimal) {
  // Each ExportRaw has its own process, so both sequences number their nodes from 1 and can be
  // compared byte for byte.
  const std::string ten = ExportRaw(WorkedExample(), "10");
  EXPECT_EQ(ExportRaw(WorkedExample(), "010"), ten);
  reader::DecodedExport decoded;
  ASSERT_TRUE(
      reader::DecodeExport(reinterpret_cast<const unsigned char*>(ten.data()), ten.size(), &decoded)
          .ok());
  // Ten exports of four nodes each leave 40 in the table. Read as octal, 010 would be 8 exports
  // and 32 nodes.
  EXPECT_EQ(decoded.node_count, 40);
}

// "--" ends the options, so that a file whose name starts with "-" can be given.
TEST_F(ZotprsTest, DoubleDashEndsTheOptions) {
  const fs::path file = dir_ / "-worked.json";
  fs::copy_file(WorkedExample(), file);
  // The cd is needed so that the argument really begins with "-"; a full path would begin with
  // "/". The binary's path must therefore not be relative to the directory the test was started
  // in.
  Outcome run = Shell("cd " + testing::Quote(dir_.string()) + " && " + Zotprs() +
                      " export --format raw --output out.bin -- -worked.json");
  ASSERT_EQ(run.status, kExitOk) << run.err;
  // ExportRaw writes to export.bin in the same directory and so leaves out.bin alone.
  EXPECT_EQ(ReadFile(dir_ / "out.bin"), ExportRaw(WorkedExample()));
}

TEST_F(ZotprsTest, ExportReadsTheAssemblyFromStandardInputForDash) {
  // The script's own '<' takes precedence over the /dev/null that Shell puts around it. Shell
  // captures standard output in a file, so raw bytes are not refused as they would be on a
  // terminal.
  Outcome piped = Shell(Zotprs() + " export - --format raw <" + testing::Quote(WorkedExample()));
  ASSERT_EQ(piped.status, kExitOk) << piped.err;
  EXPECT_EQ(piped.out, ExportRaw(WorkedExample()));

  Outcome bad = InProcess({"export", "-"}, R"({"root": {"name": "R", "colour": "red"}})");
  EXPECT_EQ(bad.status, kExitUsage);
  EXPECT_THAT(bad.err, StartsWith("zotprs export: <stdin>: at /root/colour: unknown key"));
}

// Binary input typed at a terminal makes no sense: without FILE, decode and
// validate refuse a terminal on standard input; '-' reads it all the same.
TEST_F(ZotprsTest, DecodeAndValidateWithoutFileRefuseATerminal) {
  const std::string bytes = ExportRaw(WorkedExample());
  for (const char* command : {"decode", "validate"}) {
    SCOPED_TRACE(command);
    // The bytes are on the stream in all three runs, so the refusal can come from the terminal
    // flag alone and not from a lack of input.
    Outcome refused = InProcess({command}, bytes, false, /*inIsTerminal=*/true);
    EXPECT_EQ(refused.status, kExitUsage);
    EXPECT_THAT(refused.err, HasSubstr("refusing to read an export sequence from a terminal"));
    EXPECT_EQ(refused.out, "");
    Outcome dash = InProcess({command, "-"}, bytes, false, /*inIsTerminal=*/true);
    EXPECT_EQ(dash.status, kExitOk) << dash.err;
    Outcome piped = InProcess({command}, bytes);
    EXPECT_EQ(piped.status, kExitOk) << piped.err;
  }
}

// A missing file, a directory and an unreadable file read alike for every command:
// "zotprs CMD: PATH: what went wrong", exit status 2.
TEST_F(ZotprsTest, UnreadableInputIsReportedInOneFormByEveryCommand) {
  // A directory needs a row of its own: on Linux it can be opened for reading and fails at the
  // first read, so checking the open alone would miss it.
  const fs::path directory = dir_ / "a-directory";
  fs::create_directories(directory);
  const fs::path locked = dir_ / "locked.bin";
  WriteFile(locked, "\x01\x00\x00\x00");
  // Taking away all permissions does not hinder TearDown, since removing a file needs write access
  // to its directory and not to the file.
  fs::permissions(locked, fs::perms::none);
  struct Row {
    std::string path;
    std::string problem;
  };
  std::vector<Row> rows = {{(dir_ / "missing.bin").string(), "No such file or directory"},
                           {directory.string(), "Is a directory"},
                           {(dir_ / "missing" / "x.bin").string(), "No such file or directory"}};
  // Permissions do not stop root.
  if (::geteuid() != 0) rows.push_back({locked.string(), "Permission denied"});
  for (const Row& row : rows) {
    for (const char* command : {"export", "decode", "validate"}) {
      SCOPED_TRACE(std::string(command) + " " + row.path);
      Outcome run = InProcess({command, row.path});
      EXPECT_EQ(run.status, kExitUsage);
      // The whole of standard error is compared: one line, with the system's own text for the
      // error and no pointer to the help.
      EXPECT_EQ(run.err,
                std::string("zotprs ") + command + ": " + row.path + ": " + row.problem + "\n");
      EXPECT_EQ(run.out, "");
    }
  }
}

// Counts agree with their nouns in the views and the summaries.
TEST_F(ZotprsTest, OneOfAThingIsSingular) {
  // The root is itself the part, so its path holds just its own number. The entry takes 4 + 4
  // bytes of path, 4 of tag, 4 + 1 of identifier and 96 of placement, 113 of the 150 bytes.
  const std::string assembly = AssemblyFile(
      R"({"root": {"name": "R", "representation": {"documents": [{"type": "ZOTPart", "id": "r"}]}}})");
  Outcome text = Tool({"export", assembly});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  EXPECT_THAT(text.out, StartsWith("export sequence: 150 bytes, 1 node in the table, 1 entry,"));
  // Zero takes the plural, so the choice of noun must test for exactly one and not for more than
  // one.
  EXPECT_THAT(text.out, HasSubstr("active object: node 1 R, 0 child nodes\n"));
  const fs::path file = dir_ / "one.bin";
  WriteFile(file, ExportRaw(assembly));
  Outcome validated = Tool({"validate", file.string()});
  ASSERT_EQ(validated.status, kExitOk) << validated.err;
  EXPECT_THAT(validated.out, EndsWith("valid export sequence of 150 bytes, 1 node, 1 entry, an "
                                      "active object\n"));
}

// One way to damage a good sequence: cut first, then patch. The two statuses are kept apart
// because decode accepts whatever can still be split into fields, while validate also checks what
// the fields say.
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
  // The offsets in the table belong to this layout; with another size the rows would damage
  // different fields from those they name.
  ASSERT_EQ(good.size(), 460u);
  constexpr std::size_t kAll = std::string::npos;
  // Encodes a patch value with the format's own encoder, so the byte order is that of the export
  // and not of the machine running the test.
  auto le = [](std::int32_t v) {
    std::string s(4, '\0');
    format::EncodeInt32(reinterpret_cast<unsigned char*>(s.data()), v);
    return s;
  };
  // The reported offset is the start of the field that does not fit, not the place of the cut. Cut
  // at 30, the first record, which starts at 8, is incomplete. Cut at 300, the doubles from 232
  // are whole up to 296, and the one at 296 needs bytes up to 304. From "unknown tag" on the
  // structure is intact, so decode succeeds: node 9 and active number 5 exceed a table of four,
  // and replacing 4 by 3 at 336 ends B's path away from the root.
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
    // A `cut` of npos keeps the whole string, since substr stops at the end.
    std::string bytes = good.substr(0, row.cut);
    if (row.patchAt != kAll) {
      // Needed for the row that adds a byte at 460: replace cannot write past the end, so the
      // string is first lengthened to 461.
      if (bytes.size() < row.patchAt + row.patch.size())
        bytes.resize(row.patchAt + row.patch.size());
      bytes.replace(row.patchAt, row.patch.size(), row.patch);
    }
    // decode gets no file and validate gets '-': both read standard input, because InProcess does
    // not report it as a terminal unless asked.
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
