/*
 * Runs the tool from its argument list to its exit status. RunCommand declares the commands,
 * parses the line, sets up the progress line, signal handling and timings around the chosen
 * command, and hands it streams that stop the progress line before they pass text on. Failed
 * writes to standard output and failed allocations arrive as exceptions and become a message and a
 * status. CloseStandardOutput takes that status and must come after all output.
 */
#include "Zotprs.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ios>
#include <new>

#include <CLI/CLI.hpp>

#include <ZOTPrsExport/Files.h>

#include "CommandOptions.h"
#include "Commands.h"
#include "Progress.h"
#include "Signals.h"
#include "Timings.h"

namespace zot::tool {
namespace {

// "export, decode, validate and info": the commands, for the message that names an
// unknown one.
std::string CommandNames(const CLI::App& app) {
  // With a filter, get_subcommands lists the declared commands; without one, as in
  // RefuseCommandLine, it lists those parsed.
  const auto commands = app.get_subcommands([](const CLI::App*) { return true; });
  std::string names;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // With four commands, i = 1 and 2 put ", " before the name, and i = 3 puts " and ", since 3 +
    // 1 == 4.
    if (i != 0) names += i + 1 == commands.size() ? " and " : ", ";
    names += commands[i]->get_name();
  }
  return names;
}

// Reports a command line that does not parse: an unknown command or option named as
// such (with the commands when no command was given), else the parser's words.
int RefuseCommandLine(CommandStreams& s, CLI::App& app, const std::vector<std::string>& args,
                      const CLI::ParseError& error) {
  const auto parsed = app.get_subcommands();
  const auto quoted = [](const std::string& arg) { return "\"" + files::QuoteText(arg) + "\""; };
  if (parsed.empty()) {
    // args.front() needs a non-empty list; RunCommand has already returned when there are no
    // arguments.
    const bool option = args.front().compare(0, 1, "-") == 0;
    return UsageError(s, "",
                      (option ? "unknown option " : "unknown command ") + quoted(args.front()) +
                          (option ? " before a command" : "") + "; the commands are " +
                          CommandNames(app));
  }
  CLI::App* command = parsed.front();
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
    std::vector<std::string> extras = command->remaining();
    // Leftovers may be held by the command or by the app above it. The command's come first, and
    // only the first of all is named in the message.
    for (const std::string& top : app.remaining()) extras.push_back(top);
    if (!extras.empty()) {
      const std::string& extra = extras.front();
      // A lone "-" stands for standard input, so it counts as an argument, not as an option.
      const bool option = extra.size() > 1 && extra[0] == '-';
      return UsageError(s, command->get_name(),
                        (option ? "unknown option " : "unexpected argument ") + quoted(extra));
    }
  }
  // The parser's message can quote the user's text, so it is escaped and given a length limit
  // before it is shown.
  return UsageError(s, command->get_name(),
                    files::EscapeMessage(error.what(), 2 * files::kQuoteLimit));
}

// zotprs help [COMMAND]: the tool's help, or the command's, on standard output.
int Help(CommandStreams& s, CLI::App& app, const std::vector<std::string>& args) {
  // args still holds "help" itself, so two entries mean one command, and the message subtracts
  // one.
  if (args.size() > 2) {
    return UsageError(s, "",
                      "help takes one command at most, not " + std::to_string(args.size() - 1));
  }
  if (args.size() == 1) {
    s.out << app.help();
    return kExitOk;
  }
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    if (command->get_name() != args[1]) continue;
    // What 'zotprs COMMAND --help' prints: the command's help within the tool's.
    try {
      // The parser takes a vector from its back, so this reads as COMMAND --help. The parse marks
      // the command as selected before it throws, and that makes app.help() below print the
      // command's help.
      app.parse(std::vector<std::string>{"--help", args[1]});
    } catch (const CLI::CallForHelp&) {
    }
    s.out << app.help();
    return kExitOk;
  }
  return UsageError(s, "",
                    "help: unknown command \"" + files::QuoteText(args[1]) +
                        "\"; the commands are " + CommandNames(app));
}

// Makes every failed write to `out` throw, until the end of the scope.
class ThrowOnFailedWrite {
 public:
  // Replaces the stream's exception mask and keeps the old one for the destructor. Setting the
  // mask throws at once if the stream is already bad, so an object of this type belongs inside the
  // try that handles the failure.
  explicit ThrowOnFailedWrite(std::ostream& out) : out_(out), mask_(out.exceptions()) {
    out_.exceptions(std::ios::badbit);
  }
  ~ThrowOnFailedWrite() { out_.exceptions(mask_); }
  ThrowOnFailedWrite(const ThrowOnFailedWrite&) = delete;
  ThrowOnFailedWrite& operator=(const ThrowOnFailedWrite&) = delete;

 private:
  std::ostream& out_;
  std::ios::iostate mask_;
};

// RunZotprs, but for an allocation that fails while the command line is set up.
int RunCommand(const std::vector<std::string>& args, CommandStreams streams) {
  CLI::App app("zotprs: the V4 export of an assembly, and the reading of export sequences.",
               "zotprs");
  app.set_version_flag("-V,--version", std::string("zotprs ") + files::Version());
  // Makes a line without a command a parse error, which RefuseCommandLine answers with the list of
  // commands.
  app.require_subcommand(1);
  app.footer("'zotprs help COMMAND' or 'zotprs COMMAND --help' describes a command's options.\n\n" +
             std::string(kProgressHelp) + "\n" + kExitStatusHelp);
  app.get_formatter()->label("Usage", "usage");
  app.get_formatter()->column_width(22);
  ExportOptions exportOptions;
  DecodeOptions decodeOptions;
  ValidateOptions validateOptions;
  CLI::App* exportCommand = AddExportCommand(app, exportOptions);
  CLI::App* decodeCommand = AddDecodeCommand(app, decodeOptions);
  CLI::App* validateCommand = AddValidateCommand(app, validateOptions);
  InfoOptions infoOptions;
  CLI::App* infoCommand = AddInfoCommand(app, infoOptions);
  bool quiet = false;
  // All four flags share one variable, which works because a single command is parsed per run.
  for (CLI::App* each : {exportCommand, decodeCommand, validateCommand, infoCommand}) {
    each->add_flag("--quiet", quiet,
                   "show no progress line on standard error (see 'zotprs --help')");
  }

  // Declared outside the try so that the handlers below can name the command that was running.
  std::string command;
  // The handler for a failed write adds the system's reason only when errno is not zero, so it
  // starts at zero.
  errno = 0;
  try {
    ThrowOnFailedWrite checked(streams.out);
    if (args.empty()) {
      streams.err << app.help();
      return kExitUsage;
    }
    // Handled before the parser, which has no command called help and would refuse it.
    if (args.front() == "help") return Help(streams, app, args);
    try {
      // Reversed because the parser takes its arguments from the back: {"info", "a.json"} is
      // passed as {"a.json", "info"}.
      app.parse(std::vector<std::string>(args.rbegin(), args.rend()));
    } catch (const CLI::CallForHelp&) {
      streams.out << app.help();
      // Flushed while the exception mask is still set, so that a write that fails only now reaches
      // the outer handler instead of ending in kExitOk.
      streams.out.flush();
      return kExitOk;
    } catch (const CLI::CallForVersion& version) {
      streams.out << version.what() << '\n';
      streams.out.flush();
      return kExitOk;
    } catch (const CLI::ParseError& error) {
      return RefuseCommandLine(streams, app, args, error);
    }

    // The progress line of a long run, on a terminal only, wiped before any message.
    const auto parsed = app.get_subcommands();
    // Declared before the buffers and timings that refer to it, so that it is destroyed after
    // them.
    Progress progress(streams.errIsTerminal && !quiet && !parsed.empty(), STDERR_FILENO,
                      parsed.empty() ? "zotprs" : "zotprs " + parsed.front()->get_name(),
                      Progress::DelayFromEnvironment());
    // A stopped run wipes that line and removes a pending --output temporary.
    StopSignals stopSignals;
    // The first message through this buffer stops the line for good; it does not come back later
    // in the run.
    StopProgressBuffer errBuffer(streams.err.rdbuf(), progress);
    std::ostream err(&errBuffer);
    // Output to the same terminal stops it too, so that the line never cuts into it.
    StopProgressBuffer outBuffer(streams.out.rdbuf(), progress);
    std::ostream terminalOut(&outBuffer);
    // terminalOut is a stream of its own with its own exception mask, so the guard on streams.out
    // does not cover it.
    ThrowOnFailedWrite checkedTerminal(terminalOut);
    CommandStreams s{streams.in,
                     streams.outIsTerminal ? terminalOut : streams.out,
                     err,
                     streams.outIsTerminal,
                     streams.inIsTerminal,
                     streams.errIsTerminal,
                     streams.endsProcess};
    Timings timings;
    timings.Follow(&progress);
    int status = kExitOk;
    bool showTimings = false;
    if (exportCommand->parsed()) {
      command = "export";
      // The count tells an option that was left out from one given an empty value, which the
      // string alone cannot show.
      exportOptions.hasInput = exportOptions.inputOption->count() != 0;
      exportOptions.hasActive = exportOptions.activeOption->count() != 0;
      showTimings = exportOptions.timings;
      status = RunExport(exportOptions, s, timings);
    } else if (decodeCommand->parsed()) {
      command = "decode";
      decodeOptions.hasInput = decodeOptions.inputOption->count() != 0;
      showTimings = decodeOptions.timings;
      status = RunDecode(decodeOptions, s, timings);
    } else if (validateCommand->parsed()) {
      command = "validate";
      validateOptions.hasInput = validateOptions.inputOption->count() != 0;
      showTimings = validateOptions.timings;
      status = RunValidate(validateOptions, s, timings);
    } else if (infoCommand->parsed()) {
      command = "info";
      infoOptions.hasInput = infoOptions.inputOption->count() != 0;
      infoOptions.hasActive = infoOptions.activeOption->count() != 0;
      showTimings = infoOptions.timings;
      status = RunInfo(infoOptions, s, timings);
    }
    // Closes a phase that a command left open when it returned early, so that Write counts it.
    timings.End();
    progress.Stop();
    if (showTimings) timings.Write(s.err, "zotprs " + command + ": timings: ");
    // Brings out a write error still held in the buffer while it can be caught here; otherwise the
    // status could report success for lost output.
    s.out.flush();
    return status;
  } catch (const std::bad_alloc&) {
    // Whatever was being made is freed on the way here; an --output file is left as
    // it was, as on any failure.
    streams.err << (command.empty() ? "zotprs" : "zotprs " + command) << ": out of memory\n";
    return kExitUsage;
  } catch (const std::ios_base::failure&) {
    // Saved first, because writing the message may itself change errno.
    const int error = errno;
    streams.err << (command.empty() ? "zotprs" : "zotprs " + command)
                << ": cannot write standard output"
                << (error != 0 ? std::string(": ") + std::strerror(error) : std::string()) << '\n';
    return kExitUsage;
  }
}

}  // namespace

int RunZotprs(const std::vector<std::string>& args, CommandStreams streams) {
  try {
    // Also catches an allocation that fails inside RunCommand's own handlers, where the message is
    // put together. The text below is a plain literal and needs no string to be built.
    return RunCommand(args, streams);
  } catch (const std::bad_alloc&) {
    streams.err << "zotprs: out of memory\n";
    return kExitUsage;
  }
}

int CloseStandardOutput(int status, std::ostream& err) {
  // The close comes first and so happens whatever the status; it can report a write error that the
  // system delayed. EBADF means the descriptor was already closed, which is no failure, and a
  // status other than kExitOk is kept, so that the earlier failure is the one reported.
  if (::close(STDOUT_FILENO) == 0 || errno == EBADF || status != kExitOk) return status;
  err << "zotprs: cannot write standard output: " << std::strerror(errno) << '\n';
  return kExitUsage;
}

}  // namespace zot::tool
