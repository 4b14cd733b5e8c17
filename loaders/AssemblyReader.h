// The assembly file's reader: nlohmann/json's SAX events read straight into an
// AssemblyDescription, in time and memory linear in the text, every check of
// ParseAssembly made on the way (AssemblyFile.h).
#pragma once

#include <string>
#include <string_view>

#include "AssemblyFile.h"
#include "ChunkedFileInput.h"

namespace zot::tool {

// Reads the text; a syntax error is placed by its line and column in it.
AssemblyResult ReadAssemblyText(std::string_view text, const std::string& source);

// Reads what `input` reads, as it reads it; a syntax error is placed by reading the
// file again from its start (not at all when it cannot be, as with a pipe). The
// caller looks at input.error() after.
AssemblyResult ReadAssemblyChunks(ChunkedFileInput& input, const std::string& source);

}  // namespace zot::tool
