// zotprs info: its counts and parts list against the export's own entries, on the
// sample, on its export sequence and on AS1; and its cost at 10^5 instances.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ExportDecoder.h"
#include "TestData.h"
#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using nlohmann::json;
using testing::Decode;
using ::testing::HasSubstr;
using testing::Outcome;
using ZotprsTest = testing::ZotprsTest;

// Document identifier -> number of entries naming it, as the export holds them.
std::map<std::string, std::size_t> PlacementsByDocument(const reader::DecodedExport& decoded) {
  std::map<std::string, std::size_t> counts;
  for (const reader::ExportEntry& entry : decoded.entries) ++counts[entry.identifier];
  return counts;
}

// Checks the summary `info` against the export it summarises.
void ExpectSummaryOf(const json& info, const reader::DecodedExport& decoded) {
  EXPECT_EQ(info["size"], decoded.size);
  EXPECT_EQ(info["node_count"], decoded.node_count);
  EXPECT_EQ(info["entry_count"], decoded.entries.size());
  std::size_t depth = 0;
  for (const reader::ExportEntry& entry : decoded.entries) {
    depth = std::max(depth, entry.node_numbers.size());
  }
  EXPECT_EQ(info["depth"], depth);
  std::map<std::string, std::size_t> listed;
  for (const json& part : info["parts"]) {
    listed[part["identifier"].get<std::string>()] = part["placements"].get<std::size_t>();
  }
  EXPECT_EQ(listed, PlacementsByDocument(decoded));
  ASSERT_TRUE(decoded.active.has_value());
  EXPECT_EQ(info["active"]["number"], decoded.active->active_number);
}

// The sample, from the assembly and from its export sequence: the same counts and
// parts, named as the legend names them; only the assembly knows its instances and
// the active path.
TEST_F(ZotprsTest, InfoOfTheSampleAndOfItsSequenceListTheEntriesParts) {
  const std::string bytes = ExportRaw("");
  const reader::DecodedExport decoded = Decode(bytes);
  const std::string sequence = (dir_ / "sample.bin").string();
  testing::WriteFile(sequence, bytes);

  Outcome assembly = Tool({"info", "--format", "json"});
  ASSERT_EQ(assembly.status, kExitOk) << assembly.err;
  const json fromAssembly = json::parse(assembly.out);
  ExpectSummaryOf(fromAssembly, decoded);
  EXPECT_EQ(fromAssembly["instances"], 14);
  EXPECT_EQ(fromAssembly["active"]["path"], "Gearbox/InputShaft");
  EXPECT_EQ(fromAssembly["parts"][1]["legend"], "\"Shaft.ZOTPart\" \xc3\x97 2");

  Outcome read = Tool({"info", sequence, "--format", "json"});
  ASSERT_EQ(read.status, kExitOk) << read.err;
  const json fromSequence = json::parse(read.out);
  ExpectSummaryOf(fromSequence, decoded);
  EXPECT_EQ(fromSequence["format"], "sequence");
  EXPECT_TRUE(fromSequence["instances"].is_null());
  EXPECT_TRUE(fromSequence["active"]["path"].is_null());
  EXPECT_EQ(fromSequence["parts"], fromAssembly["parts"]);

  // Through a pipe, which is read once: the sequence by its path, the assembly as "-".
  Outcome piped = Shell("cat " + testing::Quote(sequence) + " | " + Zotprs() +
                        " info /dev/stdin --format json");
  ASSERT_EQ(piped.status, kExitOk) << piped.err;
  EXPECT_EQ(json::parse(piped.out)["parts"], fromSequence["parts"]);
  Outcome standardInput =
      Shell("cat " +
            testing::Quote((testing::SourceDir() / "files/sample/sample-assembly.json").string()) +
            " | " + Zotprs() + " info - --format json");
  ASSERT_EQ(standardInput.status, kExitOk) << standardInput.err;
  EXPECT_EQ(json::parse(standardInput.out)["instances"], 14);
  EXPECT_EQ(json::parse(standardInput.out)["parts"], fromAssembly["parts"]);

  Outcome text = Tool({"info"});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  EXPECT_THAT(text.out, HasSubstr("<sample>: 14 instances in an assembly file, exported to "
                                  "2048 bytes\n  13 nodes, 10 entries, depth 3"));
  EXPECT_THAT(text.out, HasSubstr("  active: node 5 Gearbox/InputShaft, 3 child nodes\n"));
  EXPECT_THAT(text.out, HasSubstr("    \"bearing-6204.model\" \xc3\x97 4  [FILE]\n"));
}

// AS1: the parts by their STEP names with the counts its 18 entries give, in
// millimetres, with an extent that holds every placed part.
TEST_F(ZotprsTest, InfoOfAs1ListsItsPartsByNameWithTheirCounts) {
  const std::string path = testdata::Path(testdata::kAs1).string();
  ZOT_SKIP_WITHOUT(path);
  const reader::DecodedExport decoded = Decode(ExportRaw(path));
  Outcome run = Tool({"info", path, "--format", "json"});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  const json info = json::parse(run.out);
  ExpectSummaryOf(info, decoded);
  EXPECT_EQ(info["format"], "step");
  EXPECT_EQ(info["instances"], 29);
  EXPECT_EQ(info["length_unit"], "mm");
  std::map<std::string, std::size_t> byLegend;
  for (const json& part : info["parts"]) {
    EXPECT_TRUE(part["mesh"].get<bool>()) << part;
    byLegend[part["legend"].get<std::string>()] = part["placements"].get<std::size_t>();
  }
  const std::map<std::string, std::size_t> expected = {{"nut \xc3\x97 8", 8},
                                                       {"bolt \xc3\x97 6", 6},
                                                       {"l-bracket \xc3\x97 2", 2},
                                                       {"rod", 1},
                                                       {"plate", 1}};
  EXPECT_EQ(byLegend, expected);
  for (int axis = 0; axis < 3; ++axis) {
    SCOPED_TRACE(axis);
    EXPECT_LT(info["bounds"]["min"][axis].get<double>(), info["bounds"]["max"][axis].get<double>());
  }
  // The plate is 200 mm long, the brackets stand 80 mm above it.
  EXPECT_EQ(info["bounds"]["max"][0].get<double>() - info["bounds"]["min"][0].get<double>(), 200);

  Outcome text = Tool({"info", path});
  ASSERT_EQ(text.status, kExitOk) << text.err;
  EXPECT_THAT(text.out, HasSubstr("  extent (mm): x -10 .. 190, "));
  EXPECT_THAT(text.out, HasSubstr("    nut \xc3\x97 8  [PART]  \"as1-oc-214.stp#nut@"));
}

// 10^5 instances, each its own part: the summary stays a screen (the parts list is
// cut, JSON lists them all), where the text view runs to megabytes.
TEST_F(ZotprsTest, InfoOfOneHundredThousandInstancesStaysAScreen) {
  constexpr int kChildren = 100000;
  const std::string assembly = AssemblyFile(testing::FlatAssemblyText(kChildren));

  Outcome run = Tool({"info", assembly});
  ASSERT_EQ(run.status, kExitOk) << run.err;
  EXPECT_THAT(run.out, HasSubstr("100001 instances"));
  EXPECT_THAT(run.out, HasSubstr("100001 nodes, 100000 entries, depth 2"));
  EXPECT_THAT(run.out, HasSubstr("... and 99960 more (--format json lists every part)\n"));
  EXPECT_LT(run.out.size(), 4096u) << run.out;

  Outcome all = Tool({"info", assembly, "--format", "json"});
  ASSERT_EQ(all.status, kExitOk) << all.err;
  EXPECT_EQ(json::parse(all.out)["parts"].size(), static_cast<std::size_t>(kChildren));
}

// info takes the options that decide the export, as export does: the active node,
// its limit, and they are refused for a sequence read back.
TEST_F(ZotprsTest, InfoTakesTheOptionsThatDecideTheExport) {
  const std::string sequence = (dir_ / "sample.bin").string();
  testing::WriteFile(sequence, ExportRaw(""));
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;  // in the output, or the error when the status is not 0
  };
  const Case cases[] = {
      {{"info", "--active", "Gearbox/OutputShaft/"}, kExitOk, "active: node 9 Gearbox/OutputShaft"},
      {{"info", "--active", "Gearbox/Nothing"}, kExitUsage, "info: <sample>: --active: "},
      {{"info", "--max-active-numbers", "1"}, kExitUsage, "more than the limit of 1"},
      {{"info", sequence, "--active", "Gearbox"}, kExitUsage, "--active is for an assembly"},
      {{"info", "--missing-references", "warn", "--allow-references-outside"}, kExitOk, "13 nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    Outcome run = Tool(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_THAT(c.status == kExitOk ? run.out : run.err, HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace zot::tool
