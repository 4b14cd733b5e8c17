// Hostile files given to the zotprs binary, one table: each row ends within seconds
// (a run is killed after two minutes, so that a hang fails rather than blocks) with its
// exit status and a message that names the file, writes nothing on standard output
// and leaves --output as it was. The glTF rows are made at test time from the fetched
// BoxTextured models of assimp-testmodels (TestData.h): a real file with a buffer and
// an image beside it, changed only where the row says.
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SwappedLink.h"
#include "TestData.h"
#include "ZotprsFixture.h"

namespace zot::tool {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;
using testing::Outcome;
using testing::Quote;
using testing::ReadFile;
using testing::WriteFile;
namespace fs = std::filesystem;

// BoxTextured: one mesh in BoxTextured0.bin (840 bytes), one image CesiumLogoFlat.png.
constexpr const char* kBox = "glTF2/BoxTextured-glTF";
// The same with its buffer and image embedded as data URIs.
constexpr const char* kEmbeddedBox = "glTF2/BoxTextured-glTF-Embedded/BoxTextured.gltf";

constexpr char kUntouched[] = "what was there before\n";

class HostileFilesTest : public testing::ZotprsTest {
 protected:
  // The fetched BoxTextured folder copied to `folder` below the scratch directory,
  // its glTF file changed by `change`; the path of the changed file.
  std::string Box(const std::string& folder, const std::function<void(json&)>& change) {
    const fs::path to = dir_ / folder;
    fs::create_directories(to);
    fs::copy(testdata::Path(kBox), to, fs::copy_options::recursive);
    json file = json::parse(ReadFile(to / "BoxTextured.gltf"));
    change(file);
    const fs::path changed = to / "changed.gltf";
    WriteFile(changed, file.dump());
    return changed.string();
  }

  // Runs zotprs with `args` (shell words, quoted by the caller) and `tail` (a
  // redirection of standard input, or nothing), bounded by a timeout, after the shell
  // commands `before`.
  Outcome Bounded(const std::string& args, const std::string& tail = "",
                  const std::string& before = "") {
    return Shell(before + "timeout 120 " + Zotprs() + " " + args + " " + tail);
  }

  // Runs zotprs as Bounded does while `writer` (a shell command, bounded too) writes
  // into `fifo`, and waits for the writer to end. A writer left running would still
  // hold the FIFO open for the next run's reader and feed it its own bytes.
  Outcome Fed(const std::string& fifo, const std::string& writer, const std::string& args) {
    return Shell("{ timeout 60 sh -c " + Quote(writer + " >" + Quote(fifo)) +
                 " 2>/dev/null & } ; timeout 120 " + Zotprs() + " " + args +
                 "; status=$?; wait; exit $status");
  }
};

struct Row {
  std::string name;
  std::string args;    // after "zotprs", quoted for the shell
  std::string stdin_;  // a redirection, or ""
  bool output;         // --output given (export and decode)
  int status;
  std::string named;  // the file the message names
  std::string message;
};

// Runs every row and checks what every row must hold.
void RunRows(const std::vector<Row>& rows,
             const std::function<Outcome(const std::string&, const std::string&)>& run,
             const fs::path& output) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WriteFile(output, kUntouched);
    const std::string args =
        row.args + (row.output ? " --output " + Quote(output.string()) : std::string());
    const Outcome outcome = run(args, row.stdin_);
    EXPECT_EQ(outcome.status, row.status) << outcome.err;
    EXPECT_THAT(outcome.err, HasSubstr(row.named + ": "));
    EXPECT_THAT(outcome.err, HasSubstr(row.message));
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(ReadFile(output), kUntouched);
  }
}

TEST_F(HostileFilesTest, DevZeroIsRefusedAtItsFirstBytesByEveryCommand) {
  const std::string kNotAFormat = "not a format zotprs reads";
  const std::string kNotASequence = "not an export sequence: it begins with a node count of 0";
  const std::vector<Row> rows = {
      {"export", "export /dev/zero", "", true, kExitUsage, "/dev/zero", kNotAFormat},
      {"export as STEP", "export /dev/zero --input-format step", "", true, kExitUsage, "/dev/zero",
       "a STEP or glTF file is read from a regular file only"},
      {"export as glTF", "export /dev/zero --input-format gltf", "", true, kExitUsage, "/dev/zero",
       "a STEP or glTF file is read from a regular file only"},
      {"export as an assembly file", "export /dev/zero --input-format json", "", true, kExitUsage,
       "/dev/zero", "not an assembly file: it does not begin with a JSON object"},
      {"export of standard input", "export -", "</dev/zero", true, kExitUsage, "<stdin>",
       "not an assembly file"},
      {"decode", "decode /dev/zero", "", true, kExitUsage, "/dev/zero", kNotASequence},
      {"decode of standard input", "decode -", "</dev/zero", true, kExitUsage, "<stdin>",
       kNotASequence},
      {"validate", "validate /dev/zero", "", false, kExitUsage, "/dev/zero", kNotASequence},
      {"validate of standard input", "validate", "</dev/zero", false, kExitUsage, "<stdin>",
       kNotASequence},
  };
  RunRows(
      rows, [&](const std::string& a, const std::string& t) { return Bounded(a, t); },
      dir_ / "out");
}

// A FIFO is a stream like a device: a writer of zeros is refused at once, and a writer
// of an endless assembly file at the bound of 1 GiB.
TEST_F(HostileFilesTest, FifoIsReadWithABound) {
  const fs::path fifo = dir_ / "input.fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string path = Quote(fifo.string());
  const std::vector<Row> rows = {
      {"zeros to export", "export " + path, "", true, kExitUsage, fifo.string(),
       "not a format zotprs reads"},
      {"zeros to decode", "decode " + path, "", true, kExitUsage, fifo.string(),
       "not an export sequence"},
      {"zeros to validate", "validate " + path, "", false, kExitUsage, fifo.string(),
       "not an export sequence"},
  };
  // The writer ends when the reader closes the FIFO.
  RunRows(
      rows,
      [&](const std::string& a, const std::string&) {
        return Fed(fifo.string(), "head -c 100000000 /dev/zero", a);
      },
      dir_ / "out");
  // An assembly file through the FIFO is read once and exported.
  const Outcome exported =
      Fed(fifo.string(), "cat " + Quote(WorkedExample()), "export " + path + " --format raw");
  EXPECT_EQ(exported.status, kExitOk) << exported.err;
  EXPECT_EQ(exported.out, ExportRaw(WorkedExample()));
  // Blanks without end: an assembly file may begin so, but not go on past the bound.
  const Row endless{"endless blanks",
                    "export " + path,
                    "",
                    true,
                    kExitUsage,
                    fifo.string(),
                    "more than 1 GiB, the most read from a pipe, a device or standard input"};
  RunRows(
      {endless},
      [&](const std::string& a, const std::string&) { return Fed(fifo.string(), "yes ' '", a); },
      dir_ / "out");
}

// Buffer and image URIs resolve only to regular files in the glTF file's folder tree;
// a byteLength that matches the file outside does not let it in.
TEST_F(HostileFilesTest, GltfUrisLeadingOutOfTheFolderAreRefusedNamingTheUri) {
  ZOT_SKIP_WITHOUT(testdata::Path(kBox));
  const auto passwordSize = static_cast<std::uint64_t>(fs::file_size("/etc/passwd"));
  const auto buffer = [&](const std::string& folder, const std::string& uri) {
    return Box(folder, [&](json& file) {
      file["buffers"][0]["uri"] = uri;
      file["buffers"][0]["byteLength"] = passwordSize;
    });
  };
  const auto image = [&](const std::string& folder, const std::string& uri) {
    return Box(folder, [&](json& file) { file["images"][0]["uri"] = uri; });
  };
  const std::string climbing = buffer("climbing", "../../../../../../../../etc/passwd");
  const std::string encoded = buffer("encoded", "%2E%2E/%2e%2e/%2E%2E/%2E%2E/%2E%2E/etc/passwd");
  const std::string absolute = buffer("absolute", "/etc/passwd");
  const std::string encodedAbsolute = buffer("encoded-absolute", "%2Fetc%2Fpasswd");
  const std::string scheme = buffer("scheme", "file:///etc/passwd");
  const std::string linked = buffer("linked", "passwd.bin");
  fs::create_symlink("/etc/passwd", dir_ / "linked" / "passwd.bin");
  const std::string device = buffer("device", "zero.bin");
  fs::create_symlink("/dev/zero", dir_ / "device" / "zero.bin");
  const std::string fifo = buffer("fifo", "pipe.bin");
  ASSERT_EQ(::mkfifo((dir_ / "fifo" / "pipe.bin").c_str(), 0600), 0);
  const std::string folder = buffer("folder", "sub");
  fs::create_directories(dir_ / "folder" / "sub");
  const std::string imageOutside = image("image-outside", "../../../../../../etc/passwd");
  const std::string imageDevice = image("image-device", "zero.png");
  fs::create_symlink("/dev/zero", dir_ / "image-device" / "zero.png");

  const std::string kOnly =
      "; buffers and images are read only from regular files in the glTF file's folder";
  const std::vector<Row> rows = {
      {"a climbing path", "export " + Quote(climbing), "", true, kExitUsage, climbing,
       "at /buffers/0/uri: the buffer URI \"../../../../../../../../etc/passwd\" leads outside "
       "the glTF file's folder" +
           kOnly},
      {"the same percent-encoded", "export " + Quote(encoded) + " --format glb", "", true,
       kExitUsage, encoded, "\"%2E%2E/%2e%2e/%2E%2E/%2E%2E/%2E%2E/etc/passwd\" leads outside"},
      {"an absolute path", "export " + Quote(absolute), "", true, kExitUsage, absolute,
       "\"/etc/passwd\" is an absolute path"},
      {"an absolute path percent-encoded", "export " + Quote(encodedAbsolute), "", true, kExitUsage,
       encodedAbsolute, "is an absolute path"},
      {"a file: URI", "export " + Quote(scheme), "", true, kExitUsage, scheme,
       "names a location other than a file beside the glTF file"},
      {"a symbolic link out of the folder", "export " + Quote(linked), "", true, kExitUsage, linked,
       "leads outside the glTF file's folder through a symbolic link"},
      {"a device", "export " + Quote(device), "", true, kExitUsage, device,
       "names something other than a regular file"},
      {"a FIFO", "export " + Quote(fifo), "", true, kExitUsage, fifo,
       "names something other than a regular file"},
      {"a folder", "export " + Quote(folder), "", true, kExitUsage, folder,
       "names something other than a regular file"},
      {"an image outside", "export " + Quote(imageOutside), "", true, kExitUsage, imageOutside,
       "at /images/0/uri: the image URI \"../../../../../../etc/passwd\" leads outside"},
      {"an image that is a device", "export " + Quote(imageDevice), "", true, kExitUsage,
       imageDevice, "the image URI \"zero.png\" names something other than a regular file"},
  };
  RunRows(
      rows, [&](const std::string& a, const std::string& t) { return Bounded(a, t); },
      dir_ / "out");
}

// The buffer's link swapped between the box's own buffer and one outside the folder,
// without pause, while zotprs runs: each run either refuses the URI or writes the
// box, never the outside buffer's box (its positions negated, a valid mesh of its own).
TEST_F(HostileFilesTest, BufferSwappedOutOfTheFolderDuringTheLoadIsNeverRead) {
  ZOT_SKIP_WITHOUT(testdata::Path(kBox));
  constexpr int kRuns = 20;
  const std::string path = Box("race", [](json&) {});
  const fs::path folder = dir_ / "race";
  fs::rename(folder / "BoxTextured0.bin", folder / "inside.bin");
  std::string negated = ReadFile(folder / "inside.bin");
  // The 24 positions: floats at bytes 288 to 576; each sign bit flipped.
  for (std::size_t at = 288 + 3; at < 576; at += 4)
    negated[at] = static_cast<char>(negated[at] ^ 0x80);
  WriteFile(dir_ / "outside.bin", negated);
  fs::create_symlink("inside.bin", folder / "BoxTextured0.bin");
  const fs::path out = dir_ / "out";
  const std::string export_ = "export " + Quote(path) + " --format glb --output ";
  ASSERT_EQ(Bounded(export_ + Quote(out.string())).status, kExitOk);
  const std::string expected = ReadFile(out);
  testing::SwappedLink swapped((folder / "BoxTextured0.bin").string(), "inside.bin",
                               (dir_ / "outside.bin").string());
  for (int i = 0; i < kRuns; ++i) {
    SCOPED_TRACE("run " + std::to_string(i));
    const Outcome run = Bounded(export_ + Quote(out.string()));
    if (run.status != kExitOk) {
      EXPECT_EQ(run.status, kExitUsage) << run.err;
      continue;
    }
    EXPECT_TRUE(ReadFile(out) == expected);
  }
}

// A scene written by zotprs from AS1, its extras changed: a node's extras name a
// document for that node alone, so a claim that contradicts another node's claim of
// the same document, or itself, is refused, and so is an identifier with a NUL byte
// (the host's identifiers end at one) rather than cut at it.
TEST_F(HostileFilesTest, ForgedExtrasAndIdentifiersWithNulAreRefused) {
  ZOT_SKIP_WITHOUT(testdata::Path(testdata::kAs1));
  const fs::path honest = dir_ / "as1.gltf";
  ASSERT_EQ(Bounded("export " + Quote(testdata::Path(testdata::kAs1).string()) +
                    " --format gltf --output " + Quote(honest.string()))
                .status,
            kExitOk);
  const json scene = json::parse(ReadFile(honest));
  const auto node = [&](const std::string& name) {
    for (std::size_t i = 0; i < scene["nodes"].size(); ++i) {
      if (scene["nodes"][i]["name"] == name) return i;
    }
    ADD_FAILURE() << name;
    return std::size_t{0};
  };
  const std::size_t nut = node("nut_1");
  const json bracket = scene["nodes"][node("l-bracket_1")]["extras"]["documentIdentifier"];
  const auto variant = [&](const std::string& name, const std::function<void(json&)>& change) {
    json extras = scene["nodes"][nut]["extras"];
    change(extras);
    json changed = scene;
    changed["nodes"][nut]["extras"] = extras;
    const fs::path path = dir_ / (name + ".gltf");
    WriteFile(path, changed.dump());
    return path.string();
  };
  const std::string at = "at /nodes/" + std::to_string(nut);
  const struct {
    const char* name;
    std::function<void(json&)> change;
    std::string message;
  } kCases[] = {
      {"a nut claiming the l-bracket's identifier with the tag FILE",
       [&](json& e) {
         e["documentIdentifier"] = bracket;
         e["tag"] = "FILE";
       },
       "name the document \"" + bracket.get<std::string>() +
           "\" with different tags (PART and FILE): what one node's extras say cannot change "
           "another node"},
      {"a nut claiming the l-bracket's identifier as a part",
       [&](json& e) { e["documentIdentifier"] = bracket; },
       "but place different vertices: one document has one shape"},
      {"an identifier and hex digits that differ",
       [](json& e) { e["documentIdentifierHex"] = "6e7574"; },
       at + "/extras: the node's documentIdentifier and documentIdentifierHex name different "
            "documents"},
      {"a NUL in the identifier", [](json& e) { e["documentIdentifier"] = std::string("a\0b", 3); },
       at + "/extras/documentIdentifier: expected a document identifier without NUL (U+0000), "
            "found \"a\\x00b\""},
      {"a 00 byte in the hex digits",
       [](json& e) {
         e.erase("documentIdentifier");
         e["documentIdentifierHex"] = "610062";
       },
       at + "/extras/documentIdentifierHex: expected a document identifier without NUL"},
  };
  std::vector<Row> rows;
  for (const auto& c : kCases) {
    const std::string path = variant(c.name, c.change);
    rows.push_back(
        {c.name, "export " + Quote(path) + " --format glb", "", true, kExitUsage, path, c.message});
  }
  // A sequence whose identifier holds a NUL byte, written as glb: refused when read
  // back, not cut at the NUL.
  std::string raw = ExportRaw(AssemblyFile(R"({"root": {"name": "R", "children": [{"name": "C",
      "representation": {"documents": [{"type": "ZOTPart", "id": "a-nul-b"}]}}]}})",
                                           "nul.json"));
  raw.replace(raw.find("a-nul-b"), 7, std::string("a-nul\0b", 7));
  WriteFile(dir_ / "nul.bin", raw);
  const std::string glb = (dir_ / "nul.glb").string();
  ASSERT_EQ(Bounded("decode " + Quote((dir_ / "nul.bin").string()) + " --format glb --output " +
                    Quote(glb))
                .status,
            kExitOk);
  rows.push_back({"a glb written from a sequence whose identifier holds a NUL",
                  "export " + Quote(glb), "", true, kExitUsage, glb,
                  "/extras/documentIdentifierHex: expected a document identifier without NUL "
                  "(U+0000), found \"a-nul\\x00b\""});
  RunRows(
      rows, [&](const std::string& a, const std::string& t) { return Bounded(a, t); },
      dir_ / "out");
  // The scene as written loads back.
  EXPECT_EQ(Bounded("export " + Quote(honest.string()) + " --format raw --output " +
                    Quote((dir_ / "honest.bin").string()))
                .status,
            kExitOk);
}

// Images are never read: an image of 2 GB (sparse) costs an open, whatever is written.
TEST_F(HostileFilesTest, LargeImageIsNeverRead) {
  ZOT_SKIP_WITHOUT(testdata::Path(kBox));
  const std::string path =
      Box("large-image", [](json& file) { file["images"][0]["uri"] = "large.png"; });
  {
    const fs::path large = dir_ / "large-image" / "large.png";
    WriteFile(large, "");
    fs::resize_file(large, std::uintmax_t{2} << 30);
  }
  for (const char* format : {"text", "glb", "svg"}) {
    SCOPED_TRACE(format);
    const fs::path output = dir_ / (std::string("large.") + format);
    const Outcome run = Bounded("export " + Quote(path) + " --format " + format + " --output " +
                                Quote(output.string()));
    EXPECT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, "");
    // The picture and the scene are the box's own: a few kilobytes.
    EXPECT_GT(fs::file_size(output), 0u);
    EXPECT_LT(fs::file_size(output), 1u << 20);
  }
}

// 10^5 root nodes sharing the box's mesh: with the root active (the default), the
// active object sequence would hold 10^10 numbers, refused before any host is built;
// with one of them active it holds one block, and the export ends at once.
TEST_F(HostileFilesTest, SharedMeshesAtManyRootNodesEndWithinSeconds) {
  ZOT_SKIP_WITHOUT(testdata::Path(kEmbeddedBox));
  constexpr int kRoots = 100000;
  json file = json::parse(ReadFile(testdata::Path(kEmbeddedBox)));
  file["nodes"] = json::array();
  json roots = json::array();
  for (int i = 0; i < kRoots; ++i) {
    file["nodes"].push_back({{"mesh", 0}, {"translation", {i, 0, 0}}});
    roots.push_back(i);
  }
  file["scenes"] = json::array({{{"nodes", roots}}});
  const fs::path path = dir_ / "shared.gltf";
  WriteFile(path, file.dump());

  const std::vector<Row> rows = {
      {"the root active", "export " + Quote(path.string()), "", true, kExitUsage, path.string(),
       "the active object sequence would hold 10000000000 related-instance numbers (40000000000 "
       "bytes), more than the limit of 134217728"},
  };
  RunRows(
      rows, [&](const std::string& a, const std::string& t) { return Bounded(a, t); },
      dir_ / "out");

  const fs::path output = dir_ / "shared.bin";
  const Outcome one =
      Bounded("export " + Quote(path.string()) + " --active shared.gltf/node7 --format raw " +
              "--output " + Quote(output.string()));
  ASSERT_EQ(one.status, kExitOk) << one.err;
  const reader::DecodedExport decoded = testing::Decode(ReadFile(output));
  EXPECT_EQ(decoded.entries.size(), static_cast<std::size_t>(kRoots));
}

// The active object sequence's estimate counts what the sequence holds: a block per
// child that gets a node (shown, with a representation or a child node of its own),
// of the nodes sharing its reference. Children without a node cost nothing.
TEST_F(HostileFilesTest, ActiveSequenceEstimateCountsOnlyChildrenThatGetANode) {
  const json part = {{"documents", {{{"type", "ZOTPart"}, {"id", "part"}}}}};
  const auto assembly = [&](const json& children) {
    return json{{"root", {{"name", "R"}, {"representation", part}, {"children", children}}}};
  };
  // Four children without a representation: no child node, no number.
  json four = json::array();
  for (const char* name : {"A", "B", "C", "D"}) four.push_back({{"name", name}});
  // 11 600 node-less instances of one reference beside one part: 11 600^2 numbers
  // (more than the default limit) if they were counted, 1 as they are.
  json bolts = json::array({{{"name", "P"}, {"representation", part}}});
  for (int i = 0; i < 11600; ++i) {
    bolts.push_back({{"name", "b" + std::to_string(i)}, {"reference", "bolt"}});
  }
  // The same instances with a representation do get nodes: refused.
  json parts = bolts;
  for (std::size_t i = 1; i < parts.size(); ++i) parts[i]["representation"] = part;
  const struct {
    const char* name;
    json file;
    std::string args;
    int status;
    std::size_t numbers;  // in the sequence, when exported
  } kCases[] = {
      {"four children without a node, limit 0", assembly(four), "--max-active-numbers 0", kExitOk,
       0},
      {"11 600 node-less instances of one reference", assembly(bolts), "", kExitOk, 1},
      {"11 600 instances of one reference with a node", assembly(parts), "", kExitUsage, 0},
  };
  const fs::path output = dir_ / "active.bin";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string path = AssemblyFile(c.file.dump(), "active.json");
    WriteFile(output, kUntouched);
    const Outcome run = Bounded("export " + Quote(path) + " " + c.args + " --format raw --output " +
                                Quote(output.string()));
    ASSERT_EQ(run.status, c.status) << run.err;
    if (c.status != kExitOk) {
      EXPECT_THAT(run.err, HasSubstr("the active object sequence would hold 134560001 "
                                     "related-instance numbers"));
      EXPECT_EQ(ReadFile(output), kUntouched);
      continue;
    }
    const reader::DecodedExport decoded = testing::Decode(ReadFile(output));
    ASSERT_TRUE(decoded.active.has_value());
    std::size_t numbers = 0;
    for (const reader::ChildBlock& block : decoded.active->children) {
      numbers += block.instance_numbers.size();
    }
    EXPECT_EQ(numbers, c.numbers);
  }
}

// Placements that overflow once composed: exit 1, naming the file and the entries,
// as validate would refuse the export.
TEST_F(HostileFilesTest, PlacementsThatOverflowWhenComposedFailTheExport) {
  const std::string scaled = AssemblyFile(R"({"root": {"name": "R", "children": [
      {"name": "A", "placement": [1e300, 0, 0, 0, 1e300, 0, 0, 0, 1e300, 0, 0, 0], "children": [
          {"name": "C", "placement": [1e300, 0, 0, 0, 1e300, 0, 0, 0, 1e300, 0, 0, 0],
           "representation": {"documents": [{"type": "ZOTPart", "id": "scaled.part"}]}}]}]}})",
                                          "scaled.json");
  std::vector<Row> rows = {
      {"scale 1e300 at two levels", "export " + Quote(scaled), "", true, kExitFailed, scaled,
       "the export holds placements that are not finite"},
      {"the same as a picture", "export " + Quote(scaled) + " --format svg", "", true, kExitFailed,
       scaled, "entry 1 (\"scaled.part\") at byte"},
  };
  if (fs::exists(testdata::Path(kBox))) {
    // The box's node with a quaternion of 1e200: its squares overflow.
    const std::string turned = Box("quaternion", [](json& file) {
      file["nodes"][1]["rotation"] = {1e200, 0, 0, 1};
    });
    rows.push_back({"a glTF quaternion of 1e200", "export " + Quote(turned) + " --format glb", "",
                    true, kExitFailed, turned, "the export holds placements that are not finite"});
  }
  RunRows(
      rows, [&](const std::string& a, const std::string& t) { return Bounded(a, t); },
      dir_ / "out");
}

// The fetched Draco-compressed bunny (pmndrs/bunny.glb) as a .gltf with its binary
// chunk beside it, changed where the row says: a stream cut short, counts that lie,
// sizes past any bound. Each is refused before the stream expands.
TEST_F(HostileFilesTest, HostileDracoStreamsAreRefusedWithinABound) {
  const fs::path bunny = testdata::Path(testdata::kDracoModels[0]);
  ZOT_SKIP_WITHOUT(bunny);
  const std::string glb = ReadFile(bunny);
  const auto length = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(glb[at + i]);
    return v;
  };
  const std::size_t jsonLength = length(12);
  const std::size_t binAt = 20 + jsonLength;
  const auto changed = [&](const std::string& name, const std::function<void(json&)>& change) {
    const fs::path folder = dir_ / name;
    fs::create_directories(folder);
    WriteFile(folder / "bunny.bin", glb.substr(binAt + 8, length(binAt)));
    json file = json::parse(glb.substr(20, jsonLength));
    file["buffers"][0] = {{"uri", "bunny.bin"}, {"byteLength", length(binAt)}};
    change(file);
    WriteFile(folder / "bunny.gltf", file.dump());
    return (folder / "bunny.gltf").string();
  };
  const std::string cut =
      changed("cut", [](json& file) { file["bufferViews"][0]["byteLength"] = 1000; });
  const std::string lying = changed("lying", [](json& file) { file["accessors"][0]["count"] = 3; });
  const std::string huge = changed("huge", [](json& file) {
    file["accessors"][1]["count"] = 2147483646;
    file["accessors"][2]["count"] = 2147483646;
  });
  const std::string at = "at /meshes/0/primitives/0/extensions/KHR_draco_mesh_compression: ";
  const std::vector<Row> rows = {
      {"a stream cut short", "export " + Quote(cut) + " --format glb", "", true, kExitUsage, cut,
       at + "the Draco stream cannot be decoded"},
      {"an indices count that lies", "export " + Quote(lying) + " --format svg", "", true,
       kExitUsage, lying, at + "the Draco stream declares 5648 faces, but the indices accessor 3"},
      {"sizes past the bound", "export " + Quote(huge), "", true, kExitUsage, huge,
       "would expand to 2147483646 points and 5648 faces, more than 256 times its size"},
  };
  RunRows(
      rows, [&](const std::string& a, const std::string& t) { return Bounded(a, t); },
      dir_ / "out");
}

}  // namespace
}  // namespace zot::tool
