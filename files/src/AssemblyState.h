// What a zot::files::Assembly holds. Included by the library's sources and by the
// project's own tools, never installed: it names the loaders' types.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <ZOTPrsExport/Files.h>

#include "ExportRun.h"
#include "LoadedAssembly.h"
#include "host/Assembly.h"

struct zot::files::Assembly::State {
  tool::LoadedAssembly loaded;
  // The input as errors name it: its path, escaped, or the source given to Parse.
  std::string name;
  std::uint64_t maxActiveNumbers = tool::kDefaultMaxActiveNumbers;
  // Null until Build. Built from `loaded.description`, which may be emptied after
  // (the export no longer reads it; only naming nodes does).
  std::unique_ptr<host::Assembly> host;
};
