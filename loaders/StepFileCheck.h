// The checks a STEP file passes before and right after Open CASCADE parses it, so
// that what its reader cannot take safely never reaches it: the bytes (a regular file
// of bounded size, records nested to a bounded depth, each entity number defined once,
// no token the reader's lexer cannot hold, no entity of more parameters than the
// reader parses in reasonable time, no NUL byte) before, and the reader's own load
// check (entities that failed to read, references to entities that do not exist)
// after. Free of the platform's headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zot::tool {

// A STEP file larger than this is refused before it is read: the reader holds about
// 35 bytes of model per byte of file.
constexpr std::uint64_t kMaxStepFileBytes = std::uint64_t{1} << 30;

// Records whose parentheses nest deeper than this are refused: the reader parses an
// unknown entity by recursing once per level, and 65 400 levels overflow the stack.
// Real files nest a handful of levels.
constexpr int kMaxStepNesting = 256;

// A token (a string with its quotes, a comment, a number, a name) longer than this is
// refused: the reader's lexer holds a token in a buffer of 16 KiB that it cannot
// enlarge, and fails on a longer one without saying where.
constexpr std::size_t kMaxStepTokenBytes = 16000;

// An entity with more parameters than this, counted over all its lists, is refused:
// the reader's time grows with the square of their count (10^5 take it 8 s).
constexpr std::size_t kMaxStepEntityParameters = 50000;

// Entity numbers above this are refused: the reader keeps them as int.
constexpr std::uint64_t kMaxStepEntityNumber = 2147483647;

// "" when the file at `path` is a regular file of at most kMaxStepFileBytes whose
// parentheses (outside strings and comments) nest at most kMaxStepNesting levels,
// whose entity numbers are each defined once and within kMaxStepEntityNumber, whose
// tokens and entities keep to kMaxStepTokenBytes and kMaxStepEntityParameters and
// which holds no NUL byte; else what is wrong ("not a regular file (a FIFO)", "larger
// than ...", "...nest deeper than 256 levels at line 12", "the entity #7 is defined
// more than once"). Opens without blocking, reads the file once; time linear in its
// size, memory 4 bytes per entity.
std::string CheckStepFileBytes(const std::string& path);

// The same for the file open as `fd` (kept open and owned by the caller), read from
// its start, its offset left where it is.
std::string CheckStepFileBytes(int fd);

// The file's text up to its DATA section (its header), as an exchange structure of
// its own with an empty DATA section, for reading the header alone; "" when the file
// cannot be read or has no DATA section.
std::string StepHeaderOnly(const std::string& path);

// "not a regular file (a directory)" and the like for `mode` (a stat mode); "" for a
// regular file.
std::string NotRegularFile(unsigned mode);

}  // namespace zot::tool
