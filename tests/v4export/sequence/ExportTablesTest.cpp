// The export's tables written from plain records: export entries, the entry table
// with malformed records, the node table with missing records, and the growth rule.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExportTables.h"
#include "SequenceAppender.h"
#include "SequenceTestSupport.h"
#include "ZOTMathTransformation.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "host/Assembly.h"

namespace zot::test {
namespace {

// The translation stands on the left, so it is applied after the rotation and reaches the matrix
// unchanged; the offset test relies on that when it reads 1.5 back.
ZOTMathTransformation SomePlacement() {
  return host::Translation(1.5, -2, 3) * host::Rotation(0, 0, 1, 0.25);
}

// The length goes 4, 7 and stays at 7: growing by zero returns null, and a null pointer is
// accepted with a zero length, so an empty record needs no special handling by callers.
TEST(SequenceAppenderTest, EveryFieldRaisesTheCapacityByExactlyItsSize) {
  _SEQUENCE_octet sequence;
  SequenceAppender out(sequence);
  const unsigned char bytes[] = {9, 8, 7};

  out.AppendInt32(-2);
  EXPECT_EQ(sequence.length(), 4u);
  ExpectTight(sequence);
  out.AppendBytes(bytes, 3);
  EXPECT_EQ(sequence.length(), 7u);
  ExpectTight(sequence);
  EXPECT_EQ(out.Grow(0), nullptr);
  out.AppendBytes(nullptr, 0);
  EXPECT_EQ(sequence.length(), 7u);
  ExpectTight(sequence);

  EXPECT_EQ(BytesOf(sequence), ByteImage().Int32(-2).Raw(bytes, 3).bytes());
}

// A record is a flag byte, 96 bytes of placement, a 4-byte tag, the identifier's length and bytes,
// then the numbers without a count. An entry drops the flag and starts with a count, so it is 3
// bytes longer: identifier a/b with three numbers takes 105 + 3 + 12 = 120 bytes as a record and
// 123 as an entry.
TEST(ExportEntryTest, MovesNumbersToTheFrontAndThePlacementToTheEnd) {
  const ZOTMathTransformation placement = SomePlacement();
  struct Case {
    const char* name;
    std::string tag;
    std::string id;
    std::vector<std::int32_t> numbers;
  };
  const Case cases[] = {
      {"empty identifier, one number", "PART", "", {17}},
      {"three identifier bytes, three numbers", "FILE", "a/b", {1, 2, 40000}},
      {"multi-byte identifier", "DBMS", "\xc3\xa9t\xc3\xa9", {-5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SequencePtr record = RecordImage(1, &placement, c.tag, c.id, c.numbers).ToSequence();
    const std::vector<unsigned char> before = BytesOf(*record);
    const ByteImage expected = EntryImage(c.numbers, c.tag, c.id, placement);

    EXPECT_EQ(ExportEntrySize(record.get()), expected.size());
    _SEQUENCE_octet sequence;
    AppendExportEntry(&sequence, record.get());
    EXPECT_EQ(BytesOf(sequence), expected.bytes());
    ExpectTight(sequence);
    EXPECT_EQ(BytesOf(*record), before);
  }
}

TEST(ExportEntryTest, EmptyIdentifierAndOneNumberGiveTheDocumentedOffsets) {
  const ZOTMathTransformation placement = SomePlacement();
  SequencePtr record = RecordImage(1, &placement, "PART", "", {23}).ToSequence();
  _SEQUENCE_octet sequence;
  AppendExportEntry(&sequence, record.get());

  // The count, the one number, the tag and the zero length take 4 bytes each and put the placement
  // at 16; its 96 bytes end at 112. These literal offsets don't depend on EntryImage.
  ASSERT_EQ(sequence.length(), 112u);
  EXPECT_EQ(Int32At(sequence, 0), 1);
  EXPECT_EQ(Int32At(sequence, 4), 23);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(sequence.data()) + 8, 4), "PART");
  EXPECT_EQ(Int32At(sequence, 12), 0);
  // Nine rotation coefficients come before the translation, so x is the tenth double, at 16 + 72 =
  // 88.
  EXPECT_EQ(format::DecodeDouble(sequence.data() + 16 + 9 * 8), 1.5);  // translation x
}

TEST(ExportEntryTest, OwnFormRecordIsPlacedByTheIdentity) {
  // The own form leaves its placement bytes unwritten (filled with 0xAB here); the
  // entry carries the identity instead, since the entry drops the flag.
  SequencePtr record = RecordImage(0, nullptr, "PART", "id", {4}).ToSequence();
  _SEQUENCE_octet sequence;
  AppendExportEntry(&sequence, record.get());
  EXPECT_EQ(BytesOf(sequence), EntryImage({4}, "PART", "id", ZOTMathTransformation()).bytes());
}

// How many numbers a record has follows from what is left after the identifier, divided by 4 and
// rounded down: 8 to 11 bytes here, so 2 each time.
TEST(ExportEntryTest, DropsTrailingBytesShortOfAWholeNumber) {
  const ZOTMathTransformation placement = SomePlacement();
  for (int extra = 0; extra <= 3; ++extra) {
    SCOPED_TRACE(extra);
    ByteImage image = RecordImage(1, &placement, "FILE", "xyz", {7, 8});
    image.Fill(0xEE, static_cast<std::size_t>(extra));
    SequencePtr record = image.ToSequence();
    _SEQUENCE_octet sequence;
    AppendExportEntry(&sequence, record.get());
    EXPECT_EQ(BytesOf(sequence), EntryImage({7, 8}, "FILE", "xyz", placement).bytes());
  }
}

TEST(ExportEntryTest, AppendsAtTheEndOfWhatTheSequenceHolds) {
  const ZOTMathTransformation placement = SomePlacement();
  SequencePtr record = RecordImage(1, &placement, "PART", "q", {3, 9}).ToSequence();
  // These 7 bytes make the entry start at an offset that isn't a multiple of 4, so its fields are
  // unaligned in the sequence.
  SequencePtr sequence = ByteImage().Int32(77).Text("abc").ToSequence();
  AppendExportEntry(sequence.get(), record.get());
  EXPECT_EQ(
      BytesOf(*sequence),
      ByteImage().Int32(77).Text("abc").Image(EntryImage({3, 9}, "PART", "q", placement)).bytes());
  ExpectTight(*sequence);
}

// Records that the entry table must leave out, reading nothing outside them.
struct MalformedCase {
  const char* name;
  SequencePtr record;
};

std::vector<MalformedCase> MalformedRecords() {
  const ZOTMathTransformation placement = SomePlacement();
  std::vector<MalformedCase> cases;
  cases.push_back({"null record", nullptr});
  cases.push_back({"empty record", std::make_unique<_SEQUENCE_octet>()});
  {
    ByteImage image = RecordImage(1, &placement, "PART", "", {});
    std::vector<unsigned char> bytes = image.bytes();
    bytes.pop_back();  // 104 bytes: the identifier length is cut
    cases.push_back({"no room for the identifier length",
                     std::make_unique<_SEQUENCE_octet>(bytes.size(), bytes.data())});
  }
  {
    ByteImage image;
    // At 109 bytes the record is long enough for an empty identifier and one number, so its size
    // gives nothing away; only the sign of the length does.
    image.Byte(1).Placement(placement).Text("PART").Int32(-1).Int32(5);
    cases.push_back({"negative identifier length", image.ToSequence()});
  }
  {
    ByteImage image;
    image.Byte(1).Placement(placement).Text("PART").Int32(10).Text("abc");
    cases.push_back({"shorter than its identifier", image.ToSequence()});
  }
  {
    ByteImage image;
    // Adding the 105 bytes before the identifier to this length exceeds a signed 32-bit integer,
    // so a sum wrapped to a negative value would seem to fit.
    image.Byte(1).Placement(placement).Text("PART").Int32(0x7fffffff);
    cases.push_back({"huge identifier length", image.ToSequence()});
  }
  return cases;
}

TEST(ExportEntryTest, MalformedRecordAppendsNothing) {
  for (const MalformedCase& c : MalformedRecords()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ExportEntrySize(c.record.get()), 0u);
    SequencePtr sequence = ByteImage().Int32(5).ToSequence();
    AppendExportEntry(sequence.get(), c.record.get());
    EXPECT_EQ(BytesOf(*sequence), ByteImage().Int32(5).bytes());
    ExpectTight(*sequence);
  }
}

TEST(ExportEntryTest, NullSequenceIsLeftAlone) {
  const ZOTMathTransformation placement = SomePlacement();
  SequencePtr record = RecordImage(1, &placement, "PART", "", {1}).ToSequence();
  AppendExportEntry(nullptr, record.get());  // must not crash
  EXPECT_EQ(record->length(), 109u);
}

TEST(EntryTableTest, CountEqualsTheEntriesWritten) {
  const ZOTMathTransformation placement = SomePlacement();
  SequencePtr first = RecordImage(1, &placement, "PART", "one", {1, 3}).ToSequence();
  SequencePtr second = RecordImage(1, &placement, "DBMS", "", {2, 3}).ToSequence();
  // The list below receives bare pointers from get(); ownership stays with this vector and the two
  // good records.
  std::vector<MalformedCase> malformed = MalformedRecords();

  // Every malformed record, between and around the two good ones.
  ZOTRawCollPV records;
  records.Append(malformed[0].record.get());
  records.Append(first.get());
  for (const MalformedCase& c : malformed) records.Append(c.record.get());
  records.Append(second.get());
  records.Append(malformed[3].record.get());

  // Ten records go in and two are usable. The count comes before the entries, so it has to be the
  // number of usable records rather than the list's size; a reader would otherwise expect eight
  // entries that aren't there.
  _SEQUENCE_octet sequence;
  AppendEntryTable(sequence, &records);
  EXPECT_EQ(BytesOf(sequence), ByteImage()
                                   .Int32(2)
                                   .Image(EntryImage({1, 3}, "PART", "one", placement))
                                   .Image(EntryImage({2, 3}, "DBMS", "", placement))
                                   .bytes());
  ExpectTight(sequence);
}

TEST(EntryTableTest, NoUsableRecordGivesACountOfZero) {
  std::vector<MalformedCase> malformed = MalformedRecords();
  ZOTRawCollPV only_malformed;
  for (const MalformedCase& c : malformed) only_malformed.Append(c.record.get());
  ZOTRawCollPV empty;
  // A missing list, an empty one and one without a usable record all give the same four zero
  // bytes, so the count is there even when nothing follows.
  const ZOTRawCollPV* lists[] = {nullptr, &empty, &only_malformed};
  for (const ZOTRawCollPV* records : lists) {
    SCOPED_TRACE(records ? records->Size() : -1);
    _SEQUENCE_octet sequence;
    AppendEntryTable(sequence, records);
    EXPECT_EQ(BytesOf(sequence), ByteImage().Int32(0).bytes());
  }
}

// Unlike the entry table, this one doesn't skip: an item's position stands for the node number, so
// leaving out the null at position 2 would shift the ones after it. The count is therefore the 5
// asked for, and position 5, past the end of ids, is written as a length of zero. The whole takes
// 4 + 7 + 4 + 4 + 9 + 4 = 32 bytes.
TEST(NodeTableTest, NullAndMissingPositionsBecomeEmptyItems) {
  SequencePtr three = ByteImage().Text("abc").ToSequence();
  SequencePtr five = ByteImage().Text("12345").ToSequence();
  _SEQUENCE_octet empty;
  ZOTRawCollPV ids;
  ids.Append(three.get());
  ids.Append(nullptr);
  ids.Append(&empty);
  ids.Append(five.get());

  // Count 5 asks for one position more than ids holds.
  _SEQUENCE_octet sequence;
  AppendNodeTable(sequence, 5, &ids);
  EXPECT_EQ(BytesOf(sequence), ByteImage()
                                   .Int32(5)
                                   .Int32(3)
                                   .Text("abc")
                                   .Int32(0)
                                   .Int32(0)
                                   .Int32(5)
                                   .Text("12345")
                                   .Int32(0)
                                   .bytes());
  ExpectTight(sequence);

  _SEQUENCE_octet none;
  // With a count of 0 no position is read, so the list may be null.
  AppendNodeTable(none, 0, nullptr);
  EXPECT_EQ(BytesOf(none), ByteImage().Int32(0).bytes());
}

}  // namespace
}  // namespace zot::test
