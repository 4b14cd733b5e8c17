// zotprs info: a summary of an assembly's export or of an export sequence, in a
// screen (ExportSummary.h).
#pragma once

#include <string>

#include "Timings.h"
#include "ZotprsCommand.h"

namespace CLI {
class App;
}  // namespace CLI

namespace zot::tool {

struct InfoOptions {
  std::string input;  // "-": standard input; "" with !hasInput: the embedded sample
  bool hasInput = false;
  std::string inputFormat;  // "json", "step", "gltf", "sequence"; "": recognised
  std::string format = "text";
  bool timings = false;
};

// Declares the info command and its options on `app`; `o` receives them.
CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& o);

// Runs info; returns the exit status.
int RunInfo(const InfoOptions& o, CommandStreams& s, Timings& timings);

}  // namespace zot::tool
