// Fuzzes the reader on arbitrary bytes: decoding must stay inside the input and end
// with a status, indexing must end with the same status, and validating what was
// decoded must not fail.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "ExportDecoder.h"
#include "ExportIndex.h"
#include "ExportValidator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot::reader;
  DecodedExport decoded;
  const ReadStatus status = DecodeExport(data, size, &decoded);
  if (!status.ok() && status.offset() > size) {
    std::fprintf(stderr, "status offset %zu beyond the input's %zu bytes\n", status.offset(), size);
    std::abort();
  }
  ExportIndex index;
  const ReadStatus indexed = ExportIndex::Build(data, size, &index);
  if (indexed.ToString() != status.ToString()) {
    std::fprintf(stderr, "index: %s, decoder: %s\n", indexed.ToString().c_str(),
                 status.ToString().c_str());
    std::abort();
  }
  // A partly decoded export is validated too: the validator must cope with it.
  const ValidationReport report = ValidateExport(decoded);
  if (report.findings.size() > ValidationReport::kMaxFindings) std::abort();
  (void)report.ToString();
  return 0;
}
