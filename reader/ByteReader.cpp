/*
 * Moves a position through a window of the input and turns the bytes there into integers, doubles
 * and byte ranges. Each read first asks Need whether the field fits and advances only then, so a
 * field cut short leaves both the position and the caller's output untouched. Errors go through
 * Fail, which adds the context set by the caller.
 */
#include "ByteReader.h"

#include "Coding.h"
#include "ExportFormat.h"

namespace zot::reader {

bool ByteReader::Need(std::size_t count, const char* what) {
  if (failed()) return false;
  if (count <= limit_ - position_) return true;
  std::string found = std::to_string(limit_ - position_) + " bytes left";
  // With size 20, limit 12 and position 10, a 4-byte field fails with "2 bytes left in the item".
  if (limit_ != size_) found += " in the item";
  Fail(position_, std::to_string(count) + " bytes of " + what, found);
  return false;
}

bool ByteReader::ReadInt32(const char* what, std::int32_t* value) {
  if (!Need(format::kInt32Size, what)) return false;
  *value = format::DecodeInt32(data_ + position_);
  position_ += format::kInt32Size;
  return true;
}

bool ByteReader::ReadUint32(const char* what, std::uint32_t* value) {
  if (!Need(format::kInt32Size, what)) return false;
  *value = format::DecodeFixed32(data_ + position_);
  position_ += format::kInt32Size;
  return true;
}

bool ByteReader::ReadCount(const char* what, std::size_t* value) {
  // Kept because ReadInt32 steps past the field, while the error for a negative count must point
  // at its start.
  std::size_t start = position_;
  std::int32_t raw = 0;
  if (!ReadInt32(what, &raw)) return false;
  if (raw < 0) {
    Fail(start, std::string(what) + " >= 0", std::to_string(raw));
    return false;
  }
  *value = static_cast<std::size_t>(raw);
  return true;
}

bool ByteReader::ReadDouble(const char* what, double* value) {
  if (!Need(format::kDoubleSize, what)) return false;
  *value = format::DecodeDouble(data_ + position_);
  position_ += format::kDoubleSize;
  return true;
}

bool ByteReader::ReadBytes(std::size_t count, const char* what, const unsigned char** bytes) {
  if (!Need(count, what)) return false;
  *bytes = data_ + position_;
  position_ += count;
  return true;
}

// A window can only shrink, since Need bounds length by the current one. The caller must hand
// *old_limit back to PopLimit.
bool ByteReader::PushLimit(std::size_t length, const char* what, std::size_t* old_limit) {
  if (!Need(length, what)) return false;
  *old_limit = limit_;
  limit_ = position_ + length;
  return true;
}

std::string ByteReader::Described(const std::string& what) const {
  if (context_ == nullptr) return what;
  std::string described = what + " in " + context_;
  if (has_index_) described += " " + std::to_string(context_index_);
  return described;
}

void ByteReader::Fail(std::size_t offset, const std::string& expected, const std::string& found) {
  if (failed()) return;
  status_ = ReadStatus::Malformed(offset, Described(expected), found);
}

}  // namespace zot::reader
