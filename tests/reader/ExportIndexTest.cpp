/*
 * Runs ExportIndex::Build and DecodeExport over the same bytes and holds the two results against
 * each other. The decoder is the reference, so these tests pin agreement between the two readers,
 * not the decoded values themselves. On input that decodes, ExpectSameParts walks nodes, entries
 * and the active object in the order they stand in the bytes. On cut input the status texts are
 * compared, and the index must come out empty.
 */
#include "ExportIndex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportBytes.h"
#include "ExportDecoder.h"

namespace zot::reader {
namespace {

using testing::ExportBytes;

// The index reads each part again from its offset; every part must come out as the
// whole decode gives it.
void ExpectSameParts(const ExportIndex& index, const DecodedExport& decoded) {
  EXPECT_EQ(index.size(), decoded.size);
  // The counts are asserted, not just expected, because the loops below call the index with
  // positions taken from the decoded side. A failed assertion leaves only this helper, so the
  // caller goes on with its next case.
  ASSERT_EQ(index.node_count(), decoded.node_count);
  for (std::size_t i = 0; i < decoded.nodes.size(); ++i) {
    SCOPED_TRACE("node " + std::to_string(i + 1));
    const NodeItem item = index.Node(i);
    EXPECT_EQ(item.offset, decoded.nodes[i].offset);
    EXPECT_EQ(item.length, decoded.nodes[i].length);
    ASSERT_EQ(item.record.has_value(), decoded.nodes[i].record.has_value());
    // Both sides are known to agree here, so this also keeps decoded.nodes[i].record from being
    // dereferenced when it is empty.
    if (!item.record) continue;
    EXPECT_EQ(item.record->identifier, decoded.nodes[i].record->identifier);
    EXPECT_EQ(item.record->time_stamp, decoded.nodes[i].record->time_stamp);
    EXPECT_EQ(item.record->storage_name, decoded.nodes[i].record->storage_name);
    EXPECT_EQ(item.record->trailing_bytes, decoded.nodes[i].record->trailing_bytes);
  }
  EXPECT_EQ(index.entry_count_offset(), decoded.entry_count_offset);
  ASSERT_EQ(index.entry_count(), decoded.entries.size());
  for (std::size_t i = 0; i < decoded.entries.size(); ++i) {
    SCOPED_TRACE("entry " + std::to_string(i + 1));
    const ExportEntry entry = index.Entry(i);
    EXPECT_EQ(entry.offset, decoded.entries[i].offset);
    EXPECT_EQ(entry.node_numbers, decoded.entries[i].node_numbers);
    EXPECT_EQ(entry.tag, decoded.entries[i].tag);
    EXPECT_EQ(entry.identifier, decoded.entries[i].identifier);
    EXPECT_EQ(entry.placement, decoded.entries[i].placement);
  }
  ASSERT_EQ(index.has_active(), decoded.active.has_value());
  // Without an active object there is nothing to compare, and Active() and Child() must not be
  // asked for one.
  if (!decoded.active) return;
  EXPECT_EQ(index.Active().offset, decoded.active->offset);
  EXPECT_EQ(index.Active().active_number, decoded.active->active_number);
  EXPECT_EQ(index.Active().trailing_bytes, decoded.active->trailing_bytes);
  // Active() gives the sequence without its child blocks, unlike decoded.active; they are read one
  // at a time through child_count() and Child().
  EXPECT_TRUE(index.Active().children.empty());
  ASSERT_EQ(index.child_count(), decoded.active->children.size());
  for (std::size_t j = 0; j < index.child_count(); ++j) {
    SCOPED_TRACE("child block " + std::to_string(j + 1));
    const ChildBlock block = index.Child(j);
    EXPECT_EQ(block.offset, decoded.active->children[j].offset);
    EXPECT_EQ(block.child_number, decoded.active->children[j].child_number);
    EXPECT_EQ(block.instance_numbers, decoded.active->children[j].instance_numbers);
  }
}

TEST(ExportIndexTest, EveryPartReadAgainIsThePartTheDecoderGives) {
  ExportBytes without_record;
  // Two nodes, the first with item length 0 and so no record, then one entry and no trailer.
  without_record.Int32(2).Int32(0).Item(testing::RecordC()).Int32(1);
  without_record.Entry({1, 2}, "FILE", "", testing::kPlacementB);
  ExportBytes padded;
  // The last argument adds three bytes after the record's fields, and the Int32(7) below leaves
  // four after the last child block, so both trailing_bytes fields are compared with something in
  // them. The second block has no instance numbers.
  padded.Int32(1).Item(ExportBytes::NodeRecord("id", 1, "doc", 4, 3)).Int32(1);
  padded.Entry({1}, "DBMS", "d", testing::kPlacementC);
  padded.Active(1, {{1, {1, 1}}, {1, {}}}).Int32(7);
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } kCases[] = {
      {"first export of the worked example", testing::FirstExport().bytes()},
      {"second export", testing::SecondExport().bytes()},
      {"an item without record, no active object", without_record.bytes()},
      {"record and trailer with bytes to spare, two child blocks", padded.bytes()},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DecodedExport decoded;
    ASSERT_TRUE(DecodeExport(c.bytes.data(), c.bytes.size(), &decoded).ok());
    ExportIndex index;
    const ReadStatus status = ExportIndex::Build(c.bytes.data(), c.bytes.size(), &index);
    ASSERT_TRUE(status.ok()) << status.ToString();
    // The index points at the caller's buffer and holds no copy, so the bytes must outlive it;
    // here kCases keeps them.
    EXPECT_EQ(index.data(), c.bytes.data());
    ExpectSameParts(index, decoded);
  }
}

// Every cut of the first export fails where the decoder fails, and leaves no index
// that could be read.
TEST(ExportIndexTest, EveryTruncationFailsAsTheDecoderFails) {
  const std::vector<unsigned char> bytes = testing::FirstExport().bytes();
  // One index serves every cut. It is filled first, and again by the cut at 452, so the zero
  // counts below show that a failed Build clears what an earlier one left.
  ExportIndex index;
  ASSERT_TRUE(ExportIndex::Build(bytes.data(), bytes.size(), &index).ok());
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    DecodedExport decoded;
    const ReadStatus expected = DecodeExport(bytes.data(), cut, &decoded);
    const ReadStatus status = ExportIndex::Build(bytes.data(), cut, &index);
    EXPECT_EQ(status.ToString(), expected.ToString());
    if (status.ok()) continue;  // 452: the export without active object
    EXPECT_EQ(index.node_count(), 0);
    EXPECT_EQ(index.entry_count(), 0u);
    EXPECT_FALSE(index.has_active());
  }
}

}  // namespace
}  // namespace zot::reader
