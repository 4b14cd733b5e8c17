/*
 * Renders a decoding outcome as one line, with the failure's position first.
 */
#include "ReadStatus.h"

namespace zot::reader {

std::string ReadStatus::ToString() const {
  if (ok()) return "OK";
  return "at byte " + std::to_string(offset_) + ": expected " + expected_ + ", found " + found_;
}

}  // namespace zot::reader
