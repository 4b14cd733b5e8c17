// zotprs export on real STEP and glTF files (fetched, see TestData.h), run as a
// process of its own so that whatever a reader prints would show in its output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "TestData.h"
#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::Outcome;
using testing::ReadFile;
using testing::WriteFile;

class ImportCommandTest : public testing::ZotprsTest {
 protected:
  Outcome Zotprs(const std::vector<std::string>& args) { return Tool(args); }
};

// Every view of both real assemblies: nothing but the view on standard output, nothing
// on standard error, and raw bytes that zotprs validate accepts.
TEST_F(ImportCommandTest, RealAssembliesExportInEveryViewAndValidate) {
  for (const char* file : {testdata::kAs1, testdata::kEngine}) {
    const fs::path path = testdata::Path(file);
    SCOPED_TRACE(file);
    ZOT_SKIP_WITHOUT(path);
    for (const char* format : {"text", "json", "dot"}) {
      SCOPED_TRACE(format);
      const Outcome run = Zotprs({"export", path.string(), "--format", format});
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      if (std::string(format) == "json") {
        const nlohmann::json view = nlohmann::json::parse(run.out);  // all of it
        EXPECT_GT(view.at("entries").size(), 10u);
      }
      if (std::string(format) == "text") {
        EXPECT_THAT(run.out, ::testing::StartsWith("export sequence: "));
      }
    }
    const fs::path raw = dir_ / "export.bin";
    EXPECT_EQ(Zotprs({"export", path.string(), "--format", "raw", "--output", raw.string()}).status,
              0);
    const Outcome valid = Zotprs({"validate", raw.string()});
    EXPECT_EQ(valid.status, 0) << valid.err;
    EXPECT_THAT(valid.out, HasSubstr("valid export sequence"));
  }
}

TEST_F(ImportCommandTest, InputFormatAndActiveOptionsApplyToImportedFiles) {
  const fs::path as1 = testdata::Path(testdata::kAs1);
  ZOT_SKIP_WITHOUT(as1);
  // Named .json, recognised as STEP all the same; --input-format json insists.
  const fs::path renamed = dir_ / "as1.json";
  fs::copy_file(as1, renamed);
  const Outcome byContent =
      Zotprs({"export", renamed.string(), "--active", "as1.json/as1/plate_1"});
  EXPECT_EQ(byContent.status, 0) << byContent.err;
  EXPECT_THAT(byContent.out, HasSubstr("active object: node 16 plate_1"));
  const Outcome forced = Zotprs({"export", renamed.string(), "--input-format", "json"});
  EXPECT_EQ(forced.status, 2);
  EXPECT_THAT(forced.err, HasSubstr("not valid JSON"));
  const Outcome unknown = Zotprs({"export", as1.string(), "--input-format", "iges"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_THAT(unknown.err, HasSubstr("--input-format: iges not in {json,step,gltf}"));
  const Outcome piped = Zotprs({"export", "-", "--input-format", "step"});
  EXPECT_EQ(piped.status, 2);
  EXPECT_THAT(piped.err, HasSubstr("standard input takes an assembly file only"));
  const Outcome missing = Zotprs({"export", as1.string(), "--active", "as1-oc-214.stp/as2"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_THAT(missing.err, HasSubstr("\"as2\", which is no child of /as1-oc-214.stp"));
}

// Broken and hostile files, real ones from assimp's glTF test set and cuts of the real
// assemblies: each refused with status 2 and a message naming the file and what is
// wrong, nothing on standard output, the --output file as it was.
TEST_F(ImportCommandTest, BrokenFilesAreRefusedAndLeaveTheOutputUntouched) {
  ZOT_SKIP_WITHOUT(testdata::Path(testdata::kEngine));
  ZOT_SKIP_WITHOUT(testdata::Path(testdata::kAs1));
  const std::string engine = ReadFile(testdata::Path(testdata::kEngine));
  const std::string as1 = ReadFile(testdata::Path(testdata::kAs1));
  std::mt19937 random(16);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  WriteFile(dir_ / "engine-cut.glb", engine.substr(0, 1000));
  WriteFile(dir_ / "engine-half.glb", engine.substr(0, engine.size() / 2));
  WriteFile(dir_ / "as1-cut.stp", as1.substr(0, as1.size() / 3));
  WriteFile(dir_ / "random-after-header.stp", "ISO-10303-21;\n" + noise);
  WriteFile(dir_ / "random.stp", noise);
  WriteFile(dir_ / "random.glb", noise);
  WriteFile(dir_ / "empty.gltf", "");

  const struct {
    fs::path file;
    const char* message;
  } kCases[] = {
      {testdata::Path("glTF2/RecursiveNodes/RecursiveNodes.gltf"), "the nodes form a cycle"},
      {testdata::Path("glTF2/IndexOutOfRange/IndexOutOfRange.gltf"), "out of range"},
      {testdata::Path("glTF2/IndexOutOfRange/AllIndicesOutOfRange.gltf"), "out of range"},
      {testdata::Path("glTF2/SchemaFailures/sceneWrongType.gltf"),
       "at /scene: expected a non-negative integer"},
      {testdata::Path("glTF2/wrongTypes/badArray.gltf"), "at /meshes/0/primitives: expected"},
      {testdata::Path("glTF2/wrongTypes/badString.gltf"), "at /scenes/0/name: expected a string"},
      {testdata::Path("glTF2/MissingBin/BoxTextured.gltf"), "BoxTextured0.bin"},
      {testdata::Path("glTF2/IncorrectVertexArrays/Cube.gltf"), "multiple of 3"},
      {testdata::Path("glTF2/BoxWithInfinites-glTF-Binary/BoxWithInfinites.glb"), "not finite"},
      {dir_ / "engine-cut.glb", "truncated binary glTF"},
      {dir_ / "engine-half.glb", "truncated binary glTF"},
      {dir_ / "random.glb", "not a glTF file"},
      {dir_ / "empty.gltf", "not a glTF file"},
      {dir_ / "as1-cut.stp", "not a readable STEP file"},
      // Noise holds NUL bytes, which the check before the reader refuses.
      {dir_ / "random-after-header.stp", "not valid STEP: a NUL byte at line"},
      {dir_ / "random.stp", "not valid STEP: a NUL byte at line"},
  };
  const fs::path output = dir_ / "out.txt";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file.string());
    ASSERT_TRUE(fs::exists(c.file));
    WriteFile(output, "kept");
    const Outcome run = Zotprs({"export", c.file.string(), "--output", output.string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr("zotprs export: " + c.file.string() + ": "));
    EXPECT_THAT(run.err, HasSubstr(c.message));
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(ReadFile(output), "kept");
  }
}

}  // namespace
}  // namespace zot::tool
