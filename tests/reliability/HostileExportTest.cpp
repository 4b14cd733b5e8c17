// Hostile export sequences given to zotprs decode: the node tree read back from the
// entries stays a tree, whatever paths the entries carry, and every view of it ends.

#include <cstddef>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DecodedExport.h"
#include "ExportBytes.h"
#include "ExportTree.h"
#include "ExportViews.h"

namespace zot::test {
namespace {

using reader::testing::IndexedExport;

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
    const IndexedExport sequence(WithPaths(c.paths));
    ASSERT_TRUE(sequence.status().ok()) << sequence.status().ToString();
    const tool::ExportTree tree = tool::TreeFromEntries(sequence.index());
    for (const auto& [child, parent] : tree.parent) {
      // Post-order numbering puts every parent above its children.
      EXPECT_GT(parent, child);
    }
    std::ostringstream text;
    std::ostringstream json;
    std::ostringstream dot;
    tool::WriteTextView(text, sequence.index(), tree);
    tool::WriteJsonView(json, sequence.index(), tree);
    tool::WriteDotView(dot, sequence.index(), tree);
    EXPECT_FALSE(text.str().empty());
  }
}

// Takes every character and keeps only their count.
class CountingBuffer : public std::streambuf {
 public:
  std::size_t count = 0;

 protected:
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char*, std::streamsize n) override {
    count += static_cast<std::size_t>(n);
    return n;
  }
};

// One entry whose path climbs through every node: the drawn tree is a chain as deep
// as the entry is long, which a few hundred kilobytes of input make deep enough to
// exhaust the stack of a recursive drawing, and whose indented drawing would grow with
// the square of the depth (125 GB at this depth).
TEST(HostileExportTest, DeepChainIsDrawnWithoutDeepRecursionInLinearSpace) {
  constexpr std::int32_t kDepth = 250000;
  std::vector<std::int32_t> path(kDepth);
  for (std::int32_t i = 0; i < kDepth; ++i) path[static_cast<std::size_t>(i)] = i + 1;
  reader::DecodedExport decoded = WithPaths({path});
  decoded.node_count = kDepth;
  decoded.nodes.resize(kDepth);
  const IndexedExport sequence(decoded);
  ASSERT_TRUE(sequence.status().ok()) << sequence.status().ToString();
  const tool::ExportTree tree = tool::TreeFromEntries(sequence.index());
  ASSERT_EQ(tree.parent.size(), static_cast<std::size_t>(kDepth - 1));

  std::ostringstream out;
  tool::WriteTextView(out, sequence.index(), tree);
  const std::string text = out.str();
  // Every level is drawn: the deepest, the owner of the entry, with its level.
  EXPECT_NE(text.find("  [level " + std::to_string(kDepth - 1) + "] `-- 1 (no record)  [PART]\n"),
            std::string::npos);
  // The path shows its ends and counts what it leaves out.
  EXPECT_NE(text.find(" > ... " + std::to_string(kDepth - tool::kTextFoldPath) + " nodes ... > "),
            std::string::npos);
  // A line or two per node, each of a bounded length.
  EXPECT_LT(text.size(), 100u * kDepth);

  CountingBuffer json;
  std::ostream jsonOut(&json);
  tool::WriteJsonView(jsonOut, sequence.index(), tree);
  // The JSON view keeps the whole path: at least its digits and separators.
  EXPECT_GT(json.count, 6u * kDepth);
}

}  // namespace
}  // namespace zot::test
