/*
 * Feeds export byte sequences through the decoder into the validator and compares the findings by
 * byte offset and exact wording. Valid samples must give "OK"; the faulty ones are either the
 * first export with a few bytes overwritten or added, or a sequence assembled field by field where
 * the fault needs another layout. Both kinds must still decode, since the shared helper expects
 * decoding to succeed before it validates. The last test skips the bytes and hands the validator a
 * decoded structure directly.
 */
#include "ExportValidator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ExportBytes.h"
#include "ExportDecoder.h"

namespace zot::reader {
namespace {

using testing::ExportBytes;
using testing::PutInt32At;

ValidationReport DecodeAndValidate(const std::vector<unsigned char>& bytes) {
  DecodedExport decoded;
  ReadStatus status = DecodeExport(bytes.data(), bytes.size(), &decoded);
  // EXPECT rather than ASSERT, because gtest's fatal assertions can't be used in a function that
  // returns a value. After a decoding failure the test is marked failed, yet validation still runs
  // on whatever was decoded.
  EXPECT_TRUE(status.ok()) << status.ToString();
  return ValidateExport(decoded);
}

bool HasFinding(const ValidationReport& report, std::size_t offset, const std::string& message) {
  for (const Finding& finding : report.findings) {
    // Both parts must match exactly, but other findings may be present, as one changed number can
    // break several rules at once.
    if (finding.offset == offset && finding.message == message) return true;
  }
  return false;
}

TEST(ExportValidatorTest, AcceptsBothExportsOfTheWorkedExample) {
  std::vector<unsigned char> first = testing::FirstExport().bytes();
  std::vector<unsigned char> second = testing::SecondExport().bytes();
  ASSERT_EQ(second.size(), 648u);
  EXPECT_EQ(DecodeAndValidate(first).ToString(), "OK");
  EXPECT_EQ(DecodeAndValidate(second).ToString(), "OK");
  // The first 452 bytes end with entry 2's placement (356 + 12 * 8), so this cut drops the whole
  // active object sequence, which an export may lack.
  std::vector<unsigned char> without_active(first.begin(), first.begin() + 452);
  EXPECT_TRUE(DecodeAndValidate(without_active).ok());
}

struct InvalidCase {
  const char* name;
  // Changes the bytes in place; the change must leave them decodable.
  std::function<void(std::vector<unsigned char>&)> corrupt;
  std::size_t offset;
  std::string message;
};

std::function<void(std::vector<unsigned char>&)> SetInt32(std::size_t offset, std::int32_t value) {
  // Captured by value, because the returned function runs after these parameters are gone.
  return [offset, value](std::vector<unsigned char>& bytes) { PutInt32At(bytes, offset, value); };
}

std::function<void(std::vector<unsigned char>&)> SetDouble(std::size_t offset, double value) {
  return [offset, value](std::vector<unsigned char>& bytes) {
    // Bounds check for the last byte of the double: at() throws if it lies past the end, before
    // the encoder writes through a raw pointer.
    bytes.at(offset + format::kDoubleSize - 1);
    format::EncodeDouble(&bytes[offset], value);
  };
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Corruptions of the first export that still decode; offsets as in the decoder test.
// Entry 1's placement starts at 232, entry 2's at 356.
TEST(ExportValidatorTest, NamesWhatAWellFormedExportWouldNotContain) {
  // Offsets follow from the layout: coefficient 9 of entry 1 lies at 232 + 8 * 9 = 304, and byte
  // 215 is the last of the four tag bytes starting at 212. A finding may point away from the
  // changed byte: writing 3 at 204 keeps the path rising to root 4 but leaves node 2 on no path,
  // so it is reported at 48, where that node's record starts.
  const InvalidCase kCases[] = {
      {"time-stamp length not 4", SetInt32(68, 8), 68,
       "node record 2, time-stamp length: expected 4, found 8"},
      {"node number 0", SetInt32(200, 0), 200,
       "entry 1, node number 1: expected a number in 1..4, found 0"},
      {"node number past the table", SetInt32(204, 9), 204,
       "entry 1, node number 2: expected a number in 1..4, found 9"},
      {"path not rising", SetInt32(204, 1), 204,
       "entry 1, node number 2: expected a number above 1, found 1"},
      {"path not ending at the root", SetInt32(208, 3), 208,
       "entry 1, last node number: expected 4 (the root's), found 3"},
      {"unknown tag", [](std::vector<unsigned char>& bytes) { bytes.at(215) = 'X'; }, 212,
       "entry 1, document-type tag: expected \"PART\", \"FILE\" or \"DBMS\", found \"PARX\""},
      {"node of the tail on no path", SetInt32(204, 3), 48,
       "node 2: expected on the path of an entry, as every node of the tail 1..4, found none"},
      {"active node outside the table", SetInt32(452, 5), 452,
       "active node number: expected a number in 1..4 (the export's own nodes), found 5"},
      {"infinite translation", SetDouble(232 + 8 * 9, kInfinity), 304,
       "entry 1, placement coefficient 9: expected a finite number, found inf"},
      {"negative infinity in the linear part", SetDouble(356, -kInfinity), 356,
       "entry 2, placement coefficient 0: expected a finite number, found -inf"},
      {"not a number", SetDouble(356 + 8 * 11, std::numeric_limits<double>::quiet_NaN()), 444,
       "entry 2, placement coefficient 11: expected a finite number, found nan"},
      {"bytes after the active object sequence",
       [](std::vector<unsigned char>& bytes) { bytes.resize(bytes.size() + 4, 0); }, 460,
       "active object sequence: expected its end after the last child block, found 4 more bytes"},
  };
  for (const InvalidCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A fresh copy for each case, so that corruptions don't add up.
    std::vector<unsigned char> bytes = testing::FirstExport().bytes();
    c.corrupt(bytes);
    ValidationReport report = DecodeAndValidate(bytes);
    EXPECT_TRUE(HasFinding(report, c.offset, c.message)) << report.ToString();
  }
}

// Sequences built for one fault each: active object sequences and record layouts.
TEST(ExportValidatorTest, NamesFaultsOfTrailerAndRecords) {
  struct BuiltCase {
    const char* name;
    std::function<ExportBytes()> build;
    std::size_t offset;
    std::string message;
  };
  // Blocks are written as {child, {instances}}. From 466 on come the active number, the block
  // count at 470, the first child number at 474, its instance count at 478 and its instances from
  // 482.
  auto tree_with = [](std::vector<ExportBytes::Block> blocks, std::int32_t active) {
    // Nodes 1 and 2 from an earlier export, then this export's 3, 4 and 5 (root).
    ExportBytes out;
    out.Int32(5);
    for (int k = 0; k < 5; ++k) out.Item(testing::RecordC());
    out.Int32(2);
    out.Entry({3, 4, 5}, "PART", "P", testing::kPlacementC);
    out.Entry({4, 5}, "DBMS", "D", testing::kPlacementB);
    out.Active(active, blocks);
    return out;
  };
  // The active object sequence of tree_with starts at 4 + 5 * 44 + 4 + 121 + 117 = 466.
  const BuiltCase kCases[] = {
      {"active node from an earlier export", [&] { return tree_with({}, 2); }, 466,
       "active node number: expected a number in 3..5 (the export's own nodes), found 2"},
      {"child not numbered below the active node",
       [&] {
         return tree_with({{5, {}}}, 4);
       },
       474,
       "child block 1, child node number: expected a number below the active node's 4, found 5"},
      {"instance outside the tree",
       [&] {
         // Instance 3 at 482 is in range; 1 at 486 belongs to the earlier export.
         return tree_with({{4, {3, 1}}}, 5);
       },
       486,
       "child block 1, instance node number 2: expected a number in 3..5 (the export's own nodes), "
       "found 1"},
      {"instance count below the numbers present",
       [&] {
         ExportBytes out = tree_with({{4, {}}}, 5);
         // The block declares no instances, so this number at 482 is read as left-over bytes, not
         // as an instance.
         out.Int32(3);
         return out;
       },
       482,
       "active object sequence: expected its end after the last child block, found 4 more bytes"},
      {"record longer than its fields",
       [] {
         ExportBytes out;
         // The fields need 16 + 2 ("id") + 3 ("doc") = 21 bytes, while the item's length says 23.
         out.Int32(1).Item(ExportBytes::NodeRecord("id", 1, "doc", 4, 2)).Int32(1);
         out.Entry({1}, "FILE", "", testing::kPlacementB);
         return out;
       },
       4,
       "node record 1, item length: expected 21 (16 + identifier + storage-name bytes), found 23"},
      {"no node and no entry", [] { return ExportBytes().Int32(0).Int32(0); }, 0,
       "node count: expected at least 1 (the root's node), found 0"},
      {"no entry", [] { return ExportBytes().Int32(1).Int32(0).Int32(0); }, 8,
       "entry count: expected at least 1, found 0"},
      {"entry without node numbers",
       [] {
         ExportBytes out;
         out.Int32(1).Int32(0).Int32(1).Entry({}, "PART", "", testing::kPlacementB);
         return out;
       },
       12, "entry 1, number count: expected at least 1 (owner to root), found 0"},
  };
  for (const BuiltCase& c : kCases) {
    SCOPED_TRACE(c.name);
    ExportBytes out = c.build();
    ValidationReport report = DecodeAndValidate(out.bytes());
    EXPECT_TRUE(HasFinding(report, c.offset, c.message)) << report.ToString();
  }
}

TEST(ExportValidatorTest, CapsTheFindingsItReports) {
  // One entry whose 100 node numbers are all 0: far more failures than the cap.
  ExportBytes out;
  // One node with an empty record, then an entry count of 1.
  out.Int32(1).Int32(0).Int32(1);
  out.Entry(std::vector<std::int32_t>(100, 0), "PART", "", testing::kPlacementB);
  ValidationReport report = DecodeAndValidate(out.bytes());
  EXPECT_EQ(report.findings.size(), ValidationReport::kMaxFindings);
  EXPECT_GT(report.unreported, 0u);
  EXPECT_NE(report.ToString().find("more failures"), std::string::npos);

  // Overwrites the count to reach the singular wording; rfind takes the last "and ", so the
  // comparison also shows that this line ends the text.
  report.unreported = 1;
  const std::string text = report.ToString();
  EXPECT_EQ(text.substr(text.rfind("and ")), "and 1 more failure\n");
}

TEST(ExportValidatorTest, HandBuiltTableShorterThanItsCountIsReportedNotIndexed) {
  DecodedExport decoded;
  decoded.node_count = 0x7fffffff;
  ExportEntry entry;
  // Judged by the count alone this path is fine: it rises from 1 to the root's number. Only
  // comparing the count with the empty node table reveals the fault, and using these numbers as
  // indexes would read out of bounds.
  entry.node_numbers = {1, 0x7fffffff};
  entry.tag = "PART";
  decoded.entries.push_back(entry);
  ValidationReport report = ValidateExport(decoded);
  EXPECT_TRUE(HasFinding(report, 0, "node table: expected 2147483647 items, found 0"))
      << report.ToString();
}

}  // namespace
}  // namespace zot::reader
