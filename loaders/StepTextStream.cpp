#include "StepTextStream.h"

#include <cstring>
#include <fstream>
#include <istream>
#include <utility>
#include <vector>

namespace zot::tool {

StepTextBuffer::StepTextBuffer(std::shared_ptr<std::streambuf> source)
    : source_(std::move(source)), in_(1 << 16), out_(in_.size() + 3) {}

// Reads the source a chunk at a time and hands on what the filter keeps of it.
StepTextBuffer::int_type StepTextBuffer::underflow() {
  while (gptr() == egptr()) {
    const std::streamsize got =
        source_->sgetn(in_.data(), static_cast<std::streamsize>(in_.size()));
    if (got <= 0) return traits_type::eof();
    const std::size_t kept = Filter(in_.data(), static_cast<std::size_t>(got), out_.data());
    setg(out_.data(), out_.data(), out_.data() + kept);
  }
  return traits_type::to_int_type(*gptr());
}

std::size_t StepTextBuffer::Filter(const char* bytes, std::size_t size, char* out) {
  std::size_t kept = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const char c = bytes[i];
    if (mark_ < 3) {
      // The first bytes are held back until they are known to be a mark or not.
      static constexpr char kMark[] = "\xEF\xBB\xBF";
      if (c == kMark[mark_]) {
        if (++mark_ == 3) mark_ = 4;  // a whole mark: dropped
        continue;
      }
      std::memcpy(out + kept, kMark, mark_);
      kept += mark_;
      mark_ = 4;
    }
    switch (state_) {
      case State::kText:
        if (c == '\'') {
          state_ = State::kString;
        } else if (c == '*' && previous_ == '/') {
          state_ = State::kComment;
        }
        break;
      case State::kString:
        if (c == '\'') {
          state_ = State::kText;
        } else if (c == '\n' || c == '\r') {
          continue;
        }
        break;
      case State::kComment:
        if (c == '/' && previous_ == '*') state_ = State::kText;
        break;
    }
    // "/*/" opens a comment without closing it: the '*' is used up.
    previous_ = (c == '*' && previous_ == '/') || (c == '/' && previous_ == '*') ? '\0' : c;
    out[kept++] = c;
  }
  return kept;
}

IFSelect_ReturnStatus ReadStepText(XSControl_Reader& reader, const std::string& path) {
  auto file = std::make_shared<std::filebuf>();
  if (file->open(path, std::ios::in | std::ios::binary) == nullptr) return IFSelect_RetVoid;
  StepTextBuffer text(std::move(file));
  std::istream stream(&text);
  return reader.ReadStream(path.c_str(), stream);
}

}  // namespace zot::tool
