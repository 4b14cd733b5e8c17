/*
 * Decodes a sequence by letting ReadExportParts walk a ByteReader and pass the parts to a sink
 * that stores them. A single node record skips the sink and goes straight to ReadNodeRecord.
 */
#include "ExportDecoder.h"

#include <utility>

#include "ByteReader.h"
#include "ExportParts.h"

namespace zot::reader {
namespace {

// Collects every part into a DecodedExport; the active object is set only once its
// last child block is read, so that *out keeps only parts decoded in full.
class DecodedSink {
 public:
  explicit DecodedSink(DecodedExport* out) : out_(out) {}

  void NodeCount(std::size_t count, bool fits) {
    out_->node_count = static_cast<std::int32_t>(count);
    // A count too large for the input reserves nothing, and the vector grows only as items really
    // arrive. The stored node_count can therefore exceed nodes.size() after a failure.
    if (fits) out_->nodes.reserve(count);
  }
  void Node(NodeItem&& item) { out_->nodes.push_back(std::move(item)); }
  void EntryCount(std::size_t offset, std::size_t count, bool fits) {
    out_->entry_count_offset = offset;
    if (fits) out_->entries.reserve(count);
  }
  void Entry(ExportEntry&& entry) { out_->entries.push_back(std::move(entry)); }
  void Active(ActiveObject&& active, std::size_t child_count, bool fits) {
    active_ = std::move(active);
    // Reserving must follow the move, which replaces the children vector.
    if (fits) active_.children.reserve(child_count);
  }
  void Child(ChildBlock&& block) { active_.children.push_back(std::move(block)); }
  void ActiveEnd(std::size_t trailing_bytes) {
    active_.trailing_bytes = trailing_bytes;
    out_->active = std::move(active_);
  }

 private:
  DecodedExport* out_;
  ActiveObject active_;
};

}  // namespace

ReadStatus DecodeExport(const unsigned char* data, std::size_t size, DecodedExport* out) {
  *out = DecodedExport();
  out->size = size;
  ByteReader reader(data, size);
  DecodedSink sink(out);
  return ReadExportParts(reader, sink);
}

ReadStatus DecodeNodeRecord(const unsigned char* data, std::size_t size, NodeRecord* out) {
  *out = NodeRecord();
  ByteReader reader(data, size);
  reader.SetContext("node record");
  // Decoding into a local leaves *out empty when the record is cut short.
  NodeRecord record;
  if (ReadNodeRecord(reader, &record)) *out = std::move(record);
  return reader.status();
}

}  // namespace zot::reader
