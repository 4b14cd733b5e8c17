// Hostile assembly files: every text the loader is given ends in a description or
// an error value, never in an exception.

#include <string>

#include <gtest/gtest.h>

#include "AssemblyFile.h"

namespace zot::test {
namespace {

TEST(HostileInputTest, NumbersBeyondDoubleAreErrorsNotExceptions) {
  const struct {
    const char* text;
    const char* where;  // line and column of the number's last byte
  } kCases[] = {
      {"10955e109554,", "1:12"},
      {"1e400", "1:5"},
      {R"({"root": {"name": "R", "placement": [1e999, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}})", "1:42"},
      {R"({"root": {"name": "R", "component": -1e309}})", "1:42"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    tool::AssemblyResult result = tool::AssemblyResult(tool::AssemblyError{});
    ASSERT_NO_THROW(result = tool::ParseAssembly(c.text, "hostile.json"));
    ASSERT_FALSE(result.ok());
    const std::string prefix = std::string("hostile.json:") + c.where + ": not valid JSON: ";
    EXPECT_EQ(result.error().ToString().rfind(prefix, 0), 0u) << result.error().ToString();
    EXPECT_NE(result.error().message.find("number overflow"), std::string::npos);
  }
}

// Nesting far deeper than any assembly, in the places the loader looks into and in
// one it only skips, is refused without exhausting the stack.
TEST(HostileInputTest, DeepNestingIsRefused) {
  constexpr int kDepth = 100000;
  const std::string arrays = std::string(kDepth, '[') + std::string(kDepth, ']');
  std::string objects;
  for (int i = 0; i < kDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kDepth, '}');
  std::string instances = "{\"root\": ";
  for (int i = 0; i < 5000; ++i) instances += "{\"name\": \"n\", \"children\": [";
  instances += "{\"name\": \"leaf\"}";
  for (int i = 0; i < 5000; ++i) instances += "]}";
  instances += "}";
  const struct {
    const char* name;
    std::string text;
  } kCases[] = {
      {"arrays", arrays},
      {"objects", objects},
      {"description", R"({"description": )" + arrays + R"(, "root": {"name": "R"}})"},
      {"instances", instances},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    tool::AssemblyResult result = tool::AssemblyResult(tool::AssemblyError{});
    ASSERT_NO_THROW(result = tool::ParseAssembly(c.text, "deep.json"));
    EXPECT_FALSE(result.ok());
  }
}

}  // namespace
}  // namespace zot::test
