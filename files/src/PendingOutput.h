// The temporary file an output is being written to before it is renamed over its
// target, registered so that a signal handler can remove it (RemovePendingOutput in
// <ZOTPrsExport/Output.h>) and an interrupted process leaves the target as it was
// and nothing beside it. One temporary at a time: a process writes one output.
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

// Removes the registered temporary, if any, and unregisters it; true when there was
// one. Async-signal-safe.
bool RemovePendingTemporary() noexcept;

}  // namespace zot::tool
