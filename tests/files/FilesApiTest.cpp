// What the library's API promises beyond what zotprs shows: the description released
// after the build names no node but leaves the summary's counts, and the pending
// output's temporary is removed on demand, as a signal handler asks it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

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

}  // namespace
}  // namespace zot::files
