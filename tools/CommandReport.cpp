/*
 * Writes error messages to a command's error stream and hands back the exit status, so a caller
 * can report and return in one statement.
 */
#include "CommandReport.h"

namespace zot::tool {

int UsageError(CommandStreams& s, const std::string& command, const std::string& message) {
  const std::string name = command.empty() ? "zotprs" : "zotprs " + command;
  s.err << name << ": " << message << "\n(see '" << name << " --help')\n";
  return kExitUsage;
}

int Failure(CommandStreams& s, const std::string& command, const std::string& message, int status) {
  s.err << "zotprs " << command << ": " << message << '\n';
  return status;
}

}  // namespace zot::tool
