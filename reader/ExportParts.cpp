/*
 * Decodes the parts of an export sequence field by field, one function per kind of part. Each part
 * that keeps an offset takes it before its first read, so the offset points at the part's leading
 * field. A failed read ends the function at once and may leave the output partly filled, so
 * callers use a part only after true. Counts taken from the input bound the loops, but memory is
 * reserved for them only when that many numbers can fit in the bytes left.
 */
#include "ExportParts.h"

#include <utility>

namespace zot::reader {

bool ReadNodeRecord(ByteReader& reader, NodeRecord* record) {
  std::size_t id_length = 0;
  const unsigned char* id = nullptr;
  std::size_t name_length = 0;
  const unsigned char* name = nullptr;
  if (!reader.ReadCount("identifier length", &id_length) ||
      !reader.ReadBytes(id_length, "identifier bytes", &id) ||
      !reader.ReadInt32("time-stamp length", &record->time_stamp_length) ||
      !reader.ReadUint32("time stamp", &record->time_stamp) ||
      !reader.ReadCount("storage-name length", &name_length) ||
      !reader.ReadBytes(name_length, "storage-name bytes", &name)) {
    return false;
  }
  // The variable-length fields are copied only after every read has succeeded.
  record->identifier.assign(id, id + id_length);
  record->storage_name.assign(reinterpret_cast<const char*>(name), name_length);
  // Within a limited window, remaining() counts only the record's own unused bytes. They are
  // recorded rather than refused here, and SkipRest then moves past them so that the next item
  // starts at the right place.
  record->trailing_bytes = reader.remaining();
  reader.SkipRest();
  return true;
}

bool ReadNodeItem(ByteReader& reader, std::size_t number, NodeItem* item) {
  reader.SetContext("node item", number);
  item->offset = reader.offset();
  std::size_t length = 0;
  if (!reader.ReadCount("item length", &length)) return false;
  item->length = static_cast<std::uint32_t>(length);
  // An item of length 0 is valid and has no record, so item->record stays empty.
  if (length == 0) return true;

  std::size_t outer_limit = 0;
  if (!reader.PushLimit(length, "node identifier record", &outer_limit)) return false;
  reader.SetContext("node record", number);
  NodeRecord record;
  if (!ReadNodeRecord(reader, &record)) return false;
  reader.PopLimit(outer_limit);
  item->record = std::move(record);
  return true;
}

bool ReadEntry(ByteReader& reader, std::size_t index, ExportEntry* entry) {
  reader.SetContext("entry", index);
  entry->offset = reader.offset();
  std::size_t count = 0;
  if (!reader.ReadCount("number count", &count)) return false;
  // A huge count in a short input skips the reserve, and the loop then fails at the first number
  // that is missing.
  if (reader.Fits(count, format::kNodeNumberSize)) entry->node_numbers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t number = 0;
    if (!reader.ReadInt32("node number", &number)) return false;
    entry->node_numbers.push_back(number);
  }
  const unsigned char* tag = nullptr;
  std::size_t id_length = 0;
  const unsigned char* id = nullptr;
  if (!reader.ReadBytes(format::kTagSize, "document-type tag", &tag) ||
      !reader.ReadCount("identifier length", &id_length) ||
      !reader.ReadBytes(id_length, "identifier bytes", &id)) {
    return false;
  }
  for (double& coefficient : entry->placement) {
    if (!reader.ReadDouble("placement coefficient", &coefficient)) return false;
  }
  entry->tag.assign(reinterpret_cast<const char*>(tag), format::kTagSize);
  entry->identifier.assign(reinterpret_cast<const char*>(id), id_length);
  return true;
}

bool ReadActiveHeader(ByteReader& reader, ActiveObject* active, std::size_t* child_count) {
  reader.SetContext("active object sequence");
  active->offset = reader.offset();
  // The child count goes to the caller, which reads that many blocks next; it is not stored in
  // active.
  return reader.ReadInt32("active node number", &active->active_number) &&
         reader.ReadCount("child count", child_count);
}

bool ReadChildBlock(ByteReader& reader, std::size_t index, ChildBlock* block) {
  reader.SetContext("child block", index);
  block->offset = reader.offset();
  std::size_t count = 0;
  if (!reader.ReadInt32("child node number", &block->child_number) ||
      !reader.ReadCount("instance count", &count)) {
    return false;
  }
  if (reader.Fits(count, format::kNodeNumberSize)) block->instance_numbers.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t number = 0;
    if (!reader.ReadInt32("instance node number", &number)) return false;
    block->instance_numbers.push_back(number);
  }
  return true;
}

}  // namespace zot::reader
