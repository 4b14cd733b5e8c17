// Helpers shared by the sequence tests: owning pointers, a byte image builder for
// expected sequences, field readers and a parser of the active object sequence.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ProdNavV4.h"
#include "ProdNavV4Inspector.h"
#include "ZOTMathTransformation.h"
#include "ZOTSequenceOctet.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

namespace zot::test {

using SequencePtr = std::unique_ptr<_SEQUENCE_octet>;

struct TreeDeleter {
  void operator()(ProdNavV4* root) const { ProdNavV4Inspector::Delete(root); }
};
using TreePtr = std::unique_ptr<ProdNavV4, TreeDeleter>;

inline std::vector<unsigned char> BytesOf(const _SEQUENCE_octet& sequence) {
  const unsigned char* data = sequence.data();
  return data ? std::vector<unsigned char>(data, data + sequence.length())
              : std::vector<unsigned char>();
}

inline std::int32_t Int32At(const _SEQUENCE_octet& sequence, std::size_t offset) {
  EXPECT_LE(offset + 4, sequence.length());
  return format::DecodeInt32(sequence.data() + offset);
}

// A returned sequence's capacity equals its length.
inline void ExpectTight(const _SEQUENCE_octet& sequence) {
  EXPECT_EQ(sequence.max(), sequence.length());
}

// Builds the bytes a sequence is expected to hold, field by field.
class ByteImage {
 public:
  ByteImage& Int32(std::int32_t value) {
    unsigned char field[4];
    format::EncodeInt32(field, value);
    return Raw(field, 4);
  }
  ByteImage& Text(const std::string& text) {
    return Raw(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ByteImage& Byte(unsigned char value) { return Raw(&value, 1); }
  ByteImage& Fill(unsigned char value, std::size_t count) {
    bytes_.insert(bytes_.end(), count, value);
    return *this;
  }
  ByteImage& Placement(const ZOTMathTransformation& placement) {
    double coef[ZOTMathTransformation::kCoefCount];
    placement.GetCoef(coef);
    for (double c : coef) {
      unsigned char field[8];
      format::EncodeDouble(field, c);
      Raw(field, 8);
    }
    return *this;
  }
  ByteImage& Sequence(const _SEQUENCE_octet& sequence) {
    return Raw(sequence.data(), sequence.length());
  }
  ByteImage& Raw(const unsigned char* bytes, std::size_t size) {
    if (size) bytes_.insert(bytes_.end(), bytes, bytes + size);
    return *this;
  }
  ByteImage& Image(const ByteImage& other) {
    bytes_.insert(bytes_.end(), other.bytes_.begin(), other.bytes_.end());
    return *this;
  }

  std::size_t size() const { return bytes_.size(); }
  const std::vector<unsigned char>& bytes() const { return bytes_; }
  // A sequence holding these bytes, with its capacity equal to its length.
  SequencePtr ToSequence() const {
    return std::make_unique<_SEQUENCE_octet>(bytes_.size(), bytes_.data());
  }

 private:
  std::vector<unsigned char> bytes_;
};

// A representation record: flag, placement (or fill bytes for the own form), tag,
// identifier length and identifier, node numbers.
inline ByteImage RecordImage(unsigned char flag, const ZOTMathTransformation* placement,
                             const std::string& tag, const std::string& id,
                             const std::vector<std::int32_t>& numbers) {
  ByteImage image;
  image.Byte(flag);
  if (placement) {
    image.Placement(*placement);
  } else {
    image.Fill(0xAB, format::kPlacementSize);
  }
  image.Text(tag).Int32(static_cast<std::int32_t>(id.size())).Text(id);
  for (std::int32_t n : numbers) image.Int32(n);
  return image;
}

// The export entry expected for a record with these fields.
inline ByteImage EntryImage(const std::vector<std::int32_t>& numbers, const std::string& tag,
                            const std::string& id, const ZOTMathTransformation& placement) {
  ByteImage image;
  image.Int32(static_cast<std::int32_t>(numbers.size()));
  for (std::int32_t n : numbers) image.Int32(n);
  image.Text(tag).Int32(static_cast<std::int32_t>(id.size())).Text(id).Placement(placement);
  return image;
}

// The node count and node table of the records registered so far, as the export
// copies them from _ProdIds.
inline ByteImage NodeTableImage() {
  ByteImage image;
  const int count = ProdNavV4Inspector::ProdCount();
  image.Int32(count);
  for (int k = 1; k <= count; ++k) {
    const _SEQUENCE_octet* record = ProdNavV4Inspector::ProdId(k);
    image.Int32(record ? static_cast<std::int32_t>(record->length()) : 0);
    if (record) image.Sequence(*record);
  }
  return image;
}

// An active object sequence taken apart; ok is false when the bytes do not hold
// exactly a header and the blocks it announces.
struct ActiveBlock {
  std::int32_t number = 0;
  std::vector<std::int32_t> instances;
  friend bool operator==(const ActiveBlock& a, const ActiveBlock& b) {
    return a.number == b.number && a.instances == b.instances;
  }
};
struct ActiveSequence {
  bool ok = false;
  std::int32_t number = 0;
  std::vector<ActiveBlock> blocks;
};

inline ActiveSequence ParseActive(const unsigned char* bytes, std::size_t size) {
  ActiveSequence parsed;
  std::size_t at = 0;
  auto next = [&](std::int32_t& value) {
    if (size - at < 4) return false;
    value = format::DecodeInt32(bytes + at);
    at += 4;
    return true;
  };
  std::int32_t count = 0;
  if (!next(parsed.number) || !next(count) || count < 0) return parsed;
  for (std::int32_t c = 0; c < count; ++c) {
    ActiveBlock block;
    std::int32_t k = 0;
    if (!next(block.number) || !next(k) || k < 0) return parsed;
    block.instances.resize(static_cast<std::size_t>(k));
    for (auto& n : block.instances)
      if (!next(n)) return parsed;
    parsed.blocks.push_back(block);
  }
  parsed.ok = at == size;
  return parsed;
}

inline ActiveSequence ParseActive(const _SEQUENCE_octet& sequence) {
  return ParseActive(sequence.data(), sequence.length());
}

}  // namespace zot::test
