// The commands of zotprs, one file each: each declares its options on the command
// line (Add*Command) and runs with what was given (Run*), returning the exit status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <ZOTPrsExport/Files.h>

#include "Timings.h"
#include "Zotprs.h"

namespace CLI {
class App;
class Option;
}  // namespace CLI

namespace zot::tool {

// How STEP files are read: their external references and the instances their shared
// sub-assemblies may expand to.
struct StepOptions {
  bool allowReferencesOutside = false;
  bool skipMissingReferences = false;
  std::size_t maxInstances = files::kDefaultMaxStepInstances;
  double timeout = files::kDefaultStepTimeoutSeconds;  // 0: none
  bool describedHost = false;  // export through the in-memory host of the description
};

struct ExportOptions {
  std::string input;  // "-": standard input; "" with !hasInput: the embedded sample
  bool hasInput = false;
  std::string inputFormat;  // "": recognised from the content
  std::string active;       // used when hasActive
  bool hasActive = false;
  int times = 1;
  std::string format = "text";
  std::string view;      // for svg; "": iso
  std::string compress;  // for gltf and glb: "", "none", "meshopt" or "draco"
  std::string output;    // "" or "-": standard output
  bool timings = false;
  StepOptions step;
  std::uint64_t maxActiveNumbers = files::kDefaultMaxActiveNumbers;
  std::uint64_t maxTriangles = files::kDefaultMaxSvgTriangles;
  // Whether ASSEMBLY and --active were given: counted through the options themselves,
  // as CLI11's lookup by name may not allocate (it is noexcept).
  const CLI::Option* inputOption = nullptr;
  const CLI::Option* activeOption = nullptr;
};

struct DecodeOptions {
  std::string input = "-";
  bool hasInput = false;
  const CLI::Option* inputOption = nullptr;
  std::string format = "text";
  std::string view;
  std::string output;
  bool timings = false;
};

struct ValidateOptions {
  std::string input = "-";
  bool hasInput = false;
  const CLI::Option* inputOption = nullptr;
  std::string format = "text";
  bool timings = false;
};

struct InfoOptions {
  std::string input;  // "-": standard input; "" with !hasInput: the embedded sample
  bool hasInput = false;
  const CLI::Option* inputOption = nullptr;
  std::string inputFormat;  // "json", "step", "gltf", "sequence"; "": recognised
  std::string format = "text";
  bool timings = false;
  // What decides the export of an assembly, as export takes it.
  std::string active;  // used when hasActive
  bool hasActive = false;
  const CLI::Option* activeOption = nullptr;
  StepOptions step;
  std::uint64_t maxActiveNumbers = files::kDefaultMaxActiveNumbers;
};

CLI::App* AddExportCommand(CLI::App& app, ExportOptions& o);
int RunExport(const ExportOptions& o, CommandStreams& s, Timings& timings);

CLI::App* AddDecodeCommand(CLI::App& app, DecodeOptions& o);
int RunDecode(const DecodeOptions& o, CommandStreams& s, Timings& timings);

CLI::App* AddValidateCommand(CLI::App& app, ValidateOptions& o);
int RunValidate(const ValidateOptions& o, CommandStreams& s, Timings& timings);

CLI::App* AddInfoCommand(CLI::App& app, InfoOptions& o);
int RunInfo(const InfoOptions& o, CommandStreams& s, Timings& timings);

}  // namespace zot::tool
