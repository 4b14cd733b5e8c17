// The export sequence: node count, node table, entry count, entry table and, when
// the active product is held by a node, the active object sequence.

#include <cstdint>
#include <cstring>
#include <memory>

#include "ExportTables.h"
#include "ProdNavV4.h"
#include "ProdNavV4Internals.h"
#include "SequenceAppender.h"
#include "ZOTMathTransformation.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

namespace zot {

namespace {

namespace rec = format::rep_record;

// L as the record stores it, or -1 when the record cannot hold it.
std::int64_t StoredIdLength(const _SEQUENCE_octet& record) {
  if (record.length() < rec::kIdOffset) return -1;
  return format::DecodeInt32(record.data() + rec::kIdLengthOffset);
}

// The placement an entry carries, written at dst: the record's own bytes, or the
// identity for a record in its own form, whose placement bytes are never written.
void WritePlacement(unsigned char* dst, const _SEQUENCE_octet& record) {
  const unsigned char* src = record.data();
  if (src[rec::kFlagOffset] != rec::kFlagOwn) {
    std::memcpy(dst, src + rec::kPlacementOffset, format::kPlacementSize);
    return;
  }
  double coef[ZOTMathTransformation::kCoefCount];
  ZOTMathTransformation().GetCoef(coef);
  for (std::size_t i = 0; i < format::kPlacementCoefCount; ++i) {
    format::EncodeDouble(dst + i * format::kDoubleSize, coef[i]);
  }
}

// The tables read one record per item, and the records lie wherever they were
// allocated, so most reads miss the cache. Asking for the records' headers and bytes
// some items ahead lets those misses overlap instead of being waited for one by one.
constexpr int kPrefetchAhead = 8;
constexpr std::size_t kCacheLine = 64;
constexpr std::size_t kNodeRecordPrefetch = kCacheLine;     // the record's first bytes
constexpr std::size_t kRepRecordPrefetch = 3 * kCacheLine;  // placement, tag, identifier

// At item k: the header of record k + 2 * ahead, and the first `bytes` bytes of
// record k + ahead, whose header was asked for `ahead` items ago.
void PrefetchAhead(const ZOTRawCollPV& records, int k, std::size_t bytes) {
  const int size = records.Size();
  if (k + 2 * kPrefetchAhead <= size) __builtin_prefetch(records[k + 2 * kPrefetchAhead]);
  if (k + kPrefetchAhead > size) return;
  const auto* record = static_cast<const _SEQUENCE_octet*>(records[k + kPrefetchAhead]);
  if (!record || !record->data()) return;
  const std::size_t end = record->length() < bytes ? record->length() : bytes;
  for (std::size_t at = 0; at < end; at += kCacheLine) __builtin_prefetch(record->data() + at);
}

}  // namespace

std::size_t ExportEntrySize(const _SEQUENCE_octet* record) {
  if (!record) return 0;
  const std::int64_t id_length = StoredIdLength(*record);
  if (id_length < 0) return 0;
  const std::size_t numbers_offset = rec::kIdOffset + static_cast<std::size_t>(id_length);
  if (record->length() < numbers_offset) return 0;
  // Whole node numbers only: the difference as a 32-bit value, shifted right by two.
  const std::uint32_t count = static_cast<std::uint32_t>(record->length() - numbers_offset) >> 2;
  return format::entry::kFixedSize + static_cast<std::size_t>(id_length) +
         format::kNodeNumberSize * count;
}

void AppendExportEntry(_SEQUENCE_octet* sequence, _SEQUENCE_octet* record) {
  if (!sequence) return;
  const std::size_t size = ExportEntrySize(record);
  if (size == 0) return;
  const unsigned char* src = record->data();
  const std::size_t id_length = static_cast<std::size_t>(StoredIdLength(*record));
  const std::size_t numbers_size = size - format::entry::kFixedSize - id_length;
  const std::size_t count = numbers_size / format::kNodeNumberSize;

  unsigned char* dst = SequenceAppender(*sequence).Grow(size);
  format::EncodeInt32(dst, static_cast<std::int32_t>(count));
  dst += format::kInt32Size;
  std::memcpy(dst, src + rec::kIdOffset + id_length, numbers_size);
  dst += numbers_size;
  std::memcpy(dst, src + rec::kTagOffset, format::kTagSize);
  dst += format::kTagSize;
  std::memcpy(dst, src + rec::kIdLengthOffset, format::kInt32Size);
  dst += format::kInt32Size;
  if (id_length > 0) std::memcpy(dst, src + rec::kIdOffset, id_length);
  dst += id_length;
  WritePlacement(dst, *record);
}

void AppendNodeTable(_SEQUENCE_octet& sequence, int count, const ZOTRawCollPV* ids) {
  SequenceAppender out(sequence);
  out.AppendInt32(count);
  const int present = ids ? ids->Size() : 0;
  for (int k = 1; k <= count; ++k) {
    if (ids) PrefetchAhead(*ids, k, kNodeRecordPrefetch);
    const auto* record = k <= present ? static_cast<const _SEQUENCE_octet*>((*ids)[k]) : nullptr;
    const std::size_t length = record ? record->length() : 0;
    out.AppendInt32(static_cast<std::int32_t>(length));
    if (length > 0) out.AppendBytes(record->data(), length);
  }
}

void AppendEntryTable(_SEQUENCE_octet& sequence, const ZOTRawCollPV* records) {
  // The count comes first but is known only once the records are read: its place is
  // kept and filled in at the end, so that each record is read in one pass.
  const std::size_t countAt = sequence.length();
  SequenceAppender(sequence).AppendInt32(0);
  std::int32_t count = 0;
  const int size = records ? records->Size() : 0;
  for (int i = 1; i <= size; ++i) {
    PrefetchAhead(*records, i, kRepRecordPrefetch);
    auto* record = static_cast<_SEQUENCE_octet*>((*records)[i]);
    if (ExportEntrySize(record) == 0) continue;
    AppendExportEntry(&sequence, record);
    ++count;
  }
  format::EncodeInt32(sequence.data() + countAt, count);
}

}  // namespace zot

_SEQUENCE_octet* ProdNavV4::ComputeSequenceForV4(ZOTIProduct_var& product) {
  if (product == nullptr) return nullptr;

  zot::TransientLists lists;
  // Owns the tree until the end of the export, on every path.
  zot::NodePtr root(ProdNavV4Internals::BuildTree(product, &lists));
  if (!root) return nullptr;
  if (!root->_ListOfIds) root->ComputeAllIds();
  if (!root->_ListOfIds) return nullptr;

  auto sequence = std::make_unique<_SEQUENCE_octet>();
  zot::AppendNodeTable(*sequence, _ProdCount, _ProdIds);
  zot::AppendEntryTable(*sequence, root->_ListOfIds);
  {
    zot::NodeIndex index(lists.nodes);
    std::unique_ptr<_SEQUENCE_octet> active(
        ProdNavV4Internals::ActiveObjectSequence(root.get(), index));
    if (active) zot::SequenceAppender(*sequence).AppendBytes(active->data(), active->length());
  }
  root.reset();
  return sequence.release();
}

unsigned char ProdNavV4::TestSequence(_SEQUENCE_octet* /*sequence*/) { return 0; }
