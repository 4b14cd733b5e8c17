// Large assembly files: a flat product of 10^5 children loads, with every check still
// made at that size, and builds the host assembly. Time is the benchmark's business
// (zot_tool_bench); this pins that the load completes and finds what it must.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "host/Assembly.h"

namespace zot::test {
namespace {

using ::testing::HasSubstr;

constexpr int kSiblings = 100000;

// A root with `count` children, each with one representation; `extra` is appended
// to the children as it is.
std::string FlatFile(int count, const std::string& extra = {}) {
  std::string text = R"({"root": {"name": "R", "children": [)";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += (i == 0 ? "" : ",\n");
    text += R"({"name": "c)" + n +
            R"(", "representation": {"documents": [{"type": "ZOTPart", "id": "p)" + n + R"("}]}})";
  }
  return text + extra + "]}, \"active\": [\"R\", \"c" + std::to_string(count - 1) + "\"]}";
}

TEST(AssemblyFileSizeTest, FlatFileOfOneHundredThousandSiblingsLoadsAndBuilds) {
  const tool::AssemblyResult result = tool::ParseAssembly(FlatFile(kSiblings), "flat.json");
  ASSERT_TRUE(result.ok()) << result.error().ToString();
  const tool::AssemblyDescription& d = result.value();
  ASSERT_EQ(d.root.children.size(), static_cast<std::size_t>(kSiblings));
  const tool::InstanceDescription& last = d.root.children.back();
  EXPECT_EQ(last.name, "c" + std::to_string(kSiblings - 1));
  ASSERT_TRUE(last.representation.has_value());
  EXPECT_EQ(last.representation->at(0).id, "p" + std::to_string(kSiblings - 1));

  host::Assembly assembly;
  tool::BuildAssembly(d, assembly);
  EXPECT_EQ(assembly.InstanceCount(), static_cast<std::size_t>(kSiblings) + 1);
}

TEST(AssemblyFileSizeTest, DuplicateNameAmongOneHundredThousandSiblingsIsFound) {
  const tool::AssemblyResult result =
      tool::ParseAssembly(FlatFile(kSiblings, R"(, {"name": "c17"})"), "flat.json");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().pointer, "/root/children/" + std::to_string(kSiblings) + "/name");
  EXPECT_THAT(result.error().message,
              HasSubstr("found \"c17\" again (first at /root/children/17)"));
}

}  // namespace
}  // namespace zot::test
