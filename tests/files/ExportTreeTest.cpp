/*
 * Tests how a tree is rebuilt from an export's entry paths and how its nodes get names and labels.
 * Each test passes a hand-built DecodedExport through IndexedExport and hands the index to
 * TreeFromEntries; NameNodes then matches the tree with a parsed assembly description, and
 * NodeLabel gives the text for one node. The fixture and kWorkedExample describe the same shape,
 * so a change to one needs the same change in the other.
 */
#include "ExportTree.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "AssemblyFile.h"
#include "ExportBytes.h"

namespace zot::tool {
namespace {

using reader::testing::IndexedExport;

// The worked example's shape as a second export numbers it: C 5, A 6, B 7, R 8, with
// items 1 to 8 in the node table.
reader::DecodedExport SecondExportOfTheWorkedExample() {
  reader::DecodedExport decoded;
  decoded.node_count = 8;
  for (int k = 1; k <= 8; ++k) {
    reader::NodeItem item;
    reader::NodeRecord record;
    const std::string id = "id" + std::to_string(k);
    record.identifier.assign(id.begin(), id.end());
    item.record = record;
    decoded.nodes.push_back(item);
  }
  // Paths run from owner to root: C under A under R, then B under R. Nodes 1 to 4 are in the table
  // but on no path.
  reader::ExportEntry c;
  c.node_numbers = {5, 6, 8};
  reader::ExportEntry b;
  b.node_numbers = {7, 8};
  decoded.entries = {c, b};
  return decoded;
}

AssemblyDescription Parse(const std::string& text) {
  AssemblyResult result = ParseAssembly(text, "test.json");
  // EXPECT rather than ASSERT, which cannot return from a function with a result; after a failure
  // the test goes on with an empty description.
  EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error().ToString());
  return result.ok() ? result.value() : AssemblyDescription{};
}

// H is not shown, so neither H nor D has a node in the tree. The rest, walked children first, is
// C, A, B, R, which matches nodes 5 to 8.
constexpr char kWorkedExample[] = R"({"root": {"name": "R", "children": [
    {"name": "A", "children": [
        {"name": "C", "representation": {"documents": [{"type": "ZOTPart", "id": "c"}]}}]},
    {"name": "H", "shown": false, "children": [
        {"name": "D", "representation": {"documents": [{"type": "ZOTPart", "id": "d"}]}}]},
    {"name": "B", "representation": {"documents": [{"type": "ZOTPart", "id": "b"}]}}]}})";

TEST(ExportTree, EntriesGiveEveryNodeAndItsParentInListingOrder) {
  const IndexedExport second(SecondExportOfTheWorkedExample());
  ASSERT_TRUE(second.status().ok());
  ExportTree tree = TreeFromEntries(second.index());
  EXPECT_EQ(tree.root, 8);
  EXPECT_EQ(tree.children[8], (std::vector<std::int32_t>{6, 7}));
  EXPECT_EQ(tree.children[6], (std::vector<std::int32_t>{5}));
  EXPECT_TRUE(tree.Contains(5));
  EXPECT_FALSE(tree.Contains(4));  // an earlier export's node
}

// Paths a hostile sequence may hold: a node given a second parent keeps its first, a
// step that does not rise is left out, and numbers outside the node table count as
// any other.
TEST(ExportTree, PathsKeepEachNodesFirstRisingParentWhateverItsNumber) {
  reader::DecodedExport decoded = SecondExportOfTheWorkedExample();
  decoded.node_count = 4;
  decoded.nodes.resize(4);
  decoded.entries.clear();
  // The first path puts 1 under 3 and 3 under 9. The second adds 2 under 3 but cannot move 3 to
  // 10, nor can the third move 1 to 4. Falling steps such as 4 to 2 and 12 to 11 add nothing, so
  // 11 and 12 do not appear.
  for (const std::vector<std::int32_t>& path : std::vector<std::vector<std::int32_t>>{
           {1, 3, 9}, {2, 3, 10}, {1, 4, 9}, {4, 2, 9}, {-5, 0, 9}, {12, 11, 9}, {6, 9}}) {
    reader::ExportEntry entry;
    entry.node_numbers = path;
    decoded.entries.push_back(entry);
  }
  const IndexedExport sequence(decoded);
  // Such paths still index, since decoding checks bounds and counts but not whether the numbers
  // are consistent.
  ASSERT_TRUE(sequence.status().ok()) << sequence.status().ToString();
  const ExportTree tree = TreeFromEntries(sequence.index());
  EXPECT_EQ(tree.root, 9);
  EXPECT_EQ(tree.parent, (std::map<std::int32_t, std::int32_t>{
                             {-5, 0}, {0, 9}, {1, 3}, {2, 3}, {3, 9}, {4, 9}, {6, 9}}));
  // Children are expected in rising order: the paths reach those of 9 as 3, 4, 0, 6, yet 0 comes
  // first.
  EXPECT_EQ(tree.children, (std::map<std::int32_t, std::vector<std::int32_t>>{
                               {0, {-5}}, {3, {1, 2}}, {9, {0, 3, 4, 6}}}));
}

TEST(ExportTree, NamesFollowThePostOrderNumberingEndingAtTheRoot) {
  const IndexedExport second(SecondExportOfTheWorkedExample());
  ExportTree tree = TreeFromEntries(second.index());
  ASSERT_TRUE(NameNodes(Parse(kWorkedExample), tree));
  EXPECT_EQ(tree.names,
            (std::map<std::int32_t, std::string>{{5, "C"}, {6, "A"}, {7, "B"}, {8, "R"}}));
  EXPECT_EQ(NodeLabel(second.index(), tree, 6), "A");
  // Node 2 is in the table but not in the tree, so it has no name and its label is the quoted
  // identifier.
  EXPECT_EQ(NodeLabel(second.index(), tree, 2), "\"id2\"");
}

// Wrong names are worse than none: an assembly that yields another shape names nothing.
TEST(ExportTree, AssemblyOfAnotherShapeNamesNothing) {
  // If the example lacks the text in from, find returns npos and replace throws, so no case can
  // run on the unchanged example.
  auto replaced = [](const std::string& from, const std::string& to) {
    std::string text = kWorkedExample;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // With H shown, H and D would need nodes as well: six names for a tree of four nodes.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"H shown", replaced("\"shown\": false", "\"shown\": true")},
      {"C of an unknown type", replaced("{\"type\": \"ZOTPart\", \"id\": \"c\"}",
                                        "{\"type\": \"CATPart\", \"id\": \"c\"}")},
      {"A without its product interface",
       replaced("{\"name\": \"A\",", "{\"name\": \"A\", \"without\": [\"ZOTIProduct\"],")},
  };
  for (const auto& [what, text] : cases) {
    SCOPED_TRACE(what);
    const IndexedExport second(SecondExportOfTheWorkedExample());
    ExportTree tree = TreeFromEntries(second.index());
    EXPECT_FALSE(NameNodes(Parse(text), tree));
    EXPECT_TRUE(tree.names.empty());
    EXPECT_EQ(NodeLabel(second.index(), tree, 6), "\"id6\"");
  }
}

TEST(ExportTree, LabelsWithoutARecordOrOutsideTheTable) {
  reader::DecodedExport decoded = SecondExportOfTheWorkedExample();
  decoded.nodes[0].record.reset();
  // Node numbers start at 1, so index 1 is node 2. Neither byte is printable, and the label must
  // show both as escapes.
  decoded.nodes[1].record->identifier = {0x00, 0xff};
  const IndexedExport second(decoded);
  ExportTree tree = TreeFromEntries(second.index());
  EXPECT_EQ(NodeLabel(second.index(), tree, 1), "(no record)");
  EXPECT_EQ(NodeLabel(second.index(), tree, 2), "\"\\x00\\xff\"");
  // The table ends at 8, so 9 and 0 are the nearest numbers outside it on either side.
  EXPECT_EQ(NodeLabel(second.index(), tree, 9), "(no such node)");
  EXPECT_EQ(NodeLabel(second.index(), tree, 0), "(no such node)");
}

}  // namespace
}  // namespace zot::tool
