// zotprs export and decode with --format gltf, glb and svg, each run as a process of
// its own (node numbers start at 1 only in a fresh process, so two runs of one
// export agree on them).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ExportDecoder.h"
#include "WriterTestSupport.h"
#include "Zotprs.h"

namespace zot::writers {
namespace {

using namespace support;
using ::testing::HasSubstr;
using tool::testing::Decode;

// Gives the tests a way to run zotprs, have it write to a file in the fixture's directory and get
// that file's bytes back. The tests then compare one output with another: a scene against the
// decoded raw export of the same input, or a picture's element counts against the sample's
// entries.
class DrawingCommandTest : public tool::testing::ZotprsTest {
 protected:
  // Runs zotprs with `args` plus --output FILE and returns FILE's bytes.
  std::string ToolOutput(std::vector<std::string> args, const std::string& file) {
    args.insert(args.end(), {"--output", (dir_ / file).string()});
    tool::testing::Outcome run = Tool(args);
    // A failed run is recorded with the tool's error text but does not stop here, since a function
    // returning a string cannot use ASSERT; the caller goes on with whatever the file holds.
    EXPECT_EQ(run.status, tool::kExitOk) << run.err;
    return ReadFile(dir_ / file);
  }
};

TEST_F(DrawingCommandTest, ExportSceneNodesArePlacedAsTheRawExportsEntries) {
  for (const std::string format : {"gltf", "glb"}) {
    SCOPED_TRACE(format);
    // The raw export is the reference: its decoded entries give the placements that the scene's
    // nodes must match.
    const reader::DecodedExport decoded =
        Decode(ToolOutput({"export", WorkedExample(), "--format", "raw"}, "export.bin"));
    const tinygltf::Model model =
        LoadGltf(ToolOutput({"export", WorkedExample(), "--format", format}, "export." + format));
    // An assembly file names no unit: the root converts nothing.
    ExpectNodesAreTheEntries(model, decoded, kNoConversion);
    // The tool knows the assembly, so nodes are named after its instances: R holds A
    // (which holds C) and B.
    std::vector<std::string> names;
    for (const tinygltf::Node& node : model.nodes) names.push_back(node.name);
    // The order counts too: a parent comes before its children and a whole branch before the next
    // sibling, so C follows A and precedes B.
    EXPECT_EQ(names, (std::vector<std::string>{"R", "A", "C", "B"}));
    EXPECT_TRUE(model.meshes.empty()) << "an assembly file has no geometry";
  }
}

TEST_F(DrawingCommandTest, DecodedSequenceBecomesASceneOfNodesNamedByNumber) {
  const std::string raw = ToolOutput({"export", "--format", "raw"}, "sample.bin");
  WriteFile(dir_ / "sample.bin", raw);
  const tinygltf::Model model =
      LoadGltf(ToolOutput({"decode", (dir_ / "sample.bin").string(), "--format", "glb"}, "s.glb"));
  ExpectNodesAreTheEntries(model, Decode(raw), kNoConversion);
  // Nodes are numbered children first, so the root of 13 nodes has the highest number, yet it
  // stands first in the scene. The raw bytes carry no instance names, which leaves the numbers as
  // names.
  ASSERT_EQ(model.nodes.size(), 13u);
  EXPECT_EQ(model.nodes[0].name, "13");
  EXPECT_EQ(model.nodes[1].name, "1");
}

TEST_F(DrawingCommandTest, EverySceneTheToolWritesPassesTheKhronosValidator) {
  if (auto missing = GltfValidatorMissing()) GTEST_SKIP() << *missing;
  WriteFile(dir_ / "sample.bin", ToolOutput({"export", "--format", "raw"}, "sample.bin"));
  const std::vector<std::vector<std::string>> runs = {
      {"export", "--format", "gltf"},
      {"export", "--format", "glb"},
      {"export", WorkedExample(), "--format", "glb"},
      {"decode", (dir_ / "sample.bin").string(), "--format", "gltf"},
      {"decode", (dir_ / "sample.bin").string(), "--format", "glb"},
  };
  for (const auto& args : runs) {
    // Two runs share the name export.glb; that works because each file is validated before the
    // next run overwrites it.
    const std::string file = args[0] + "." + args.back();
    SCOPED_TRACE(file);
    ToolOutput(args, file);
    ProcessOutcome verdict = ValidateGltf(dir_ / file);
    EXPECT_EQ(verdict.status, 0) << verdict.out;
  }
}

TEST_F(DrawingCommandTest, PictureOfTheSampleHasAGroupAndALegendItemPerPart) {
  for (const std::string command : {"export", "decode"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> args{command, "--format", "svg", "--view", "z"};
    if (command == "decode") {
      WriteFile(dir_ / "sample.bin", ToolOutput({"export", "--format", "raw"}, "sample.bin"));
      // The input path goes right after the command, giving decode FILE --format svg --view z;
      // export without a path takes the built-in sample.
      args.insert(args.begin() + 1, (dir_ / "sample.bin").string());
    }
    SvgDocument doc(ToolOutput(args, "sample.svg"));
    ASSERT_TRUE(doc.ok());
    // The sample's ten entries place five documents, none with geometry.
    EXPECT_EQ(doc.Count("//svg:g[@class='part']"), 5u);
    EXPECT_EQ(doc.Count("//svg:g[@class='legend-item']"), 5u);
    // One circle per entry, while groups and legend items count documents: entries that place the
    // same document share a group.
    EXPECT_EQ(doc.Count("//svg:circle"), 10u);
  }
}

TEST_F(DrawingCommandTest, PlacementNoNodeMatrixCanHoldFailsAndLeavesTheOutputAsItWas) {
  // The second triple (0.5, 1, 0) has a dot product of 0.5 with the first (1, 0, 0), so the axes
  // are not perpendicular. A glTF node matrix must split into translation, rotation and scale,
  // which a shear does not.
  WriteFile(dir_ / "sheared.json", R"({"root": {"name": "R", "children": [
      {"name": "S", "placement": [1, 0, 0, 0.5, 1, 0, 0, 0, 1, 0, 0, 0],
       "representation": {"documents": [{"type": "ZOTPart", "id": "s"}]}}]}})");
  // Earlier content in the output file reveals a tool that truncates or replaces it before the
  // scene is known to be writable.
  WriteFile(dir_ / "out.glb", "previous");
  // Called directly, as ToolOutput would report the expected failure as an error.
  tool::testing::Outcome run = Tool({"export", (dir_ / "sheared.json").string(), "--format", "glb",
                                     "--output", (dir_ / "out.glb").string()});
  EXPECT_EQ(run.status, tool::kExitFailed);
  EXPECT_THAT(run.err, HasSubstr("cannot write the export as glb: entry 1 (S > R)"));
  EXPECT_EQ(ReadFile(dir_ / "out.glb"), "previous");
  // A picture can show any affine placement.
  run = Tool({"export", (dir_ / "sheared.json").string(), "--format", "svg", "--output",
              (dir_ / "out.svg").string()});
  EXPECT_EQ(run.status, tool::kExitOk) << run.err;
}

TEST_F(DrawingCommandTest, ViewAndFormatMisuseAreUsageErrors) {
  struct Case {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"export", "--format", "text", "--view", "z"}, "--view applies to --format svg only"},
      {{"decode", "-", "--format", "gltf", "--view", "z"}, "--view applies to --format svg only"},
      {{"export", "--format", "svg", "--view", "top"}, "--view: top not in {x,y,z,iso}"},
      {{"decode", "-", "--format", "raw"}, "not in {text,json,dot,gltf,glb,svg}"},
      {{"export", "--format", "glb"}, "refusing to write glb bytes to a terminal"},
      {{"decode", "-", "--format", "glb"}, "refusing to write glb bytes to a terminal"},
      {{"export", "--format", "svg", "--compress", "draco"},
       "--compress applies to --format gltf or glb only"},
      {{"export", "--format", "gltf", "--compress", "zip"}, "--compress: zip not in"},
  };
  for (const Case& c : cases) {
    // Command and last argument together tell the cases apart, as in "export glb" and "decode
    // glb".
    SCOPED_TRACE(c.args[0] + " " + c.args.back());
    // Standard output poses as a terminal, which the two glb refusals depend on.
    const tool::testing::Outcome run = InProcess(c.args, "", /*outIsTerminal=*/true);
    EXPECT_EQ(run.status, tool::kExitUsage);
    EXPECT_THAT(run.err, HasSubstr(c.says));
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace zot::writers
