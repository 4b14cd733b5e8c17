/*
 * Notes in one pass where each node, entry and child block starts, then decodes a part again
 * whenever it is asked for. This keeps an offset per part instead of its contents. The index holds
 * only a pointer to the input, so the bytes must stay alive and unchanged while parts are read.
 */
#include "ExportIndex.h"

#include <utility>

#include "ByteReader.h"
#include "ExportParts.h"

namespace zot::reader {

// Keeps the offset of every part and drops the part.
class IndexSink {
 public:
  explicit IndexSink(ExportIndex* index) : index_(index) {}

  void NodeCount(std::size_t count, bool fits) {
    if (fits) index_->node_offsets_.reserve(count);
  }
  void Node(NodeItem&& item) { index_->node_offsets_.push_back(item.offset); }
  void EntryCount(std::size_t offset, std::size_t count, bool fits) {
    index_->entry_count_offset_ = offset;
    if (fits) index_->entry_offsets_.reserve(count);
  }
  void Entry(ExportEntry&& entry) { index_->entry_offsets_.push_back(entry.offset); }
  void Active(ActiveObject&& active, std::size_t child_count, bool fits) {
    index_->active_ = std::move(active);
    if (fits) index_->child_offsets_.reserve(child_count);
  }
  void Child(ChildBlock&& block) { index_->child_offsets_.push_back(block.offset); }
  // Active must have run before this, because it fills the optional dereferenced here.
  void ActiveEnd(std::size_t trailing_bytes) { index_->active_->trailing_bytes = trailing_bytes; }

 private:
  ExportIndex* index_;
};

ReadStatus ExportIndex::Build(const unsigned char* data, std::size_t size, ExportIndex* out) {
  *out = ExportIndex();
  ByteReader reader(data, size);
  // Built in a local, so a failed pass leaves *out empty instead of half filled.
  ExportIndex index;
  IndexSink sink(&index);
  ReadStatus status = ReadExportParts(reader, sink);
  if (!status.ok()) return status;
  index.data_ = data;
  index.size_ = size;
  *out = std::move(index);
  return status;
}

namespace {

// Reads again the part at offset with read(reader, number, &part). Build read it in
// full, so this succeeds.
template <typename Part, typename Read>
Part ReadPartAt(const unsigned char* data, std::size_t size, std::size_t offset, std::size_t number,
                Read read) {
  ByteReader reader(data, size);
  // The new reader's window is the whole input, so an offset from Build can be used directly.
  reader.Seek(offset);
  Part part;
  read(reader, number, &part);
  return part;
}

}  // namespace

// The index i counts from 0 and is not checked, so it must be below the number of nodes. The
// reader gets i + 1: Node(0) is read as node 1.
NodeItem ExportIndex::Node(std::size_t i) const {
  return ReadPartAt<NodeItem>(data_, size_, node_offsets_[i], i + 1, ReadNodeItem);
}

ExportEntry ExportIndex::Entry(std::size_t i) const {
  return ReadPartAt<ExportEntry>(data_, size_, entry_offsets_[i], i + 1, ReadEntry);
}

ChildBlock ExportIndex::Child(std::size_t j) const {
  return ReadPartAt<ChildBlock>(data_, size_, child_offsets_[j], j + 1, ReadChildBlock);
}

}  // namespace zot::reader
