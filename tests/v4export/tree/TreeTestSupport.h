// Helpers for the node tree tests: an owning handle on a tree and readers for the
// fields of the records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ProdNavV4Inspector.h"
#include "ZOTMathTransformation.h"
#include "ZOTSequenceOctet.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"
#include "host/Assembly.h"

namespace zot::test {

struct TreeDeleter {
  void operator()(ProdNavV4* root) const { ProdNavV4Inspector::Delete(root); }
};
// Owns a tree from Create (or a node from Construct) and deletes its root.
using Tree = std::unique_ptr<ProdNavV4, TreeDeleter>;

// A representation of one "ZOTPart" document, enough to give a product a node.
inline const std::vector<host::DocumentSpec> kPart = {{"ZOTPart", "doc"}};

inline Tree Create(ZOTIProduct_var product) { return Tree(ProdNavV4::Create(product)); }

// Makes sure _ProdIds exists, so that live counts taken afterwards see only what a
// build leaves.
inline void EnsureProdIds() {
  if (ProdNavV4Inspector::ProdIds()) return;
  // A node without product takes a number and a null position, and nothing else.
  ZOTIProduct_var none;
  ProdNavV4Inspector::Delete(ProdNavV4Inspector::Construct(none));
}

inline std::vector<unsigned char> Bytes(const _SEQUENCE_octet& s) {
  return std::vector<unsigned char>(s.data(), s.data() + s.length());
}

inline std::int32_t Int32At(const _SEQUENCE_octet& s, std::size_t offset) {
  return format::DecodeInt32(s.data() + offset);
}

inline std::string TextAt(const _SEQUENCE_octet& s, std::size_t offset, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(s.data()) + offset, size);
}

inline std::vector<double> Coefs(const ZOTMathTransformation& t) {
  std::vector<double> coef(ZOTMathTransformation::kCoefCount);
  t.GetCoef(coef.data());
  return coef;
}

// The placement of a representation record, as its 12 coefficients.
inline std::vector<double> RecordPlacement(const _SEQUENCE_octet& record) {
  std::vector<double> coef(format::kPlacementCoefCount);
  for (std::size_t i = 0; i < coef.size(); ++i)
    coef[i] = format::DecodeDouble(record.data() + format::rep_record::kPlacementOffset +
                                   i * format::kDoubleSize);
  return coef;
}

inline std::string RecordTag(const _SEQUENCE_octet& record) {
  return TextAt(record, format::rep_record::kTagOffset, format::kTagSize);
}

inline std::string RecordIdentifier(const _SEQUENCE_octet& record) {
  const auto length =
      static_cast<std::size_t>(Int32At(record, format::rep_record::kIdLengthOffset));
  return TextAt(record, format::rep_record::kIdOffset, length);
}

// The node numbers of a representation record, owner first.
inline std::vector<int> RecordNumbers(const _SEQUENCE_octet& record) {
  const auto length =
      static_cast<std::size_t>(Int32At(record, format::rep_record::kIdLengthOffset));
  std::vector<int> numbers;
  for (std::size_t at = format::rep_record::kIdOffset + length; at + 4 <= record.length(); at += 4)
    numbers.push_back(Int32At(record, at));
  return numbers;
}

// The records of a node's list, in order; empty for a null list.
inline std::vector<_SEQUENCE_octet*> Records(ZOTRawCollPV* list) {
  std::vector<_SEQUENCE_octet*> records;
  if (!list) return records;
  for (int i = 1; i <= list->Size(); ++i) records.push_back(ProdNavV4Inspector::Record(list, i));
  return records;
}

}  // namespace zot::test
