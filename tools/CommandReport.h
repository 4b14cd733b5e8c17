// How a command reports what went wrong on standard error, in one form for every
// command: "zotprs COMMAND: message".
#pragma once

#include <string>

#include "ZotprsCommand.h"

namespace zot::tool {

// "zotprs COMMAND: message" and a pointer to the command's help; returns the usage
// exit status. `command` empty: the tool itself.
int UsageError(CommandStreams& s, const std::string& command, const std::string& message);

// "zotprs COMMAND: message"; returns `status`.
int Failure(CommandStreams& s, const std::string& command, const std::string& message, int status);

}  // namespace zot::tool
