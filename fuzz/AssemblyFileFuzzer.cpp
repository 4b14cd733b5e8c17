// Fuzzes the assembly-file loader on arbitrary text. A text it accepts must build
// into the in-memory host and export without an error escaping; one it refuses must
// say where.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "AssemblyFile.h"
#include "DescribedExport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const tool::AssemblyResult parsed = tool::ParseAssembly(text, "<fuzz>");
  if (!parsed) {
    const tool::AssemblyError& error = parsed.error();
    if (error.message.empty() || error.line > size + 1) {
      std::fprintf(stderr, "bad error: %s\n", error.ToString().c_str());
      std::abort();
    }
    return 0;
  }
  fuzz::ExportDescribed(parsed.value());
  return 0;
}
