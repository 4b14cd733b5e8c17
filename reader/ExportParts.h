// The readers of the parts of an export sequence, shared by DecodeExport and
// ExportIndex. Each reads one part at the reader's position and leaves the reader
// after it, or registers the failure with the reader and returns false.
#pragma once

#include <cstddef>

#include "ByteReader.h"
#include "DecodedExport.h"
#include "ExportFormat.h"

namespace zot::reader {

// A node identifier record that fills the reader's current window.
bool ReadNodeRecord(ByteReader& reader, NodeRecord* record);
// Item `number` (1-based) of the node table.
bool ReadNodeItem(ByteReader& reader, std::size_t number, NodeItem* item);
// Entry `index` (1-based) of the entry table.
bool ReadEntry(ByteReader& reader, std::size_t index, ExportEntry* entry);
// The active node number and the child count; active->children is left empty.
bool ReadActiveHeader(ByteReader& reader, ActiveObject* active, std::size_t* child_count);
// Child block `index` (1-based) of the active object sequence.
bool ReadChildBlock(ByteReader& reader, std::size_t index, ChildBlock* block);

// Reads a whole export sequence from the reader's position, handing each part to
// `sink` in input order as soon as it is read:
//   sink.NodeCount(count, fits)          sink.Node(NodeItem&&)
//   sink.EntryCount(offset, count, fits) sink.Entry(ExportEntry&&)
//   sink.Active(ActiveObject&&, child_count, fits)  (only when bytes remain)
//   sink.Child(ChildBlock&&)             sink.ActiveEnd(trailing_bytes)
// `fits` says whether `count` parts of their least size fit in the bytes left, so
// that a sink reserves room for a count read from the input only when it does.
// Stops at the first malformed part; returns the reader's status.
template <typename Sink>
ReadStatus ReadExportParts(ByteReader& reader, Sink& sink) {
  std::size_t node_count = 0;
  if (!reader.ReadCount("node count", &node_count)) return reader.status();
  sink.NodeCount(node_count, reader.Fits(node_count, format::export_sequence::kItemLengthSize));
  for (std::size_t k = 1; k <= node_count; ++k) {
    NodeItem item;
    if (!ReadNodeItem(reader, k, &item)) return reader.status();
    sink.Node(std::move(item));
  }

  reader.SetContext("entry table");
  const std::size_t entry_count_offset = reader.offset();
  std::size_t entry_count = 0;
  if (!reader.ReadCount("entry count", &entry_count)) return reader.status();
  sink.EntryCount(entry_count_offset, entry_count,
                  reader.Fits(entry_count, format::entry::kFixedSize));
  for (std::size_t i = 1; i <= entry_count; ++i) {
    ExportEntry entry;
    if (!ReadEntry(reader, i, &entry)) return reader.status();
    sink.Entry(std::move(entry));
  }

  if (reader.remaining() == 0) return reader.status();
  ActiveObject active;
  std::size_t child_count = 0;
  if (!ReadActiveHeader(reader, &active, &child_count)) return reader.status();
  sink.Active(std::move(active), child_count,
              reader.Fits(child_count, format::active_sequence::kBlockHeaderSize));
  for (std::size_t j = 1; j <= child_count; ++j) {
    ChildBlock block;
    if (!ReadChildBlock(reader, j, &block)) return reader.status();
    sink.Child(std::move(block));
  }
  sink.ActiveEnd(reader.remaining());
  reader.SkipRest();
  return reader.status();
}

}  // namespace zot::reader
