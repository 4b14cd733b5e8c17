// Hostile export sequences given to zotprs decode: the node tree read back from the
// entries stays a tree, whatever paths the entries carry, and every view of it ends.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecodedExport.h"
#include "ExportTree.h"
#include "ExportViews.h"

namespace zot::test {
namespace {

reader::DecodedExport WithPaths(const std::vector<std::vector<std::int32_t>>& paths) {
  reader::DecodedExport decoded;
  decoded.node_count = 4;
  decoded.nodes.resize(4);
  for (const auto& path : paths) {
    reader::ExportEntry entry;
    entry.node_numbers = path;
    entry.tag = "PART";
    decoded.entries.push_back(entry);
  }
  return decoded;
}

TEST(HostileExportTest, PathsThatLoopGiveATreeAndViewsThatEnd) {
  const struct {
    const char* name;
    std::vector<std::vector<std::int32_t>> paths;
  } kCases[] = {
      {"two entries in opposite directions", {{1, 2}, {2, 1}}},
      {"a node its own parent", {{1, 1}}},
      {"a loop through three nodes", {{1, 2, 3}, {3, 1}}},
      {"a path falling towards the root", {{4, 3, 2, 1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const reader::DecodedExport decoded = WithPaths(c.paths);
    const tool::ExportTree tree = tool::TreeFromEntries(decoded);
    for (const auto& [child, parent] : tree.parent) {
      // Post-order numbering puts every parent above its children.
      EXPECT_GT(parent, child);
    }
    std::ostringstream text;
    std::ostringstream json;
    std::ostringstream dot;
    tool::WriteTextView(text, decoded, tree);
    tool::WriteJsonView(json, decoded, tree);
    tool::WriteDotView(dot, decoded, tree);
    EXPECT_FALSE(text.str().empty());
  }
}

}  // namespace
}  // namespace zot::test
