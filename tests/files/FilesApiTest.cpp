// What the library's API promises beyond what zotprs shows: the description released
// after the build names no node but leaves the summary's counts, and the pending
// output's temporary is removed on demand, as a signal handler asks it, an output file
// holds what a rendering writes to a stream, and an input opened once is read as it
// was looked at.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Output.h>
#include <ZOTPrsExport/Summary.h>

namespace zot::files {
namespace {

namespace fs = std::filesystem;

// Each assembly is built just before its export: the last host built holds the
// current editor.
TEST(FilesApi, AReleasedDescriptionNamesNoNodeButKeepsTheSummarysCounts) {
  for (const bool released : {false, true}) {
    SCOPED_TRACE(released ? "released" : "named");
    auto assembly = Assembly::Sample();
    ASSERT_TRUE(assembly);
    ASSERT_FALSE(assembly.value().Build());
    if (released) assembly.value().ReleaseDescription();
    auto sequence = Export(assembly.value());
    ASSERT_TRUE(sequence) << sequence.error().message;
    auto decoded = Decode(sequence.value().bytes(), "", &assembly.value());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded.value().nodes.back().name.empty(), released);
    auto summary = Summarize(sequence.value().bytes(), kSampleName, "json", &assembly.value());
    ASSERT_TRUE(summary) << summary.error().message;
    EXPECT_EQ(summary.value().instances, std::optional<std::size_t>(14));
    ASSERT_TRUE(summary.value().active.has_value());
    EXPECT_EQ(summary.value().active->path, std::optional<std::string>("Gearbox/InputShaft"));
  }
}

// A rendering of the last export's own bytes reads the index the export made of them;
// other bytes (a copy, an earlier export's) are indexed anew: each writes the same.
TEST(FilesApi, ARenderingWritesTheSameWithTheExportsIndexOrItsOwn) {
  auto assembly = Assembly::Sample();
  ASSERT_TRUE(assembly);
  auto first = Export(assembly.value());
  ASSERT_TRUE(first) << first.error().message;
  auto last = Export(assembly.value());
  ASSERT_TRUE(last) << last.error().message;
  const auto written = [&](std::string_view bytes, const char* format) {
    auto rendering =
        Rendering::Prepare(bytes, *FindOutputFormat(format), kSampleName, &assembly.value());
    EXPECT_TRUE(rendering) << rendering.error().message;
    std::ostringstream out;
    if (rendering) {
      EXPECT_FALSE(rendering.value().Write(out));
    }
    return out.str();
  };
  for (const char* format : {"text", "json", "gltf"}) {
    SCOPED_TRACE(format);
    for (const Sequence* sequence : {&first.value(), &last.value()}) {
      const std::string copy(sequence->bytes());
      const std::string own = written(copy, format);
      EXPECT_FALSE(own.empty());
      EXPECT_EQ(written(sequence->bytes(), format), own);
    }
    EXPECT_NE(written(first.value().bytes(), format), written(last.value().bytes(), format));
  }
}

// An output file goes back to give a .glb its lengths once the JSON is written; a
// string stream has them counted first: the same bytes either way, and the same
// again over an older file.
TEST(FilesApi, AnOutputFileHoldsTheBytesARenderingWritesToAStream) {
  auto assembly = Assembly::Sample();
  ASSERT_TRUE(assembly);
  auto exported = Export(assembly.value());
  ASSERT_TRUE(exported) << exported.error().message;
  const fs::path dir = fs::temp_directory_path() / ("files-api-out-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path path = dir / "out";
  for (const char* format : {"glb", "gltf", "raw"}) {
    SCOPED_TRACE(format);
    auto rendering = Rendering::Prepare(exported.value().bytes(), *FindOutputFormat(format),
                                        kSampleName, &assembly.value());
    ASSERT_TRUE(rendering) << rendering.error().message;
    std::ostringstream streamed;
    ASSERT_FALSE(rendering.value().Write(streamed));
    for (int time = 0; time < 2; ++time) {
      auto file = OutputFile::Open(path.string());
      ASSERT_TRUE(file) << file.error().message;
      ASSERT_FALSE(rendering.value().Write(file.value().stream()));
      ASSERT_FALSE(file.value().Commit());
      std::ifstream in(path, std::ios::binary);
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), streamed.str());
    }
  }
  fs::remove_all(dir);
}

TEST(FilesApi, ThePendingOutputsTemporaryIsRemovedOnDemand) {
  const fs::path dir = fs::temp_directory_path() / ("files-api-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  EXPECT_FALSE(RemovePendingOutput());
  {
    auto file = OutputFile::Open((dir / "out.txt").string());
    ASSERT_TRUE(file) << file.error().message;
    file.value().stream() << "partial";
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    EXPECT_TRUE(RemovePendingOutput());
    EXPECT_FALSE(RemovePendingOutput());
    EXPECT_TRUE(fs::is_empty(dir));
  }
  EXPECT_FALSE(fs::exists(dir / "out.txt"));
  fs::remove_all(dir);
}

// The format zotprs info chooses by is told from the file opened, and the load or
// the read takes that same file, though another has taken its name since; an input
// is read once.
TEST(FilesApi, AnOpenedInputIsReadAsItWasLookedAtAndOnce) {
  auto sample = Assembly::Sample();
  ASSERT_TRUE(sample);
  auto exported = Export(sample.value());
  ASSERT_TRUE(exported);
  const std::string sequence(exported.value().bytes());
  const std::string assemblyText =
      R"({"root": {"name": "R", "children": [{"name": "A", "representation": {"documents":
          [{"type": "ZOTPart", "id": "A.part"}]}}]}})";
  const std::string path = ::testing::TempDir() + "files-api-opened.input";
  const std::string other = ::testing::TempDir() + "files-api-replacement.input";
  for (const bool isSequence : {false, true}) {
    SCOPED_TRACE(isSequence ? "sequence replaced by an assembly file"
                            : "assembly file replaced by a sequence");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        << (isSequence ? sequence : assemblyText);
    std::istringstream unused;
    auto input = Input::Open(path, unused);
    ASSERT_TRUE(input) << input.error().message;
    std::ofstream(other, std::ios::binary | std::ios::trunc)
        << (isSequence ? assemblyText : sequence);
    ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
    EXPECT_FALSE(input.value().stream());
    EXPECT_EQ(input.value().format().has_value(), !isSequence);
    if (isSequence) {
      auto read = ReadSequence(input.value());
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(read.value(), sequence);
    } else {
      auto loaded = Assembly::Load(input.value());
      ASSERT_TRUE(loaded) << loaded.error().message;
      ASSERT_FALSE(loaded.value().Build());
      auto decoded = Decode(Export(loaded.value()).value().bytes(), "", &loaded.value());
      ASSERT_TRUE(decoded);
      EXPECT_EQ(decoded.value().nodes.back().name, "R");
      EXPECT_EQ(decoded.value().entries.at(0).document, "A.part");
    }
    auto again = ReadSequence(input.value());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, InputName(path) + ": the input was read already");
  }
  std::remove(path.c_str());
}

// An error says where, beside its message: the JSON pointer of an assembly file's
// offending value, the byte offset in a sequence.
TEST(FilesApi, AnErrorSaysWhereAsFields) {
  auto parsed =
      Assembly::Parse(R"({"root": {"name": "R", "children": [{"name": 7}]}})", "bad.json");
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error().pointer, "/root/children/0/name");
  EXPECT_FALSE(parsed.error().offset);

  auto sample = Assembly::Sample();
  ASSERT_TRUE(sample);
  auto sequence = Export(sample.value());
  ASSERT_TRUE(sequence);
  const std::string_view cut = sequence.value().bytes().substr(0, sequence.value().size() - 3);
  for (const auto& failed : {Decode(cut).error(), Validate(cut).error()}) {
    ASSERT_TRUE(failed.offset);
    EXPECT_NE(failed.message.find("at byte " + std::to_string(*failed.offset) + ":"),
              std::string::npos)
        << failed.message;
    EXPECT_EQ(failed.pointer, "");
  }
}

}  // namespace
}  // namespace zot::files
