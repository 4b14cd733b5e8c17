// The representation test and the representation records, internal to the library.
//
// A representation record names one representation of the tree: a placement flag,
// the placement, the document-type tag, the document identifier and the node numbers
// from the representation's owner up to the node whose list holds it (layout in
// format/ExportFormat.h, rep_record). Every record is a separate allocation whose
// capacity equals its length. A record made in an arena lives there whole, object and
// bytes (its arena() names it); the others live on the heap.
#pragma once

#include <memory>

#include "Arena.h"
#include "ProdNavV4Internals.h"
#include "ZOTHandle.h"
#include "ZOTIProduct.h"
#include "ZOTMathTransformation.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"

namespace zot {

// ProductHasARep (declared with the internals): true when product carries a
// representation whose first document has one of the types "ZOTPart", "model",
// "VXDB" or "VXDBmodel", compared in that order. Every failure answers false; the
// test changes nothing. A null handle answers false.

// A new own-form record for product's representation, numbered with number, owned by
// the caller. Its placement is the identity, with flag 0. The first document's
// identifier is asked for before the tag is chosen ("ZOTPart", "model", "VXDBmodel",
// "VXDB", in that order), and the representation's handles and lists are held until
// the tag is chosen. Null when the platform no longer reports a representation with
// a recognised first document, so that every record made carries its tag. The record
// is made in arena, or on the heap when arena is null.
_SEQUENCE_octet* BuildRepId(const ZOTIProduct_var& product, int number,
                            platform::Arena* arena = nullptr);

// A new record made from child by composing placement into it and appending number,
// owned by the caller; child is left as it was. A null placement counts as the
// identity. Null for a null child or one shorter than the smallest record. The record
// is made in arena, or on the heap when arena is null.
_SEQUENCE_octet* LiftRepId(const _SEQUENCE_octet* child, const ZOTMathTransformation* placement,
                           int number, platform::Arena* arena = nullptr);

// Destroys a record made here, wherever it lives; null is allowed. DeleteRecords
// (declared with the internals) destroys a collection of them.
inline void DeleteRecord(_SEQUENCE_octet* record) {
  if (record) platform::Delete(record->arena(), record);
}

struct RecordDeleter {
  void operator()(_SEQUENCE_octet* record) const { DeleteRecord(record); }
};
struct RecordCollectionDeleter {
  void operator()(ZOTRawCollPV* records) const { DeleteRecords(records); }
};

using RecordPtr = std::unique_ptr<_SEQUENCE_octet, RecordDeleter>;
// A collection of _SEQUENCE_octet* that owns its records.
using RecordCollectionPtr = std::unique_ptr<ZOTRawCollPV, RecordCollectionDeleter>;

}  // namespace zot
