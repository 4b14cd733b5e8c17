// Fuzzes what zotprs decode does with arbitrary bytes: the tree read back from the
// entries and the text, JSON and Graphviz views of whatever decodes.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <streambuf>

#include "ExportIndex.h"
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
  reader::ExportIndex index;
  if (!reader::ExportIndex::Build(data, size, &index).ok()) return 0;
  const tool::ExportTree tree = tool::TreeFromEntries(index);
  Discard discard;
  std::ostream out(&discard);
  tool::WriteTextView(out, index, tree);
  tool::WriteJsonView(out, index, tree);
  tool::WriteDotView(out, index, tree);
  return 0;
}
