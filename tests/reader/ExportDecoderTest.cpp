/*
 * Decodes byte sequences built with ExportBytes and checks values, offsets and error texts
 * exactly. Most tests start from one export of 460 bytes: it is decoded whole, then cut short or
 * patched in one field to see where decoding stops and what it reports. A failed decode still
 * leaves the parts read so far in the output, and a test relies on that. Smaller sequences cover
 * empty items, child blocks and a single record, and the last test covers document tags and byte
 * escaping.
 */
#include "ExportDecoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DocumentTags.h"
#include "ExportBytes.h"

namespace zot::reader {
namespace {

using ::testing::ElementsAre;
using testing::ExportBytes;
using testing::PutInt32At;

ReadStatus Decode(const std::vector<unsigned char>& bytes, DecodedExport* out) {
  return DecodeExport(bytes.data(), bytes.size(), out);
}

TEST(ExportDecoderTest, DecodesTheFirstExportOfTheWorkedExample) {
  std::vector<unsigned char> bytes = testing::FirstExport().bytes();
  // The offsets below rest on this size: 4 for the node count, 188 for the four items, 4 for the
  // entry count, 132 and 124 for the entries, 8 for the active object sequence.
  ASSERT_EQ(bytes.size(), 460u);

  DecodedExport decoded;
  ReadStatus status = Decode(bytes, &decoded);
  ASSERT_TRUE(status.ok()) << status.ToString();

  EXPECT_EQ(decoded.size, 460u);
  EXPECT_EQ(decoded.node_count, 4);
  ASSERT_EQ(decoded.nodes.size(), 4u);
  // An item's offset is that of its length field, and the length does not include that field. The
  // next item thus starts at offset + 4 + length: 4 + 4 + 40 = 48, then 48 + 4 + 44 = 96.
  const std::size_t kItemOffsets[] = {4, 48, 96, 140};
  const std::uint32_t kItemLengths[] = {40, 44, 40, 48};
  for (std::size_t k = 0; k < 4; ++k) {
    SCOPED_TRACE("item " + std::to_string(k + 1));
    EXPECT_EQ(decoded.nodes[k].offset, kItemOffsets[k]);
    EXPECT_EQ(decoded.nodes[k].length, kItemLengths[k]);
    ASSERT_TRUE(decoded.nodes[k].record.has_value());
    EXPECT_EQ(decoded.nodes[k].record->time_stamp_length, 4);
    EXPECT_EQ(decoded.nodes[k].record->trailing_bytes, 0u);
  }
  // The length of 48 is made up of 4 + 12 for the identifier, 4 + 4 for the time stamp and 4 + 20
  // for the storage name.
  const NodeRecord& r = *decoded.nodes[3].record;
  EXPECT_EQ(std::string(r.identifier.begin(), r.identifier.end()), "persistent-R");
  EXPECT_EQ(r.time_stamp, 44u);
  EXPECT_EQ(r.storage_name, "Engine-Assembly.prod");

  EXPECT_EQ(decoded.entry_count_offset, 192u);
  ASSERT_EQ(decoded.entries.size(), 2u);
  const ExportEntry& c = decoded.entries[0];
  EXPECT_EQ(c.offset, 196u);
  EXPECT_THAT(c.node_numbers, ElementsAre(1, 2, 4));
  EXPECT_EQ(c.tag, "PART");
  EXPECT_EQ(c.identifier, "DOC-BOLT-001");
  // Exact comparison is right here, as coefficients are stored as 8-byte doubles and not as text.
  EXPECT_EQ(c.placement, testing::kPlacementC);
  const ExportEntry& b = decoded.entries[1];
  // The first entry takes 4 for the number count, 12 for three numbers, 4 for the tag, 4 + 12 for
  // the identifier and 96 for twelve coefficients: 196 + 132 = 328.
  EXPECT_EQ(b.offset, 328u);
  EXPECT_THAT(b.node_numbers, ElementsAre(3, 4));
  EXPECT_EQ(b.identifier, "DOC-NUT1");
  EXPECT_EQ(b.placement, testing::kPlacementB);

  ASSERT_TRUE(decoded.active.has_value());
  EXPECT_EQ(decoded.active->offset, 452u);
  EXPECT_EQ(decoded.active->active_number, 3);
  EXPECT_TRUE(decoded.active->children.empty());
  EXPECT_EQ(decoded.active->trailing_bytes, 0u);
}

TEST(ExportDecoderTest, SequenceEndingAfterTheEntriesHasNoActiveObject) {
  std::vector<unsigned char> bytes = testing::FirstExport().bytes();
  bytes.resize(452);  // the export when the active product is in no node
  DecodedExport decoded;
  // Ending exactly where the active object sequence would start is valid. Ending a few bytes into
  // it is an error, as the case cut at 455 shows.
  ASSERT_TRUE(Decode(bytes, &decoded).ok());
  EXPECT_EQ(decoded.entries.size(), 2u);
  EXPECT_FALSE(decoded.active.has_value());
}

TEST(ExportDecoderTest, ItemOfLengthZeroIsANodeWithoutRecord) {
  ExportBytes out;
  // The empty item takes only its length field, bytes 4 to 7. The second item fills 8 to 51, the
  // entry count 52 to 55, and the entry starts at 56.
  out.Int32(2).Int32(0).Item(testing::RecordC()).Int32(1);
  out.Entry({1, 2}, "FILE", "", testing::kPlacementB);
  DecodedExport decoded;
  ReadStatus status = Decode(out.bytes(), &decoded);
  ASSERT_TRUE(status.ok()) << status.ToString();
  ASSERT_EQ(decoded.nodes.size(), 2u);
  EXPECT_FALSE(decoded.nodes[0].record.has_value());
  EXPECT_EQ(decoded.nodes[1].offset, 8u);  // follows the empty item at once
  EXPECT_TRUE(decoded.nodes[1].record.has_value());
  EXPECT_EQ(decoded.entries[0].offset, 56u);
}

TEST(ExportDecoderTest, DecodesChildBlocksOfTheActiveObject) {
  // Active node 7 with children 3 (instances 3 and 5) and 6 (none): 32 bytes.
  ExportBytes out;
  // The two zero counts fill bytes 0 to 7. The active number and child count follow at 8 and 12,
  // the block of child 3 takes 16 bytes from 16 on, and so the block of child 6 starts at 32.
  out.Int32(0).Int32(0).Active(7, {{3, {3, 5}}, {6, {}}});
  DecodedExport decoded;
  ASSERT_TRUE(Decode(out.bytes(), &decoded).ok());
  ASSERT_TRUE(decoded.active.has_value());
  EXPECT_EQ(decoded.active->offset, 8u);
  ASSERT_EQ(decoded.active->children.size(), 2u);
  EXPECT_EQ(decoded.active->children[0].child_number, 3);
  EXPECT_THAT(decoded.active->children[0].instance_numbers, ElementsAre(3, 5));
  EXPECT_EQ(decoded.active->children[1].offset, 32u);
  EXPECT_EQ(decoded.active->children[1].child_number, 6);
  EXPECT_TRUE(decoded.active->children[1].instance_numbers.empty());
}

TEST(ExportDecoderTest, DecodesARecordWithThreeIdentifierBytesAndAFiveCharacterName) {
  // The identifier holds a zero byte and 0xff, so it has to be carried by length and not as a
  // terminated string. The size is 4 + 3 + 4 + 4 + 4 + 5 = 24.
  std::vector<unsigned char> bytes =
      ExportBytes::NodeRecord({'\x01', '\x00', '\xff'}, 0x01020304u, "a.prt");
  ASSERT_EQ(bytes.size(), 24u);
  NodeRecord record;
  // Takes the record alone, without the length field that precedes it in the node table.
  ASSERT_TRUE(DecodeNodeRecord(bytes.data(), bytes.size(), &record).ok());
  EXPECT_THAT(record.identifier, ElementsAre(0x01, 0x00, 0xff));
  EXPECT_EQ(record.time_stamp, 0x01020304u);
  EXPECT_EQ(record.storage_name, "a.prt");
}

// corrupt changes a good export in place. The offset is where decoding stops, which need not be
// the changed field: a false length is often noticed only when the bytes after it run out.
struct MalformedCase {
  const char* name;
  std::function<void(std::vector<unsigned char>&)> corrupt;
  std::size_t offset;
  std::string expected;
  std::string found;
};

// The size is captured by value, since the returned function runs long after this call has ended.
std::function<void(std::vector<unsigned char>&)> TruncateTo(std::size_t size) {
  return [size](std::vector<unsigned char>& bytes) { bytes.resize(size); };
}

std::function<void(std::vector<unsigned char>&)> SetInt32(std::size_t offset, std::int32_t value) {
  return [offset, value](std::vector<unsigned char>& bytes) { PutInt32At(bytes, offset, value); };
}

// Offsets are those of the worked example: items at 4, 48, 96, 140; entry count at
// 192; entries at 196 and 328; active object sequence at 452.
TEST(ExportDecoderTest, ReportsTheOffsetAndWhatWasExpectedForMalformedInput) {
  // With the entry count raised to 3, a third entry is read at 452: the active number 3 serves as
  // its number count and the child count 0 as its first number, so the next number is missing at
  // 460. With a huge number count, 65 numbers are read from 200 on before the input ends. Record
  // fields are bounded by their item: the first item ends at 48, so an identifier starting at 12
  // has 36 bytes left, although the input goes on.
  const MalformedCase kCases[] = {
      {"empty input", TruncateTo(0), 0, "4 bytes of node count", "0 bytes left"},
      {"node count cut", TruncateTo(2), 0, "4 bytes of node count", "2 bytes left"},
      {"item length cut", TruncateTo(6), 4, "4 bytes of item length in node item 1",
       "2 bytes left"},
      {"record cut", TruncateTo(30), 8, "40 bytes of node identifier record in node item 1",
       "22 bytes left"},
      {"entry count cut", TruncateTo(194), 192, "4 bytes of entry count in entry table",
       "2 bytes left"},
      {"node number cut", TruncateTo(210), 208, "4 bytes of node number in entry 1",
       "2 bytes left"},
      {"entry identifier cut", TruncateTo(225), 220, "12 bytes of identifier bytes in entry 1",
       "5 bytes left"},
      {"placement cut", TruncateTo(300), 296, "8 bytes of placement coefficient in entry 1",
       "4 bytes left"},
      {"last coefficient cut", TruncateTo(451), 444, "8 bytes of placement coefficient in entry 2",
       "7 bytes left"},
      {"active number cut", TruncateTo(455), 452,
       "4 bytes of active node number in active object sequence", "3 bytes left"},
      {"child count cut", TruncateTo(458), 456, "4 bytes of child count in active object sequence",
       "2 bytes left"},
      {"negative node count", SetInt32(0, -1), 0, "node count >= 0", "-1"},
      {"negative item length", SetInt32(48, -5), 48, "item length >= 0 in node item 2", "-5"},
      {"item longer than the input", SetInt32(48, 1000), 52,
       "1000 bytes of node identifier record in node item 2", "408 bytes left"},
      {"negative record identifier length", SetInt32(8, -1), 8,
       "identifier length >= 0 in node record 1", "-1"},
      {"record identifier past its item", SetInt32(8, 100), 12,
       "100 bytes of identifier bytes in node record 1", "36 bytes left in the item"},
      {"storage name past its item", SetInt32(32, 13), 36,
       "13 bytes of storage-name bytes in node record 1", "12 bytes left in the item"},
      {"negative entry count", SetInt32(192, -2), 192, "entry count >= 0 in entry table", "-2"},
      {"entry count one too high", SetInt32(192, 3), 460, "4 bytes of node number in entry 3",
       "0 bytes left"},
      {"negative number count", SetInt32(196, -1), 196, "number count >= 0 in entry 1", "-1"},
      {"huge number count", SetInt32(196, 0x7fffffff), 460, "4 bytes of node number in entry 1",
       "0 bytes left"},
      {"negative entry identifier length", SetInt32(216, -7), 216,
       "identifier length >= 0 in entry 1", "-7"},
      {"entry identifier past the end", SetInt32(216, 1000), 220,
       "1000 bytes of identifier bytes in entry 1", "240 bytes left"},
      {"negative child count", SetInt32(456, -1), 456, "child count >= 0 in active object sequence",
       "-1"},
      {"child block missing", SetInt32(456, 1), 460,
       "4 bytes of child node number in child block 1", "0 bytes left"},
  };
  for (const MalformedCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Every case gets a fresh export, as corrupt alters the bytes.
    std::vector<unsigned char> bytes = testing::FirstExport().bytes();
    c.corrupt(bytes);
    DecodedExport decoded;
    ReadStatus status = Decode(bytes, &decoded);
    // Stops the test here on an unexpected success, since the checks below describe a failure.
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.offset(), c.offset);
    EXPECT_EQ(status.expected(), c.expected);
    EXPECT_EQ(status.found(), c.found);
  }
}

TEST(ExportDecoderTest, StatusTextNamesOffsetExpectationAndFinding) {
  std::vector<unsigned char> bytes = testing::FirstExport().bytes();
  PutInt32At(bytes, 192, -2);
  DecodedExport decoded;
  EXPECT_EQ(Decode(bytes, &decoded).ToString(),
            "at byte 192: expected entry count >= 0 in entry table, found -2");
  EXPECT_EQ(ReadStatus::Ok().ToString(), "OK");
}

TEST(ExportDecoderTest, KeepsThePartsDecodedBeforeTheFailure) {
  std::vector<unsigned char> bytes = testing::FirstExport().bytes();
  // The coefficients of the second entry fill bytes 356 to 451, so the cut falls within the sixth
  // of them. An entry is kept only when it is complete, which leaves one.
  bytes.resize(400);  // inside the second entry
  DecodedExport decoded;
  ASSERT_FALSE(Decode(bytes, &decoded).ok());
  EXPECT_EQ(decoded.nodes.size(), 4u);
  EXPECT_EQ(decoded.entries.size(), 1u);
  EXPECT_FALSE(decoded.active.has_value());
}

TEST(ExportDecoderTest, NullInputOfSizeZeroIsMalformedNotACrash) {
  DecodedExport decoded;
  // A null pointer is acceptable with size 0, because the missing node count is noticed before any
  // byte is read.
  ReadStatus status = DecodeExport(nullptr, 0, &decoded);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.offset(), 0u);
}

TEST(DocumentTagsTest, NamesTheThreeTagsAndEscapesOthers) {
  EXPECT_EQ(DocumentTypeOfTag("PART"), DocumentType::kPart);
  EXPECT_EQ(DocumentTypeOfTag("FILE"), DocumentType::kFile);
  EXPECT_EQ(DocumentTypeOfTag("DBMS"), DocumentType::kDbms);
  EXPECT_FALSE(DocumentTypeOfTag("part").has_value());
  // The explicit length keeps the zero byte, so this is a tag of four bytes that matches none of
  // the three.
  EXPECT_FALSE(DocumentTypeOfTag(std::string("PAR\0", 4)).has_value());
  // The backslash is escaped as well, so that one in the input cannot be mistaken for the start of
  // an escape.
  EXPECT_EQ(EscapeBytes(std::string("PA\0\\", 4)), "PA\\x00\\x5c");
}

}  // namespace
}  // namespace zot::reader
