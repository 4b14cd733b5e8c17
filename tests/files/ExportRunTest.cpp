#include "ExportRun.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host/Assembly.h"

namespace zot::tool {
namespace {

using ::testing::HasSubstr;

// The platform's error out of the export becomes an error value, not a crash.
TEST(ExportRun, PlatformErrorIsReportedWithTheRun) {
  host::Assembly assembly;
  host::Instance& root = assembly.Root("R");
  root.Child("A").Representation({{"ZOTPart", "a"}});
  // No editor: the root is the active node; with children, the export asks for its
  // defining product, and a null one makes the library use a null feature handle.
  assembly.GetReference("R").DefiningProductNull();
  assembly.ClearEditor();
  auto result = RunExport(assembly, 2);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(),
              HasSubstr("the platform raised an error during the export (run 1 of 2)"));
}

TEST(ExportRun, NullExportNamesTheRun) {
  host::Assembly assembly;
  assembly.Root("R").Child("A");
  auto result = RunExport(assembly, 1);
  ASSERT_FALSE(result.ok());
  EXPECT_THAT(result.error(), HasSubstr("the export returned no sequence: "));
}

}  // namespace
}  // namespace zot::tool
