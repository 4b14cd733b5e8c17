// The decoded form of an export sequence: plain data, with the byte offset of each
// part so that checks and renderings can point into the input. Filled by
// DecodeExport (ExportDecoder.h); nothing here refers back to the input bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ExportFormat.h"

namespace zot::reader {

// A node identifier record: identifier bytes, time stamp, storage name.
struct NodeRecord {
  std::vector<unsigned char> identifier;
  std::int32_t time_stamp_length = 0;  // 4 in every record the export writes
  std::uint32_t time_stamp = 0;
  std::string storage_name;  // narrow characters, no terminating zero
  // Bytes of the item after the storage name; 0 in every record the export writes.
  std::size_t trailing_bytes = 0;
};

// Item k of the node table (node number k = index + 1).
struct NodeItem {
  std::size_t offset = 0;  // of the item's length field
  std::uint32_t length = 0;
  // Absent for an item of length 0: a node without identifier record.
  std::optional<NodeRecord> record;
};

struct ExportEntry {
  std::size_t offset = 0;                  // of the number count
  std::vector<std::int32_t> node_numbers;  // owner first, root last
  std::string tag;                         // the four tag bytes as stored
  std::string identifier;                  // document identifier bytes
  std::array<double, format::kPlacementCoefCount> placement{};
};

struct ChildBlock {
  std::size_t offset = 0;  // of the child number
  std::int32_t child_number = 0;
  std::vector<std::int32_t> instance_numbers;  // as many as the block's count says
};

// The active object sequence at the end of an export.
struct ActiveObject {
  std::size_t offset = 0;  // of the active node number
  std::int32_t active_number = 0;
  std::vector<ChildBlock> children;
  // Bytes after the last child block; 0 in every sequence the export writes.
  std::size_t trailing_bytes = 0;
};

struct DecodedExport {
  std::size_t size = 0;  // of the whole input
  std::int32_t node_count = 0;
  std::vector<NodeItem> nodes;  // node_count items
  std::size_t entry_count_offset = 0;
  std::vector<ExportEntry> entries;
  std::optional<ActiveObject> active;  // present when bytes remain after the entries
};

}  // namespace zot::reader
