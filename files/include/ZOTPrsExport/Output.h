// Writing an export sequence in the formats zotprs writes: one table of formats,
// a sequence made ready for one of them (Rendering), and the output file that is
// replaced only once complete (OutputFile).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <ZOTPrsExport/Files.h>

namespace zot::files {

struct OutputFormat {
  const char* name;
  const char* help;  // one line for a command's help
  bool binary;       // bytes, not text: zotprs refuses them on a terminal
  bool decodes;      // the sequence is decoded and its nodes named to write it
  // Offered for an export only: it needs the assembly, or decoding would give back
  // its input.
  bool exportOnly;
  // It draws the assembly's geometry, which the load must then read too
  // (LoadOptions::geometry; for STEP, triangulating every part).
  bool geometry;
};

// Every format, the default (text) first: text, json, dot, raw, gltf, glb, svg.
ZOTPRSEXPORTFILES_API const std::vector<OutputFormat>& OutputFormats();

// The format called `name`; null when there is none.
ZOTPRSEXPORTFILES_API const OutputFormat* FindOutputFormat(std::string_view name);

// "x", "y", "z" or "iso"; absent for anything else.
ZOTPRSEXPORTFILES_API std::optional<View> ViewFromName(std::string_view name);

struct WriteOptions {
  View view = View::kIso;                                // for svg
  std::uint64_t maxTriangles = kDefaultMaxSvgTriangles;  // for svg: refused past it
  Compression compression = Compression::kNone;          // for gltf and glb
};

// An export sequence made ready to be written in one format: decoded, and its nodes
// named, when the format decodes. Refers to the bytes and the assembly it was
// prepared from, which must outlive it. Movable, not copyable.
class ZOTPRSEXPORTFILES_API Rendering {
 public:
  // `name` names the input and begins every message. `assembly` is the one the
  // sequence was exported from (it names the nodes and gives the geometry), or null
  // for a sequence read back. kMalformed, "NAME: malformed export sequence: ..."
  // ("NAME: the export sequence is malformed: ..." for an export), when the format
  // decodes and the bytes do not.
  static Result<Rendering> Prepare(std::string_view bytes, const OutputFormat& format,
                                   const std::string& name, const Assembly* assembly,
                                   const WriteOptions& options = {});

  Rendering(Rendering&& other) noexcept;
  Rendering& operator=(Rendering&& other) noexcept;
  ~Rendering();

  // Writes the format to `out`. kUnwritable, "NAME: cannot write the export as svg:
  // ..." ("the sequence" for one read back), when the sequence cannot be drawn in the
  // format (a glTF node that would need a shear, a picture past its triangle cap);
  // nothing is written then. A failed write to `out` is left to its state and
  // exceptions.
  std::optional<Error> Write(std::ostream& out) const;

  struct State;

 private:
  explicit Rendering(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// An output file under zotprs's --output rules, which never leave a regular file
// half written and never replace what is not a regular file:
//   - a regular file, or a path where nothing is yet: written to a temporary file
//     beside it, which is renamed over it only once complete, with the old file's
//     mode (a new file gets 0666 less the umask); on any failure the temporary is
//     removed and the file is left as it was. A file the user may not write is
//     refused, as a shell's redirection refuses it. The replacement is a new file:
//     other hard links keep the old content;
//   - a symbolic link to a regular file: its target is replaced that way, and the
//     link stays a link; a link to nothing is refused;
//   - a path that names an open descriptor (/dev/stdout, /dev/fd/N,
//     /proc/self/fd/N): written to that descriptor as it is;
//   - anything else (a character device such as /dev/null, a FIFO, a socket):
//     opened and written directly, never replaced;
//   - a directory: refused.
// One temporary at a time in a process; RemovePendingOutput removes it from a
// signal handler.
class ZOTPRSEXPORTFILES_API OutputFile {
 public:
  // Opens the output at `path`. kUnwritable, "PATH: what went wrong", on failure.
  static Result<OutputFile> Open(const std::string& path);

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&& other) noexcept;
  // Unless committed: closes the output and removes the temporary.
  ~OutputFile();

  // The output's stream. A failed write throws std::ios_base::failure, so that a
  // writer stops at once; Failure then names it.
  std::ostream& stream();

  // Completes the output: writes what is buffered, syncs and closes it, and renames
  // the temporary over the file. kUnwritable, "PATH: what went wrong", on failure.
  std::optional<Error> Commit();

  // The failure of the stream's last write, "PATH: cannot write: ...".
  std::string Failure() const;

  struct State;  // defined in no installed header

 private:
  explicit OutputFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Removes the temporary file an OutputFile is writing, if any, so that an
// interrupted process leaves nothing beside its output. Async-signal-safe: for a
// signal handler, whose process must then end without returning to the writer.
// Returns whether a temporary was pending. The library holds SIGINT, SIGTERM,
// SIGHUP and SIGXFSZ back while it creates, renames or removes the temporary, so
// that a handler of those never finds it half registered.
ZOTPRSEXPORTFILES_API bool RemovePendingOutput() noexcept;

}  // namespace zot::files
