// The parts of the export sequence that are written from plain records: the node
// table and the entry table with its export entries. ProdNavV4::ComputeSequenceForV4
// assembles them; they are separate so that malformed input can be exercised.
// Every function appends through SequenceAppender and reads nothing outside a record.
#pragma once

#include <cstddef>

class ZOTRawCollPV;
class _SEQUENCE_octet;

namespace zot {

// Size of the export entry made from a representation record, or 0 when record is
// null or cannot hold its own fields: shorter than 105 + L bytes, or L negative.
std::size_t ExportEntrySize(const _SEQUENCE_octet* record);

// Appends the export entry made from a representation record: number count, node
// numbers, tag, identifier length, identifier and placement. Nothing is appended when
// either argument is null or ExportEntrySize(record) is 0. A record in its own form
// (placement flag 0) is placed by the identity, so the identity's coefficients are
// written instead of its unwritten placement bytes. The record is not changed.
void AppendExportEntry(_SEQUENCE_octet* sequence, _SEQUENCE_octet* record);

// Appends the node count and the node table: for k from 1 to count, the length of
// position k of ids and its bytes. A null position, or one that ids (possibly null)
// lacks, gives a length of 0 and no bytes.
void AppendNodeTable(_SEQUENCE_octet& sequence, int count, const ZOTRawCollPV* ids);

// Appends the entry count and one export entry per record of records (possibly null),
// in order. Records that ExportEntrySize rejects are left out before the count is
// written, so the count always equals the entries that follow.
void AppendEntryTable(_SEQUENCE_octet& sequence, const ZOTRawCollPV* records);

}  // namespace zot
