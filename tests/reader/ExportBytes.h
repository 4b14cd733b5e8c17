// Builds export sequences byte by byte for the reader's tests, through the same
// little-endian helpers the writer uses.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Coding.h"
#include "DecodedExport.h"
#include "ExportFormat.h"
#include "ExportIndex.h"

namespace zot::reader::testing {

using Placement = std::array<double, format::kPlacementCoefCount>;

class ExportBytes {
 public:
  ExportBytes& Int32(std::int32_t value) {
    std::size_t at = Grow(format::kInt32Size);
    format::EncodeInt32(&bytes_[at], value);
    return *this;
  }
  ExportBytes& Uint32(std::uint32_t value) {
    std::size_t at = Grow(format::kInt32Size);
    format::EncodeFixed32(&bytes_[at], value);
    return *this;
  }
  ExportBytes& Text(const std::string& text) {
    bytes_.insert(bytes_.end(), text.begin(), text.end());
    return *this;
  }
  ExportBytes& Raw(const std::vector<unsigned char>& raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  ExportBytes& Coefficients(const Placement& placement) {
    for (double coefficient : placement) {
      std::size_t at = Grow(format::kDoubleSize);
      format::EncodeDouble(&bytes_[at], coefficient);
    }
    return *this;
  }

  // A node identifier record; extra zero bytes after the storage name make it
  // longer than its fields say.
  static std::vector<unsigned char> NodeRecord(const std::string& id, std::uint32_t time_stamp,
                                               const std::string& name,
                                               std::int32_t time_stamp_length = 4,
                                               std::size_t extra = 0) {
    ExportBytes record;
    record.Int32(static_cast<std::int32_t>(id.size())).Text(id);
    record.Int32(time_stamp_length).Uint32(time_stamp);
    record.Int32(static_cast<std::int32_t>(name.size())).Text(name);
    record.bytes_.resize(record.bytes_.size() + extra, 0);
    return record.bytes_;
  }

  // A node table item: the record's length, then the record.
  ExportBytes& Item(const std::vector<unsigned char>& record) {
    return Int32(static_cast<std::int32_t>(record.size())).Raw(record);
  }

  ExportBytes& Entry(const std::vector<std::int32_t>& numbers, const std::string& tag,
                     const std::string& id, const Placement& placement) {
    Int32(static_cast<std::int32_t>(numbers.size()));
    for (std::int32_t number : numbers) Int32(number);
    Text(tag).Int32(static_cast<std::int32_t>(id.size())).Text(id);
    return Coefficients(placement);
  }

  struct Block {
    std::int32_t child;
    std::vector<std::int32_t> instances;
  };
  ExportBytes& Active(std::int32_t active, const std::vector<Block>& blocks) {
    Int32(active).Int32(static_cast<std::int32_t>(blocks.size()));
    for (const Block& block : blocks) {
      Int32(block.child).Int32(static_cast<std::int32_t>(block.instances.size()));
      for (std::int32_t number : block.instances) Int32(number);
    }
    return *this;
  }

  std::size_t size() const { return bytes_.size(); }
  std::vector<unsigned char>& bytes() { return bytes_; }

 private:
  std::size_t Grow(std::size_t count) {
    std::size_t at = bytes_.size();
    bytes_.resize(at + count);
    return at;
  }

  std::vector<unsigned char> bytes_;
};

// The bytes that decode to `decoded`, for tests that describe a sequence by its
// decoded form; offsets and sizes in `decoded` are ignored, and the bytes a record
// or the trailer holds beyond its fields are zeros.
inline std::vector<unsigned char> EncodeExport(const DecodedExport& decoded) {
  ExportBytes out;
  out.Int32(decoded.node_count);
  for (const NodeItem& item : decoded.nodes) {
    if (!item.record) {
      out.Int32(0);
      continue;
    }
    const NodeRecord& r = *item.record;
    out.Item(ExportBytes::NodeRecord(std::string(r.identifier.begin(), r.identifier.end()),
                                     r.time_stamp, r.storage_name, r.time_stamp_length,
                                     r.trailing_bytes));
  }
  out.Int32(static_cast<std::int32_t>(decoded.entries.size()));
  for (const ExportEntry& entry : decoded.entries) {
    std::string tag = entry.tag;
    tag.resize(format::kTagSize, ' ');
    out.Entry(entry.node_numbers, tag, entry.identifier, entry.placement);
  }
  if (decoded.active) {
    std::vector<ExportBytes::Block> blocks;
    for (const ChildBlock& block : decoded.active->children) {
      blocks.push_back({block.child_number, block.instance_numbers});
    }
    out.Active(decoded.active->active_number, blocks);
    out.Raw(std::vector<unsigned char>(decoded.active->trailing_bytes, 0));
  }
  return out.bytes();
}

// Bytes held with their index, for tests of what reads an export part by part.
class IndexedExport {
 public:
  explicit IndexedExport(std::vector<unsigned char> bytes) : bytes_(std::move(bytes)) {
    status_ = ExportIndex::Build(bytes_.data(), bytes_.size(), &index_);
  }
  explicit IndexedExport(const DecodedExport& decoded) : IndexedExport(EncodeExport(decoded)) {}
  IndexedExport(const IndexedExport&) = delete;
  IndexedExport& operator=(const IndexedExport&) = delete;

  const ReadStatus& status() const { return status_; }
  const ExportIndex& index() const { return index_; }
  const std::vector<unsigned char>& bytes() const { return bytes_; }

 private:
  std::vector<unsigned char> bytes_;
  ReadStatus status_;
  ExportIndex index_;
};

// Overwrites the 32-bit field at offset.
inline void PutInt32At(std::vector<unsigned char>& bytes, std::size_t offset, std::int32_t value) {
  bytes.at(offset + format::kInt32Size - 1);  // throws when the field does not fit
  format::EncodeInt32(&bytes[offset], value);
}

inline const Placement kPlacementC = {1, 0, 0, 0, 1, 0, 0, 0, 1, 10.5, 20, -30};
inline const Placement kPlacementB = {0, 1, 0, -1, 0, 0, 0, 0, 1, 0, 0, 250};

// Node identifier records of C, A, B and R: 40, 44, 40 and 48 bytes.
inline std::vector<unsigned char> RecordC() {
  return ExportBytes::NodeRecord("persistent-C", 11, "Bolt.ZOTPart");
}
inline std::vector<unsigned char> RecordA() {
  return ExportBytes::NodeRecord("persistent-A", 22, "SubAssembly.prod");
}
inline std::vector<unsigned char> RecordB() {
  return ExportBytes::NodeRecord("persistent-B", 33, "Nuts.ZOTPart");
}
inline std::vector<unsigned char> RecordR() {
  return ExportBytes::NodeRecord("persistent-R", 44, "Engine-Assembly.prod");
}

// The first export of R (C = 1, A = 2, B = 3, R = 4), B active: 460 bytes.
inline ExportBytes FirstExport() {
  ExportBytes out;
  out.Int32(4).Item(RecordC()).Item(RecordA()).Item(RecordB()).Item(RecordR());
  out.Int32(2);
  out.Entry({1, 2, 4}, "PART", "DOC-BOLT-001", kPlacementC);
  out.Entry({3, 4}, "PART", "DOC-NUT1", kPlacementB);
  out.Active(3, {});
  return out;
}

// The second export in the same process (C = 5, A = 6, B = 7, R = 8): 648 bytes.
inline ExportBytes SecondExport() {
  ExportBytes out;
  out.Int32(8);
  for (int round = 0; round < 2; ++round) {
    out.Item(RecordC()).Item(RecordA()).Item(RecordB()).Item(RecordR());
  }
  out.Int32(2);
  out.Entry({5, 6, 8}, "PART", "DOC-BOLT-001", kPlacementC);
  out.Entry({7, 8}, "PART", "DOC-NUT1", kPlacementB);
  out.Active(7, {});
  return out;
}

}  // namespace zot::reader::testing
