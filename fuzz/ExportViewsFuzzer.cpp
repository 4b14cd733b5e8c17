// Fuzzes what zotprs decode does with arbitrary bytes: the tree read back from the
// entries and the text, JSON and Graphviz views of whatever decodes.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "ExportDecoder.h"
#include "ExportTree.h"
#include "ExportViews.h"

namespace {

// Takes every character and keeps none.
class Discard : public std::streambuf {
 protected:
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot;
  reader::DecodedExport decoded;
  if (!reader::DecodeExport(data, size, &decoded).ok()) return 0;
  const tool::ExportTree tree = tool::TreeFromEntries(decoded);
  Discard discard;
  std::ostream out(&discard);
  tool::WriteTextView(out, decoded, tree);
  tool::WriteJsonView(out, decoded, tree);
  tool::WriteDotView(out, decoded, tree);
  return 0;
}
