// Writes and reads the fixed-width fields of the records at given offsets.
//
// Every record field goes through these helpers; they take the offsets and sizes
// from format/ExportFormat.h and code little-endian through format/Coding.h.
// REQUIRES for every call: the field lies within record.length().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZOTMathTransformation.h"
#include "ZOTSequenceOctet.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

namespace zot {

static_assert(format::kPlacementCoefCount == ZOTMathTransformation::kCoefCount,
              "a placement field holds every coefficient of a transformation");

inline void PutInt32At(_SEQUENCE_octet& record, std::size_t offset, std::int32_t value) {
  format::EncodeInt32(record.data() + offset, value);
}

inline void PutFixed32At(_SEQUENCE_octet& record, std::size_t offset, std::uint32_t value) {
  format::EncodeFixed32(record.data() + offset, value);
}

inline std::int32_t GetInt32At(const _SEQUENCE_octet& record, std::size_t offset) {
  return format::DecodeInt32(record.data() + offset);
}

// REQUIRES: bytes holds size bytes; it may be null when size is 0.
inline void PutBytesAt(_SEQUENCE_octet& record, std::size_t offset, const void* bytes,
                       std::size_t size) {
  if (size != 0) std::memcpy(record.data() + offset, bytes, size);
}

// The 12 coefficients in the order GetCoef delivers them, coefficient i at offset + 8i.
inline void PutPlacementAt(_SEQUENCE_octet& record, std::size_t offset,
                           const ZOTMathTransformation& placement) {
  double coef[ZOTMathTransformation::kCoefCount];
  placement.GetCoef(coef);
  for (std::size_t i = 0; i < format::kPlacementCoefCount; ++i)
    format::EncodeDouble(record.data() + offset + i * format::kDoubleSize, coef[i]);
}

// The transformation whose coefficients stand at offset, as PutPlacementAt wrote them.
inline ZOTMathTransformation GetPlacementAt(const _SEQUENCE_octet& record, std::size_t offset) {
  double coef[ZOTMathTransformation::kCoefCount];
  for (std::size_t i = 0; i < format::kPlacementCoefCount; ++i)
    coef[i] = format::DecodeDouble(record.data() + offset + i * format::kDoubleSize);
  ZOTMathTransformation placement;
  placement.SetCoef(coef);
  return placement;
}

}  // namespace zot
