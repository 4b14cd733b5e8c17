// The zotprs command line: `export`, `decode`, `validate` and `info`, each with
// --help and --quiet, and --version. main() is a thin wrapper over RunZotprs, which
// the tests call too.
//
// Exit statuses:
//   0  success
//   1  the export returned no sequence (or the platform raised an error) or holds
//      placements that are not finite, the sequence given to decode or validate is
//      malformed or fails validation, or the sequence cannot be written in the
//      format asked for (a glTF node holds no shear, a picture past its triangle
//      cap); an --output file is then left as it was
//   2  a usage error, an unreadable input, a bad assembly file, an input past one of
//      the tool's limits, out of memory, or output that could not be written; an
//      --output file is then left as it was
//   128 + N  signal N (SIGINT, SIGTERM, SIGHUP, SIGXFSZ) ended the write of an
//      --output file, whose temporary was removed (Signals.h)
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include <ZOTPrsExport/Files.h>

namespace zot::tool {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// The most exports --times runs in one process. Each export writes the node table
// of every export before it in the process, so run k costs about k times the first:
// 1000 runs of the sample take under half a second, 10 000 half a minute.
constexpr int kMaxTimes = files::kMaxTimes;

struct CommandStreams {
  std::istream& in;            // read for "-", and by decode and validate without FILE
  std::ostream& out;           // the output, unless --output names a file
  std::ostream& err;           // errors and diagnostics
  bool outIsTerminal = false;  // raw bytes are refused on a terminal
  bool inIsTerminal = false;   // decode and validate without FILE refuse a terminal
  // Standard error (the process's descriptor 2, which a progress line is drawn on)
  // is a terminal; `err` must write to it then.
  bool errIsTerminal = false;
  // The process ends right after the run (main's call): the assembly, the export and
  // the rendering are then left to the system instead of freed, once written.
  bool endsProcess = false;
};

// Runs zotprs with `args` (without the program name) and returns its exit status.
// Every write to `streams.out` is checked, its final flush included: a failed one
// gives status 2.
int RunZotprs(const std::vector<std::string>& args, CommandStreams streams);

// Closes the process's standard output after RunZotprs, so that an error the system
// reports only at the close counts too. Returns `status`, or 2 after reporting on
// `err` when the close fails where `status` was 0.
int CloseStandardOutput(int status, std::ostream& err);

}  // namespace zot::tool
