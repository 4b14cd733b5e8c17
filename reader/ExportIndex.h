// Where each part of an export sequence lies, for reading a large sequence one part
// at a time: Build decodes the whole input once, checking everything DecodeExport
// checks, and keeps only the offsets of the parts (eight bytes a part); Node, Entry
// and Child decode one part again from the bytes when asked. The index takes a small
// fraction of the input (an eighth for a flat export), where a DecodedExport
// takes more than twice the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "DecodedExport.h"
#include "ReadStatus.h"

namespace zot::reader {

class ExportIndex {
 public:
  // Indexes the size bytes at data into *out, which is cleared first. On failure
  // the status names the first malformed field, as DecodeExport's does, and *out is
  // left empty. REQUIRES: data points to size bytes (data may be null when size is
  // 0) that stay unchanged as long as *out is used.
  static ReadStatus Build(const unsigned char* data, std::size_t size, ExportIndex* out);

  const unsigned char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::int32_t node_count() const { return static_cast<std::int32_t>(node_offsets_.size()); }
  std::size_t entry_count_offset() const { return entry_count_offset_; }
  std::size_t entry_count() const { return entry_offsets_.size(); }
  bool has_active() const { return active_.has_value(); }
  std::size_t child_count() const { return child_offsets_.size(); }

  // Item i of the node table (node number i + 1). REQUIRES: i < node_count().
  NodeItem Node(std::size_t i) const;
  // Entry i of the entry table. REQUIRES: i < entry_count().
  ExportEntry Entry(std::size_t i) const;
  // The active object sequence without its child blocks (children is empty).
  // REQUIRES: has_active().
  const ActiveObject& Active() const { return *active_; }
  // Child block j of the active object sequence. REQUIRES: j < child_count().
  ChildBlock Child(std::size_t j) const;

 private:
  friend class IndexSink;

  const unsigned char* data_ = nullptr;
  std::size_t size_ = 0;
  std::vector<std::size_t> node_offsets_;
  std::size_t entry_count_offset_ = 0;
  std::vector<std::size_t> entry_offsets_;
  std::optional<ActiveObject> active_;
  std::vector<std::size_t> child_offsets_;
};

}  // namespace zot::reader
