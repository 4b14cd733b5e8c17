// Opening a file named relative to a folder so that the open itself keeps it inside
// the folder's tree: no check-then-open gap that a symbolic link swapped in between
// could slip through. What is opened is what the caller reads; code that reads by
// name (Open CASCADE, tinygltf) gets it through OpenedPath.
#pragma once

#include <optional>
#include <string>

#include "FileDescriptor.h"

namespace zot::tool {

struct ConfinedFile {
  FileDescriptor fd;     // open for reading when `error` is 0
  bool outside = false;  // refused: the name or a symbolic link on its way leads out
  int error = 0;         // errno of the failure; EXDEV when `outside`
};

// Opens `relative` below `folder` (a canonical absolute path, with or without its
// trailing '/') for reading, never blocking on a FIFO and never taking a terminal.
// Symbolic links are followed while they stay in the tree: a relative one from where
// it lies, an absolute one when it names the tree's canonical path; ".." never climbs
// above `folder`. Uses openat2 with RESOLVE_BENEATH where the kernel has it, and a walk
// that opens each component with O_NOFOLLOW where it does not or where openat2
// refuses an absolute link, so that the answer does not depend on the kernel.
ConfinedFile OpenConfined(const std::string& folder, const std::string& relative);

// The walk alone, as OpenConfined does it without openat2: the same answers.
ConfinedFile OpenConfinedByWalk(const std::string& folder, const std::string& relative);

// Opens `path` for reading as OpenConfined does, following every link.
ConfinedFile OpenAnywhere(const std::string& path);

// The relative `path` with "." and ".." taken away by their words and repeated '/'
// folded ("a/./b/../c" -> "a/c"); absent when ".." climbs above where it starts.
std::optional<std::string> PathBelow(const std::string& path);

// "/proc/self/fd/N": opening it opens the very file `fd` is, whatever its names now.
std::string OpenedPath(int fd);

// The canonical path of the file open as `fd`, as the kernel names it; "" when it
// cannot tell.
std::string PathOfOpened(int fd);

}  // namespace zot::tool
