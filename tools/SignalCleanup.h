// SignalCleanup: the temporary file an output is being written to, removed when the
// process is told to stop (SIGINT, SIGTERM, SIGHUP) or passes its file-size limit
// (SIGXFSZ) before the temporary is renamed over its target. The handler removes it
// and ends the process with status 128 + the signal, so that the target is left as it
// was and nothing is left beside it. One temporary at a time: the tool writes one
// output. A signal the process ignores (as nohup makes it) stays ignored.
#pragma once

#include <string>

namespace zot::tool {

// Creates a temporary file from `pattern` (mkstemp: it ends in XXXXXX, replaced in
// place) and registers it, with the signals held back between the two so that none
// finds the file created but unregistered. Returns the descriptor, or -1 with errno
// set (nothing registered then).
// REQUIRES: no temporary is registered.
int CreateRegisteredTemporary(std::string& pattern);

// Renames the registered temporary `from` to `to` and unregisters it, the signals
// held back meanwhile. Returns rename's result, errno set on failure (the temporary
// stays registered then).
int RenameRegisteredTemporary(const std::string& from, const std::string& to);

// Removes the registered temporary `path` and unregisters it.
void RemoveRegisteredTemporary(const std::string& path);

}  // namespace zot::tool
