// The text Open CASCADE's STEP reader is handed: a file's bytes as the exchange
// structure means them, where the reader's lexer would take them otherwise. A UTF-8
// byte-order mark before the first record is skipped, and line breaks inside strings
// are dropped (they are not part of a string's text).
#pragma once

#include <IFSelect_ReturnStatus.hxx>
#include <XSControl_Reader.hxx>

#include <memory>
#include <streambuf>
#include <string>
#include <vector>

namespace zot::tool {

// Reads `source` (kept alive while this lives) through the filter above. Reads only,
// from the start.
class StepTextBuffer : public std::streambuf {
 public:
  explicit StepTextBuffer(std::shared_ptr<std::streambuf> source);

 protected:
  int_type underflow() override;

 private:
  // Copies what is kept of `bytes` to `out`; returns how many bytes that is.
  std::size_t Filter(const char* bytes, std::size_t size, char* out);

  enum class State { kText, kString, kComment };
  std::shared_ptr<std::streambuf> source_;
  std::vector<char> in_;
  std::vector<char> out_;  // the filter adds no bytes but those of a mark held back
  std::size_t mark_ = 0;   // bytes of a byte-order mark seen; 4 once past it
  State state_ = State::kText;
  char previous_ = '\0';
};

// `reader.ReadFile(path)`, with the file read through StepTextBuffer; RetVoid when it
// cannot be opened.
IFSelect_ReturnStatus ReadStepText(XSControl_Reader& reader, const std::string& path);

}  // namespace zot::tool
