// Reaches ProdNavV4's static state, so that a fuzz input or a test run can start as
// in a fresh process: node numbers from 1 and a node table of its own nodes only.
// Without the reset the table would keep every record of every run before.
#pragma once

#include "ProdNavV4.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"
#include "host/Instrumentation.h"

// A derived class, which reaches the protected static state.
class ProdNavV4Inspector : public ProdNavV4 {
 public:
  static int ProdCount() { return ProdNavV4::_ProdCount; }
  static int ProdIdsSize() { return ProdNavV4::_ProdIds ? ProdNavV4::_ProdIds->Size() : 0; }
  static bool HasProdIds() { return ProdNavV4::_ProdIds != nullptr; }
  // Non-null positions of _ProdIds.
  static int RecordCount() {
    int records = 0;
    for (int k = 1; k <= ProdIdsSize(); ++k) records += (*ProdNavV4::_ProdIds)[k] != nullptr;
    return records;
  }
  // Frees _ProdIds with its records and sets the count back to 0, as at load.
  static void Reset() {
    if (ZOTRawCollPV* ids = ProdNavV4::_ProdIds) {
      for (int k = 1; k <= ids->Size(); ++k) delete static_cast<_SEQUENCE_octet*>((*ids)[k]);
      delete ids;
    }
    ProdNavV4::_ProdIds = nullptr;
    ProdNavV4::_ProdCount = 0;
  }
};

namespace zot {

// The host's live counts and the library's lasting state at one moment.
struct LibrarySnapshot {
  host::LiveCounts live;
  bool hadProdIds;
  int records;

  static LibrarySnapshot Take() {
    return {host::Live(), ProdNavV4Inspector::HasProdIds(), ProdNavV4Inspector::RecordCount()};
  }
  // What must be alive after a balanced operation that began here: the same, plus
  // the records it added to _ProdIds (and _ProdIds itself, if it made it).
  host::LiveCounts Expected() const {
    host::LiveCounts expected = live;
    expected.sequences += ProdNavV4Inspector::RecordCount() - records;
    if (ProdNavV4Inspector::HasProdIds() && !hadProdIds) ++expected.collections;
    return expected;
  }
};

}  // namespace zot
