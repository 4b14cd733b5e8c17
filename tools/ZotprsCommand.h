// The zotprs command line: `export`, `decode` and `validate`, each with --help.
// main() is a thin wrapper over RunZotprs, which the tests call too.
//
// Exit statuses:
//   0  success
//   1  the export returned no sequence (or the platform raised an error), or the
//      sequence given to decode or validate is malformed or fails validation
//   2  a usage error, an unreadable input, a bad assembly file, or output that could
//      not be written; an --output file is then left as it was
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace zot::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct CommandStreams {
  std::istream& in;            // read by decode and validate for "-" or no file
  std::ostream& out;           // the output, unless --output names a file
  std::ostream& err;           // errors and diagnostics
  bool outIsTerminal = false;  // raw bytes are refused on a terminal
};

// Runs zotprs with `args` (without the program name) and returns its exit status.
int RunZotprs(const std::vector<std::string>& args, CommandStreams streams);

}  // namespace zot::tool
