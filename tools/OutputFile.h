// Writing a command's output to a file without ever leaving a partial one.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "Expected.h"

namespace zot::tool {

// Writes `bytes` to a new temporary file beside `path` and renames it over `path`
// once it is complete and flushed, so that `path` holds either its old content or
// all of the new. On failure the temporary is removed and the error names the step.
Expected<std::monostate, std::string> WriteFileAtomically(const std::string& path,
                                                          std::string_view bytes);

}  // namespace zot::tool
