// Appends fields to the end of a byte sequence by the library's one growth rule:
// each field raises the capacity by exactly its size, the length is set to the new
// capacity, and the field is written at the old end. A sequence that starts empty
// and is written only through an appender therefore keeps max() == length().
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ZOTSequenceOctet.h"
#include "format/Coding.h"
#include "format/ExportFormat.h"

namespace zot {

class SequenceAppender {
 public:
  // REQUIRES: sequence outlives the appender and has max() == length().
  explicit SequenceAppender(_SEQUENCE_octet& sequence) : sequence_(sequence) {}

  // Adds size bytes at the end and returns the first of them; the pointer is valid
  // until the sequence next grows. Null when size is 0 (nothing changes then).
  unsigned char* Grow(std::size_t size) {
    if (size == 0) return nullptr;
    const std::size_t end = sequence_.length();
    sequence_.max(sequence_.max() + size);
    sequence_.length(sequence_.max());
    return sequence_.data() + end;
  }

  void AppendInt32(std::int32_t value) { format::EncodeInt32(Grow(format::kInt32Size), value); }

  // Takes the last size bytes back: the length, then the capacity, drop by size, so
  // max() == length() still holds; the bytes before them are kept.
  // REQUIRES: size <= length().
  void Shrink(std::size_t size) {
    const std::size_t end = sequence_.length() - size;
    sequence_.length(end);
    sequence_.max(end);
  }

  // REQUIRES: bytes holds size bytes (it may be null when size is 0).
  void AppendBytes(const unsigned char* bytes, std::size_t size) {
    if (size == 0) return;
    std::memcpy(Grow(size), bytes, size);
  }

 private:
  _SEQUENCE_octet& sequence_;
};

}  // namespace zot
