// Decoding of export sequences: node count, node table, entry count, entry table
// and, when bytes remain, the active object sequence.
//
// Decoding checks only what it needs to step through the bytes: every field lies
// inside the input (or inside its item), and every count and length is >= 0.
// Whether the decoded values are consistent is the job of ValidateExport
// (ExportValidator.h). Memory use stays proportional to size, whatever the counts
// in the input say.
#pragma once

#include <cstddef>

#include "DecodedExport.h"
#include "ReadStatus.h"

namespace zot::reader {

// Decodes the size bytes at data into *out, which is cleared first. On failure the
// status names the first malformed field, and *out holds the parts decoded in full
// before it. data may be null when size is 0.
ReadStatus DecodeExport(const unsigned char* data, std::size_t size, DecodedExport* out);

// Decodes one node identifier record of size bytes; offsets in the status count
// from data.
ReadStatus DecodeNodeRecord(const unsigned char* data, std::size_t size, NodeRecord* out);

}  // namespace zot::reader
