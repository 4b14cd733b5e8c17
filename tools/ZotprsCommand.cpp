#include "ZotprsCommand.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "AssemblyLoader.h"
#include "ExportDecoder.h"
#include "ExportRun.h"
#include "ExportTree.h"
#include "ExportValidator.h"
#include "ExportViews.h"
#include "OutputFile.h"
#include "SampleAssembly.h"
#include "host/Assembly.h"

namespace zot::tool {
namespace {

constexpr char kUsage[] =
    "usage: zotprs <command> [options]\n"
    "\n"
    "commands:\n"
    "  export    run the export on an assembly file (or the embedded sample) and print it\n"
    "  decode    decode an export sequence and print it\n"
    "  validate  check an export sequence against what every export guarantees\n"
    "\n"
    "'zotprs <command> --help' describes a command's options.\n"
    "Exit status: 0 success; 1 no sequence, or a malformed or invalid one;\n"
    "2 usage error, unreadable input, bad assembly file or unwritten output.\n";

constexpr char kExportHelp[] =
    "usage: zotprs export [ASSEMBLY.json] [--times N] [--format text|json|raw|dot]\n"
    "                     [--output FILE]\n"
    "\n"
    "Loads the assembly file (the embedded sample when none is given) into the\n"
    "in-memory host, runs ProdNavV4::ComputeSequenceForV4 on its root N times in this\n"
    "process (node numbers continue from run to run, as in one host process) and\n"
    "writes the last export sequence.\n"
    "\n"
    "  --times N        number of exports to run, N >= 1 (default 1)\n"
    "  --format FORMAT  text: a readable view (default); json: the decoded structure;\n"
    "                   raw: the bytes as returned (refused on a terminal without\n"
    "                   --output); dot: a Graphviz picture of the node tree\n"
    "  --output FILE    write to FILE (replaced only once complete) instead of stdout\n"
    "\n"
    "Exit status: 0 written; 1 the export returned no sequence or the platform raised\n"
    "an error; 2 usage error, bad assembly file (its place is named as a JSON pointer)\n"
    "or output not written. On any failure FILE is left as it was.\n";

constexpr char kDecodeHelp[] =
    "usage: zotprs decode [FILE|-] [--format text|json]\n"
    "\n"
    "Decodes the export sequence in FILE (standard input for '-' or no FILE) and\n"
    "prints it: text, a readable view (default), or json, the decoded structure.\n"
    "\n"
    "Exit status: 0 decoded; 1 malformed (the byte offset and what was expected\n"
    "there are printed); 2 usage error or unreadable input.\n";

constexpr char kValidateHelp[] =
    "usage: zotprs validate [FILE|-]\n"
    "\n"
    "Decodes the export sequence in FILE (standard input for '-' or no FILE) and\n"
    "checks what every export guarantees: record layouts, node numbers within the\n"
    "table and forming its tail, each entry's path rising to the root's number,\n"
    "known tags, and an active object sequence consumed exactly.\n"
    "\n"
    "Exit status: 0 valid; 1 malformed or invalid (each failed check is named with\n"
    "its byte offset); 2 usage error or unreadable input.\n";

struct Options {
  std::vector<std::string> positional;
  std::optional<std::string> times;
  std::optional<std::string> format;
  std::optional<std::string> output;
  bool help = false;
};

// Parses `args` from index 1 on; `valued` lists the options that take a value.
// Returns an error message, or "" on success.
std::string ParseOptions(const std::vector<std::string>& args,
                         const std::vector<std::string>& valued, Options& options) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "-" || arg.empty() || arg[0] != '-') {
      options.positional.push_back(arg);  // "-" is standard input
      continue;
    }
    if (arg.compare(0, 2, "--") != 0 || arg == "--") return "unknown option " + arg;
    std::string name = arg.substr(2);
    std::optional<std::string> value;
    if (auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (std::find(valued.begin(), valued.end(), name) == valued.end()) {
      return "unknown option --" + name;
    }
    if (!value) {
      if (i + 1 >= args.size()) return "option --" + name + " needs a value";
      value = args[++i];
    }
    if (name == "times") options.times = value;
    if (name == "format") options.format = value;
    if (name == "output") options.output = value;
  }
  return "";
}

int UsageError(CommandStreams& s, const std::string& command, const std::string& message) {
  s.err << "zotprs" << (command.empty() ? "" : " " + command) << ": " << message << "\n(see 'zotprs"
        << (command.empty() ? "" : " " + command) << " --help')\n";
  return kExitUsage;
}

// Reads a whole file, or standard input for "-".
std::optional<std::string> ReadInput(const std::string& path, CommandStreams& s,
                                     std::string& error) {
  std::ostringstream bytes;
  if (path == "-") {
    bytes << s.in.rdbuf();
    return bytes.str();
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    error = "cannot open " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  bytes << file.rdbuf();
  if (file.bad()) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  return bytes.str();
}

// Writes the finished output to the --output file or the output stream.
int Emit(CommandStreams& s, const std::string& command, const std::optional<std::string>& output,
         const std::string& bytes) {
  if (!output) {
    s.out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    s.out.flush();
    if (!s.out) {
      s.err << "zotprs " << command << ": cannot write the output\n";
      return kExitUsage;
    }
    return kExitOk;
  }
  auto written = WriteFileAtomically(*output, bytes);
  if (!written) {
    s.err << "zotprs " << command << ": " << written.error() << '\n';
    return kExitUsage;
  }
  return kExitOk;
}

std::string Render(const std::string& format, const reader::DecodedExport& decoded,
                   const ExportTree& tree) {
  std::ostringstream out;
  if (format == "json") {
    WriteJsonView(out, decoded, tree);
  } else if (format == "dot") {
    WriteDotView(out, decoded, tree);
  } else {
    WriteTextView(out, decoded, tree);
  }
  return out.str();
}

int Export(const std::vector<std::string>& args, CommandStreams& s) {
  Options options;
  if (auto error = ParseOptions(args, {"times", "format", "output"}, options); !error.empty()) {
    return UsageError(s, "export", error);
  }
  if (options.help) {
    s.out << kExportHelp;
    return kExitOk;
  }
  if (options.positional.size() > 1) return UsageError(s, "export", "more than one assembly file");
  int times = 1;
  if (options.times) {
    const std::string& text = *options.times;
    char* end = nullptr;
    errno = 0;
    long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < 1 || value > 1000000) {
      return UsageError(s, "export",
                        "--times expects a whole number from 1 to 1000000, found \"" + text + "\"");
    }
    times = static_cast<int>(value);
  }
  const std::string format = options.format.value_or("text");
  if (format != "text" && format != "json" && format != "raw" && format != "dot") {
    return UsageError(s, "export",
                      "--format expects text, json, raw or dot, found \"" + format + "\"");
  }
  if (format == "raw" && !options.output && s.outIsTerminal) {
    return UsageError(s, "export",
                      "refusing to write raw bytes to a terminal; give --output FILE or redirect");
  }

  LoadResult loaded = LoadResult(AssemblyError{});
  if (options.positional.empty()) {
    AssemblyResult sample = ParseAssembly(SampleAssemblyText(), kSampleAssemblySource);
    loaded = sample ? LoadResult(LoadedAssembly{std::move(sample.value()), {}})
                    : LoadResult(sample.error());
  } else {
    loaded = LoadAssembly(options.positional.front());
  }
  if (!loaded) {
    s.err << "zotprs export: " << loaded.error().ToString() << '\n';
    return kExitUsage;
  }
  const AssemblyDescription& description = loaded.value().description;

  host::Assembly assembly;
  try {
    BuildAssembly(description, assembly);
  } catch (const std::exception& e) {
    s.err << "zotprs export: cannot build the assembly: " << e.what() << '\n';
    return kExitUsage;
  }
  auto sequence = RunExport(assembly, times);
  if (!sequence) {
    s.err << "zotprs export: " << sequence.error() << '\n';
    return kExitFailed;
  }
  const std::vector<unsigned char>& bytes = sequence.value();
  if (format == "raw") {
    return Emit(s, "export", options.output, std::string(bytes.begin(), bytes.end()));
  }

  reader::DecodedExport decoded;
  reader::ReadStatus status = reader::DecodeExport(bytes.data(), bytes.size(), &decoded);
  if (!status.ok()) {
    s.err << "zotprs export: the export sequence is malformed: " << status.ToString() << '\n';
    return kExitFailed;
  }
  ExportTree tree = TreeFromEntries(decoded);
  NameNodes(description, tree);
  return Emit(s, "export", options.output, Render(format, decoded, tree));
}

// Reads and decodes the sequence named by the options; on failure reports and sets
// `exitStatus`.
std::optional<reader::DecodedExport> ReadSequence(const std::string& command,
                                                  const Options& options, CommandStreams& s,
                                                  std::string& name, int& exitStatus) {
  name = options.positional.empty() ? "-" : options.positional.front();
  std::string error;
  std::optional<std::string> bytes = ReadInput(name, s, error);
  if (name == "-") name = "<stdin>";
  if (!bytes) {
    s.err << "zotprs " << command << ": " << error << '\n';
    exitStatus = kExitUsage;
    return std::nullopt;
  }
  reader::DecodedExport decoded;
  reader::ReadStatus status = reader::DecodeExport(
      reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(), &decoded);
  if (!status.ok()) {
    s.err << "zotprs " << command << ": " << name
          << ": malformed export sequence: " << status.ToString() << '\n';
    exitStatus = kExitFailed;
    return std::nullopt;
  }
  return decoded;
}

int Decode(const std::vector<std::string>& args, CommandStreams& s) {
  Options options;
  if (auto error = ParseOptions(args, {"format"}, options); !error.empty()) {
    return UsageError(s, "decode", error);
  }
  if (options.help) {
    s.out << kDecodeHelp;
    return kExitOk;
  }
  if (options.positional.size() > 1) return UsageError(s, "decode", "more than one input file");
  const std::string format = options.format.value_or("text");
  if (format != "text" && format != "json") {
    return UsageError(s, "decode", "--format expects text or json, found \"" + format + "\"");
  }
  std::string name;
  int exitStatus = kExitOk;
  auto decoded = ReadSequence("decode", options, s, name, exitStatus);
  if (!decoded) return exitStatus;
  return Emit(s, "decode", std::nullopt, Render(format, *decoded, TreeFromEntries(*decoded)));
}

int Validate(const std::vector<std::string>& args, CommandStreams& s) {
  Options options;
  if (auto error = ParseOptions(args, {}, options); !error.empty()) {
    return UsageError(s, "validate", error);
  }
  if (options.help) {
    s.out << kValidateHelp;
    return kExitOk;
  }
  if (options.positional.size() > 1) return UsageError(s, "validate", "more than one input file");
  std::string name;
  int exitStatus = kExitOk;
  auto decoded = ReadSequence("validate", options, s, name, exitStatus);
  if (!decoded) return exitStatus;
  reader::ValidationReport report = reader::ValidateExport(*decoded);
  if (!report.ok()) {
    s.err << "zotprs validate: " << name << ": invalid export sequence:\n" << report.ToString();
    return kExitFailed;
  }
  s.out << name << ": valid export sequence of " << decoded->size << " bytes, "
        << decoded->node_count << " nodes, " << decoded->entries.size() << " entries, "
        << (decoded->active ? "an" : "no") << " active object\n";
  return kExitOk;
}

}  // namespace

int RunZotprs(const std::vector<std::string>& args, CommandStreams streams) {
  if (args.empty()) {
    streams.err << kUsage;
    return kExitUsage;
  }
  const std::string& command = args.front();
  if (command == "--help" || command == "-h" || command == "help") {
    streams.out << kUsage;
    return kExitOk;
  }
  if (command == "export") return Export(args, streams);
  if (command == "decode") return Decode(args, streams);
  if (command == "validate") return Validate(args, streams);
  return UsageError(streams, "", "unknown command \"" + command + "\"");
}

}  // namespace zot::tool
