// The assembly file: a JSON description of an assembly for the in-memory host (the
// format is documented in docs/assembly-format.md). ParseAssembly checks everything
// (types, unknown keys, sibling names, placement length, the active path) before
// anything is built, so a bad file never yields a partly built assembly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyDescription.h"

namespace zot::tool {

struct AssemblyError {
  std::string source;      // the file name, or "<sample>"
  std::string pointer;     // JSON pointer of the offending value; "" for the whole text
  std::size_t line = 0;    // 1-based, when the parser gives one; 0 otherwise
  std::size_t column = 0;  // 1-based, with line
  std::string message;     // what was expected there, and what was found

  // "source:line:column: message" or "source: at pointer: message", printable: every
  // part escaped under the rule of TextEscape.h, the pointer capped like a quote.
  std::string ToString() const;
};

using AssemblyResult = Expected<AssemblyDescription, AssemblyError>;

// Parses and checks an assembly file's text, in time and memory linear in its size.
// `source` names it in errors. Of several errors, a syntax error wins; otherwise the
// first in the text's order is reported.
AssemblyResult ParseAssembly(std::string_view text, const std::string& source);

// Reads and parses the file at `path`.
AssemblyResult LoadAssemblyFile(const std::string& path);

// Reads and parses the regular file open as `fd` (kept open and owned by the caller)
// from its current offset, parsed as it is read; `size` is its size, `source` names it.
AssemblyResult ReadAssemblyFile(int fd, std::size_t size, const std::string& source);

}  // namespace zot::tool
