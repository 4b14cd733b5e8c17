// Fuzzes the glTF importer on arbitrary bytes (binary or JSON), geometry included. A
// file it accepts must build into the in-memory host and export without an error
// escaping; one it refuses must say what is wrong.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "DescribedExport.h"
#include "GltfAssembly.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  tool::LoadOptions options;
  options.withGeometry = true;
  const tool::LoadResult loaded = tool::ParseGltfAssembly(bytes, "<fuzz>", options);
  if (!loaded) {
    if (loaded.error().message.empty()) {
      std::fprintf(stderr, "refused without a message: %s\n", loaded.error().ToString().c_str());
      std::abort();
    }
    return 0;
  }
  fuzz::ExportDescribed(loaded.value().description);
  return 0;
}
