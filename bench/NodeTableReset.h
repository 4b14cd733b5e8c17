// Benchmark access to the export's node table.
#pragma once

#include "ProdNavV4.h"
#include "ZOTRawCollPV.h"
#include "ZOTSequenceOctet.h"

// A derived class, which reaches the protected static state.
class ProdNavV4Inspector : public ProdNavV4 {
 public:
  // Frees every node identifier record and forgets the node numbers, so that the
  // next export starts from the state of a fresh process. The library itself never
  // does this (its node table grows for the life of the process); a benchmark does it
  // between runs so that each run measures one export of one tree.
  static void ResetNodeTable() {
    ZOTRawCollPV*& ids = ProdNavV4::_ProdIds;
    if (ids) {
      for (int k = 1; k <= ids->Size(); ++k) delete static_cast<_SEQUENCE_octet*>((*ids)[k]);
      delete ids;
      ids = nullptr;
    }
    ProdNavV4::_ProdCount = 0;
  }

  static int NodeCount() { return ProdNavV4::_ProdCount; }
};
