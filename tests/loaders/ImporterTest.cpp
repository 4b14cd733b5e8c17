// What every importer shares: the input opened once, recognising the format, unique
// sibling names, and the active path given on the command line.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "AssemblyLoader.h"
#include "SiblingNames.h"

namespace zot::tool {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A pipe given as a path (zotprs export <(...)) can be read only once: the bytes that
// tell its format are the bytes that are parsed.
TEST(InputFormat, PipeIsReadOnceAndToldByItsBytes) {
  // Each case covers one way a pipe can go: loaded, refused by the parser, or refused once its
  // format is known. The broken file also checks the reported position: its second line is " 7,}",
  // so 2:4 is the brace after the trailing comma. A STEP file is recognised from its bytes but
  // still refused, because its input has to be a regular file.
  const struct {
    const char* what;
    const char* text;
    const char* error;  // a part of the error; null: loads
  } kCases[] = {
      {"assembly file", R"({"root": {"name": "R", "children": [{"name": "A"}]}})", nullptr},
      {"broken assembly file", "{\"root\":\n 7,}", "pipe.fifo:2:4: not valid JSON"},
      {"STEP file", "ISO-10303-21;\nHEADER;", "read from a regular file only"},
  };
  const std::string path = ::testing::TempDir() + "pipe.fifo";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // mkfifo fails when the name exists, and the previous case, or an aborted run, leaves its pipe
    // behind.
    std::remove(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for writing blocks until a reader opens it, so the writer needs a thread of
    // its own; writing here first would hang before LoadAssembly is reached.
    std::thread writer([&] { std::ofstream(path) << c.text; });
    const LoadResult loaded = LoadAssembly(path);
    // Joined before any ASSERT below: a failed ASSERT returns from the test, and destroying a
    // thread that is still joinable ends the whole process.
    writer.join();
    if (c.error == nullptr) {
      ASSERT_TRUE(loaded.ok()) << loaded.error().ToString();
      EXPECT_EQ(loaded.value().description.root.children.at(0).name, "A");
    } else {
      ASSERT_FALSE(loaded.ok());
      EXPECT_THAT(loaded.error().ToString(), HasSubstr(c.error));
    }
  }
  std::remove(path.c_str());
}

// An input is opened once: its format is told from the bytes of the file opened, and
// the loader reads that file, though another has since taken its name.
TEST(InputSource, LoadsTheFileOpenedNotTheOneNowNamed) {
  // In every case the opened file's first child is "A". The replacements hold "B" or are of
  // another format, so a second look at the path would show as a wrong name or a failed load.
  const struct {
    const char* what;
    const char* opened;
    const char* replacement;
  } kCases[] = {
      {"assembly file", R"({"root": {"name": "R", "children": [{"name": "A"}]}})",
       R"({"root": {"name": "R", "children": [{"name": "B"}]}})"},
      {"glTF file", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
          "nodes": [{"name": "A"}]})",
       R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}], "nodes": [{"name": "B"}]})"},
      {"assembly file replaced by a STEP file", R"({"root": {"name": "R", "children": [{"name":
          "A"}]}})",
       "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\nENDSEC;\nEND-ISO-10303-21;\n"},
  };
  const std::string path = ::testing::TempDir() + "opened.input";
  const std::string other = ::testing::TempDir() + "replacement.input";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.opened;
    Expected<InputSource, std::string> input = OpenInput(path);
    ASSERT_TRUE(input.ok()) << input.error();
    // The replacement is written under another name and then renamed over the path. Truncating the
    // path itself would change the very file that is already open, whereas the rename only gives
    // the name to a different file.
    std::ofstream(other, std::ios::binary | std::ios::trunc) << c.replacement;
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    const LoadResult loaded = LoadAssembly(input.value());
    ASSERT_TRUE(loaded.ok()) << loaded.error().ToString();
    EXPECT_EQ(loaded.value().description.root.children.at(0).name, "A");
  }
  std::remove(path.c_str());
}

// A failure to open reads "PATH: what went wrong", a directory refused as one.
TEST(InputSource, FailureToOpenNamesThePath) {
  const std::string missing = ::testing::TempDir() + "no such input";
  // The paths are std::string because they are built at run time. The errors are compared whole,
  // so nothing may stand before the path or after the reason.
  const struct {
    std::string path;
    std::string error;
  } kCases[] = {
      {missing, missing + ": No such file or directory"},
      {::testing::TempDir(), ::testing::TempDir() + ": Is a directory"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    Expected<InputSource, std::string> input = OpenInput(c.path);
    ASSERT_FALSE(input.ok());
    EXPECT_EQ(input.error(), c.error);
  }
}

TEST(InputFormat, RecognisedByContentBeforeExtension) {
  const struct {
    const char* name;
    // A std::string, since the binary glTF head and the zeros contain NUL bytes at which a C
    // string would end.
    std::string head;
    const char* path;
    std::optional<InputFormat> format;
  } kCases[] = {
      {"STEP header", "ISO-10303-21;\nHEADER;", "a.json", InputFormat::Step},
      {"STEP header after a BOM and blank lines", "\xEF\xBB\xBF\r\n ISO-10303-21;", "a",
       InputFormat::Step},
      {"binary glTF magic", std::string("glTF\x02\0\0\0", 8), "a.stp", InputFormat::Gltf},
      {"glTF JSON", "{\n  \"asset\": {\"version\": \"2.0\"}", "a.json", InputFormat::Gltf},
      {"glTF JSON starting with another key", "{\"scene\": 0, \"asset\": {}}", "x",
       InputFormat::Gltf},
      {"assembly file", "{\"root\": {\"name\": \"R\"}}", "a.gltf", InputFormat::Json},
      {"assembly file with a description first", "{ \"description\": \"x\" }", "a",
       InputFormat::Json},
      {"random bytes named .stp", "\x01\x02garbage", "dir.v2/a.STP", InputFormat::Step},
      {"random bytes named .step", "garbage", "a.step", InputFormat::Step},
      {"random bytes named .glb", "garbage", "a.glb", InputFormat::Gltf},
      {"empty file named .gltf", "", "a.gltf", InputFormat::Gltf},
      {"random bytes without extension", "garbage", "dir.stp/file", std::nullopt},
      {"an OBJ file", "# cube\nv 0 0 0\nv 1 0 0\n", "cube.obj", std::nullopt},
      {"zeros", std::string(16, '\0'), "/dev/zero", std::nullopt},
      {"broken JSON without extension", "{\"roo", "file", InputFormat::Json},
      {"nothing without extension", "", "file", InputFormat::Json},
      {"an empty object", "{}", "a.gltf", InputFormat::Gltf},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectInputFormat(c.head, c.path), c.format);
  }
}

// The names match exactly and in lower case; "glb" is a file extension, not a format name.
TEST(InputFormat, NamesOfTheOverride) {
  EXPECT_EQ(InputFormatFromName("json"), InputFormat::Json);
  EXPECT_EQ(InputFormatFromName("step"), InputFormat::Step);
  EXPECT_EQ(InputFormatFromName("gltf"), InputFormat::Gltf);
  EXPECT_FALSE(InputFormatFromName("STEP").has_value());
  EXPECT_FALSE(InputFormatFromName("glb").has_value());
}

// The third "nut" finds "nut.2" taken and gets "nut.3". An empty name follows the same rule: the
// first stays empty, the second becomes ".2".
TEST(SiblingNames, LaterDuplicatesGetTheSmallestFreeSuffix) {
  SiblingNames names;
  std::vector<std::string> taken;
  for (const char* name : {"nut", "nut", "nut.2", "bolt", "nut", "", ""}) {
    taken.push_back(names.Take(name));
  }
  // "nut.2" was taken by the second "nut", so the file's own "nut.2" moves on.
  EXPECT_THAT(taken, ElementsAre("nut", "nut.2", "nut.2.2", "bolt", "nut.3", "", ".2"));
}

// The first keeps "part" and the i-th gets "part.i", so the last is "part.10000". The set drops
// repeats, so its size proves that no name was given twice.
TEST(SiblingNames, ManyEqualNamesStayDistinct) {
  SiblingNames names;
  std::set<std::string> taken;
  for (int i = 0; i < 10000; ++i) taken.insert(names.Take("part"));
  EXPECT_EQ(taken.size(), 10000u);
  EXPECT_EQ(taken.count("part.10000"), 1u);
}

// Built from the leaf up, because push_back copies: a child added to shaft after shaft is in the
// root would be missing from the tree.
AssemblyDescription Gearbox() {
  AssemblyDescription d;
  d.root.name = "Gearbox";
  InstanceDescription shaft;
  shaft.name = "Shaft";
  InstanceDescription bearing;
  bearing.name = "Bearing.1";
  shaft.children.push_back(bearing);
  d.root.children.push_back(shaft);
  return d;
}

// An empty string returned means success. The leading slash is optional and adds no empty first
// name.
TEST(ActivePath, NamesInstancesFromTheRoot) {
  for (const char* path : {"Gearbox/Shaft/Bearing.1", "/Gearbox/Shaft/Bearing.1"}) {
    SCOPED_TRACE(path);
    AssemblyDescription d = Gearbox();
    EXPECT_EQ(SetActivePath(d, path), "");
    ASSERT_TRUE(d.active.has_value());
    EXPECT_THAT(*d.active, ElementsAre("Gearbox", "Shaft", "Bearing.1"));
  }
  AssemblyDescription d = Gearbox();
  EXPECT_EQ(SetActivePath(d, "Gearbox"), "");
  EXPECT_THAT(*d.active, ElementsAre("Gearbox"));
}

// The path must begin with the root's name, and empty names are not skipped: a trailing or doubled
// slash asks for a child named "". The last case checks that an escape byte in the path reaches
// the message as the visible text \x1b.
TEST(ActivePath, RefusesAPathThatNamesNoInstanceAndKeepsTheOldOne) {
  const struct {
    const char* path;
    const char* message;
  } kCases[] = {
      {"", "expected the root's name \"Gearbox\""},
      {"Shaft", "starts with \"Shaft\""},
      {"Gearbox/Bearing.1", "\"Bearing.1\", which is no child of /Gearbox"},
      {"Gearbox/Shaft/", "\"\", which is no child of /Gearbox/Shaft"},
      {"Gearbox//Shaft", "\"\", which is no child of /Gearbox"},
      {"Gearbox/\x1b[2J", "\\x1b[2J"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    AssemblyDescription d = Gearbox();
    // Set beforehand, so that a refused path that cleared or partly overwrote the active path
    // would show.
    d.active = std::vector<std::string>{"Gearbox", "Shaft"};
    EXPECT_THAT(SetActivePath(d, c.path), HasSubstr(c.message));
    EXPECT_THAT(*d.active, ElementsAre("Gearbox", "Shaft"));
  }
}

}  // namespace
}  // namespace zot::tool
