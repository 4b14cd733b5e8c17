// The checks a STEP file passes before and right after Open CASCADE parses it, so
// that what its reader cannot take safely never reaches it: the bytes (a regular file
// of bounded size, records nested to a bounded depth) before, and the reader's own
// load check (entities that failed to read, references to entities that do not exist)
// after. Free of the platform's headers.
#pragma once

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

// "" when the file at `path` is a regular file of at most kMaxStepFileBytes whose
// parentheses (outside strings and comments) nest at most kMaxStepNesting levels;
// else what is wrong ("not a regular file (a FIFO)", "larger than ...", "...nest
// deeper than 256 levels at line 12"). Opens without blocking, reads the file once.
std::string CheckStepFileBytes(const std::string& path);

// The same for the file open as `fd` (kept open and owned by the caller), read from
// its start, its offset left where it is.
std::string CheckStepFileBytes(int fd);

// "not a regular file (a directory)" and the like for `mode` (a stat mode); "" for a
// regular file.
std::string NotRegularFile(unsigned mode);

}  // namespace zot::tool
