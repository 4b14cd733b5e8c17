// ZOTPrsExport::Files: what the zotprs tool runs, as a library. An assembly file
// (JSON, STEP, glTF) is loaded into the in-memory host, exported through
// ProdNavV4::ComputeSequenceForV4, and the export sequence decoded, validated, or
// written as a glTF scene or an SVG picture; <ZOTPrsExport/Output.h> writes it in
// any of zotprs's formats and <ZOTPrsExport/Summary.h> summarises it. Every failure
// comes back as an Error value carrying the message zotprs prints for it.
//
// One thread at a time: the library and the in-memory host keep process-wide state
// (node numbers continue from export to export, as in one host process).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include <ZOTPrsExport/FilesApi.h>
#include <ZOTPrsExport/Version.h>

namespace zot::host {
class Assembly;  // <ZOTPrsExport/platform/host/Assembly.h>
}

namespace zot::files {

enum class ErrorKind {
  kInput,       // an unreadable or bad input file, or an assembly the host cannot build
  kActivePath,  // the active path names no instance
  kExport,      // the export returned no sequence, or the platform raised an error
  kMalformed,   // bytes that do not decode as an export sequence
  kUnwritable,  // the export cannot be drawn in the format asked for, or the file not written
  kLimit,       // the export would pass a limit of LoadOptions (maxActiveNumbers)
};

struct Error {
  ErrorKind kind = ErrorKind::kInput;
  // As zotprs prints it after "zotprs COMMAND: ": the file named and what is wrong
  // with it, escaped for printing.
  std::string message;
  // Where in the input, when the error says: the JSON pointer of the offending value
  // of an assembly file (raw, unescaped; "" for none), the byte offset in an export
  // sequence.
  std::string pointer{};
  std::optional<std::size_t> offset{};
};

// A value, or the Error that stopped it.
template <typename T>
using Result = Expected<T, Error>;

// The defaults of the limits an input may not pass (LoadOptions, WriteOptions).
// The related-instance numbers of the active object sequence: 2^27, 512 MiB.
inline constexpr std::uint64_t kDefaultMaxActiveNumbers = std::uint64_t{1} << 27;
// The instances a STEP file may expand to: what fits in about 2 GB, at about
// 3.4 KB an instance (the peak of a glTF scene's export, the heaviest output).
inline constexpr std::size_t kDefaultMaxStepInstances = (std::size_t{2} << 30) / 3456;
// The seconds a STEP load may last by default: real files load in seconds.
inline constexpr double kDefaultStepTimeoutSeconds = 600;
// The triangles an SVG picture may draw, each placement counted.
inline constexpr std::uint64_t kDefaultMaxSvgTriangles = std::uint64_t{1} << 22;
// The most runs zotprs asks of one Export: run k writes the node table of every
// export before it, so it costs about k times the first.
inline constexpr int kMaxTimes = 1000;
// What a message quotes of a text at most, in characters of the escaped text.
inline constexpr std::size_t kQuoteLimit = 200;

// Text from outside the program made safe to print, under one rule: printable UTF-8
// stays, a backslash becomes \\ and a double quote \"; control characters and bytes
// that are not UTF-8 become \xNN. Cut after `limit` characters of the escaped text,
// with "..." when anything was left out.
ZOTPRSEXPORTFILES_API std::string QuoteText(std::string_view bytes,
                                            std::size_t limit = kQuoteLimit);
// A whole message made safe to print: escaped as QuoteText escapes, except that
// backslashes and double quotes stay, so that text escaped once is not escaped again.
ZOTPRSEXPORTFILES_API std::string EscapeMessage(std::string_view message,
                                                std::size_t limit = std::string::npos);

// The input `path` as messages name it: the path quoted, or "<stdin>" for "-".
ZOTPRSEXPORTFILES_API std::string InputName(const std::string& path);
// True when `a` and `b` name one file (links followed); false when either cannot be
// examined.
ZOTPRSEXPORTFILES_API bool SameFile(const std::string& a, const std::string& b);

// json: the assembly file (docs/assembly-format.md); step: ISO 10303-21 (AP203,
// AP214, AP242); gltf: glTF 2.0, as .gltf or .glb.
enum class InputFormat { kJson, kStep, kGltf };

// "json", "step" or "gltf"; absent for anything else.
ZOTPRSEXPORTFILES_API std::optional<InputFormat> InputFormatFromName(std::string_view name);
// The name InputFormatFromName takes.
ZOTPRSEXPORTFILES_API const char* InputFormatName(InputFormat format);
// The format the first bytes of a file show by themselves (a STEP header, a glb
// header, a glTF or an assembly file's first key); absent when they show none.
ZOTPRSEXPORTFILES_API std::optional<InputFormat> InputFormatFromContent(std::string_view head);

// The export sequence in the file at `path`, or in `in` for "-". A stream is read up
// to 1 GiB, and refused (kInput) as soon as its first bytes cannot begin a sequence.
ZOTPRSEXPORTFILES_API Result<std::string> ReadSequence(const std::string& path, std::istream& in);

class Input;
// The export sequence an opened input holds (Input::format() absent), read from the
// descriptor Input::Open opened, or the stream's bytes it read. Once: the bytes are
// handed over.
ZOTPRSEXPORTFILES_API Result<std::string> ReadSequence(Input& input);

struct LoadOptions {
  // Absent: recognised from the content, then from the extension.
  std::optional<InputFormat> format;
  // The current editor's active object: instance names from the root separated by
  // '/'. Wins over an assembly file's "active".
  std::optional<std::string> active;
  // Also read the parts' meshes, for WriteScene. Costly for STEP: every part is
  // triangulated.
  bool geometry = false;
  // STEP: follow external references that leave the master file's folder tree.
  bool allowReferencesOutside = false;
  // STEP: skip a reference that cannot be followed (missing, not a regular file,
  // outside the tree, too large), with one warning each, instead of refusing the file.
  bool skipMissingReferences = false;
  // STEP: the instances shared sub-assemblies may expand to; absent:
  // kDefaultMaxStepInstances.
  std::optional<std::size_t> maxStepInstances;
  // STEP: the seconds a load may last before it fails; absent:
  // kDefaultStepTimeoutSeconds, 0: no limit.
  std::optional<double> stepTimeout;
  // STEP: polled now and then on the loading thread while the file loads; true stops
  // the load, which then fails (kInput). Empty: nothing stops it but the timeout.
  std::function<bool()> interrupted;
  // STEP: told each phase of the load as it begins: "parse", "structure", "shapes",
  // then "meshing" (with geometry) or "description".
  std::function<void(const std::string&)> stepPhase;
  // The most related-instance numbers the export's active object sequence may hold,
  // counted before the host is built: an active node whose C children share one
  // reference holds C blocks of C numbers. Absent: kDefaultMaxActiveNumbers.
  std::optional<std::uint64_t> maxActiveNumbers;
  // STEP: export through the in-memory host built from the file's description instead
  // of the XCAF host over the document read; both give the same bytes.
  bool describedHost = false;
};

// An input that may hold an assembly file or an export sequence, opened once and
// looked at before it is read: a stream ("-" for `in`, a pipe, a device) is read
// whole, up to 1 GiB; a regular file stays open, its first bytes looked at, and
// Assembly::Load(Input&) or ReadSequence(Input&) read it from the descriptor opened
// here, so that what was looked at is what is read. Movable, not copyable.
class ZOTPRSEXPORTFILES_API Input {
 public:
  // kInput when it cannot be opened or read.
  static Result<Input> Open(const std::string& path, std::istream& in);

  Input(Input&& other) noexcept;
  Input& operator=(Input&& other) noexcept;
  ~Input();

  // A stream, read whole already.
  bool stream() const;
  // Told from the content, else (a regular file) from the extension: .json, .stp,
  // .step, .gltf, .glb; absent: an export sequence.
  std::optional<InputFormat> format() const;

  struct State;  // defined in no installed header

 private:
  explicit Input(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The name of the sample assembly (Assembly::Sample) in messages.
inline constexpr char kSampleName[] = "<sample>";

// A loaded assembly: its description, its geometry (when asked for) and, once
// built, the in-memory host assembly it describes. Movable, not copyable.
class ZOTPRSEXPORTFILES_API Assembly {
 public:
  // Loads the file at `path`. A pipe or a device is read once, up to 1 GiB, and must
  // hold an assembly file: its first bytes are looked at before the rest is read.
  static Result<Assembly> Load(const std::string& path, const LoadOptions& options = {});
  // Loads the assembly an opened input holds: a regular file from its descriptor, a
  // stream's bytes as an assembly file (a STEP or glTF stream is refused). Once.
  static Result<Assembly> Load(Input& input, const LoadOptions& options = {});
  // Reads an assembly file from `in` (standard input, named "<stdin>"), up to 1 GiB;
  // refused as soon as its first bytes are not a JSON object. `options.format` is
  // not read.
  static Result<Assembly> Read(std::istream& in, const LoadOptions& options = {});
  // Parses an assembly file's text; `source` names it in errors. `options.format` is
  // not read.
  static Result<Assembly> Parse(std::string_view text, const std::string& source,
                                const LoadOptions& options = {});
  // The sample assembly built into the library (named kSampleName in errors and
  // views).
  static Result<Assembly> Sample(const LoadOptions& options = {});

  Assembly(Assembly&& other) noexcept;
  Assembly& operator=(Assembly&& other) noexcept;
  ~Assembly();

  // Builds the in-memory host assembly; once (later calls return at once). Absent on
  // success; kLimit, before anything is built, when the export's active object
  // sequence would pass LoadOptions::maxActiveNumbers; else kInput. Export calls it.
  std::optional<Error> Build();
  // What the loader skipped at the caller's request, one line each ("skipped the
  // reference ..."), without the file's name.
  const std::vector<std::string>& warnings() const;
  bool built() const;
  // True when the file's format carries meshes (STEP, glTF) and the load left them
  // unread (LoadOptions::geometry false): a drawing of its export would have none.
  bool geometryUnread() const;
  // The format the assembly was loaded from: kJson for the sample, a parsed text and
  // a stream.
  InputFormat format() const;
  // The host assembly, for navigating it with the platform's interfaces.
  // REQUIRES: built(). Valid as long as this Assembly. A STEP file exported through the
  // XCAF host builds it from the description on the first call, and its editor becomes
  // the current one.
  host::Assembly& Host();

  // Frees the loaded description, which only naming the nodes reads once the host is
  // built: for an export whose output names no node, so that the export has the
  // memory to itself. Decode and the writers then leave the nodes unnamed; the
  // summary still counts the instances and names the active node.
  // REQUIRES: built().
  void ReleaseDescription();

  // The definition is in no installed header: it names the loaders' types.
  struct State;

 private:
  explicit Assembly(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The bytes of one export sequence, as ProdNavV4::ComputeSequenceForV4 returned them.
// Copies share the bytes, which stay unchanged.
class Sequence {
 public:
  Sequence() = default;
  // `data` points to `size` bytes, kept alive and unchanged by its owner.
  Sequence(std::shared_ptr<const unsigned char> data, std::size_t size)
      : data_(std::move(data)), size_(size) {}

  const unsigned char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  std::string_view bytes() const {
    return std::string_view(reinterpret_cast<const char*>(data_.get()), size_);
  }

 private:
  std::shared_ptr<const unsigned char> data_;
  std::size_t size_ = 0;
};

// Runs the export on the assembly's root `times` times (times >= 1) in this
// process, building the host assembly first when needed, and returns the last
// sequence. kExport when a run returns no sequence or the platform raises, and when
// a placement composed along an entry's path is not finite (it overflowed), with one
// line for each such entry, as validate reports it.
ZOTPRSEXPORTFILES_API Result<Sequence> Export(Assembly& assembly, int times = 1);

// A node of the export's node table.
struct Node {
  std::int32_t number = 0;  // k for item k of the table, 1-based
  bool has_record = false;  // false for an item of length 0
  std::string identifier;   // the identifier record's bytes
  std::uint32_t time_stamp = 0;
  std::string storage_name;
  // The instance the node stands for, when the sequence came from an Assembly whose
  // nodes could be matched; else empty. The instance's name as the assembly holds it.
  std::string name;
};

// An entry: one representation, placed in the exported product's frame.
struct Entry {
  std::string tag;                 // the four tag bytes: "PART", "FILE", "DBMS", ...
  std::string document;            // the document identifier bytes
  std::vector<std::int32_t> path;  // node numbers, owner first, root last
  // The placement's 12 coefficients: the linear part column by column, then the
  // translation. Row i, column j of the 3x4 matrix is placement[3 * j + i].
  std::array<double, 12> placement{};
};

struct ChildBlock {
  std::int32_t child_number = 0;
  std::vector<std::int32_t> instance_numbers;
};

// The current editor's active object, when the export has one.
struct ActiveObject {
  std::int32_t number = 0;  // the active node
  std::vector<ChildBlock> children;
};

struct Decoded {
  std::size_t size = 0;  // of the whole sequence
  std::vector<Node> nodes;
  std::vector<Entry> entries;
  std::optional<ActiveObject> active;
};

// Decodes an export sequence. `name` names the input in errors ("" for none);
// `assembly`, when given, is the one the sequence was exported from and names the
// nodes. kMalformed names the byte offset and what was expected there.
ZOTPRSEXPORTFILES_API Result<Decoded> Decode(std::string_view bytes, const std::string& name = "",
                                             const Assembly* assembly = nullptr);

struct Finding {
  std::size_t offset = 0;  // in the sequence
  std::string message;
};

// Where a sequence stops decoding.
struct Malformation {
  std::size_t offset = 0;
  std::string expected;
  std::string found;
  std::string message;  // "at byte 12: expected ..., found ...", as errors say it
};

struct Validation {
  bool valid() const { return !malformed && findings.empty(); }
  // Set by ValidateForReport only, when the sequence does not decode; the fields
  // below are then left empty.
  std::optional<Malformation> malformed;
  std::vector<Finding> findings;  // the first 32, in the order of the input
  std::size_t unreported = 0;     // failures beyond them
  // One line per finding, "at byte 212: ...", as zotprs validate prints them; "OK"
  // when valid.
  std::string report;
  std::size_t size = 0;  // of the whole sequence
  std::int32_t nodeCount = 0;
  std::size_t entryCount = 0;
  std::optional<std::int32_t> activeNumber;  // the active node, when there is one
};

// Checks a sequence against what every export guarantees. kMalformed when it does
// not even decode.
ZOTPRSEXPORTFILES_API Result<Validation> Validate(std::string_view bytes,
                                                  const std::string& name = "");

// Validate for a report of every input: a sequence that does not decode gives a
// Validation whose `malformed` says where. `phase`, when given, is told "decode"
// and then "validate" as each begins.
ZOTPRSEXPORTFILES_API Validation ValidateForReport(
    std::string_view bytes, const std::function<void(const std::string&)>& phase = nullptr);

// The validation of the input `name` as zotprs validate prints it, ending in a
// newline: "NAME: valid export sequence of 120 bytes, 3 nodes, 2 entries, no active
// object"; else "NAME: malformed export sequence: ..." or "NAME: invalid export
// sequence:" and the report's lines.
ZOTPRSEXPORTFILES_API std::string ValidationText(const std::string& name,
                                                 const Validation& validation);

// The same as one JSON object: the input, whether it is valid, its size, and either
// where it is malformed or the counts and the findings.
ZOTPRSEXPORTFILES_API void WriteValidationJson(std::ostream& out, const std::string& name,
                                               const Validation& validation);

// True when `bytes` decode as an export sequence.
ZOTPRSEXPORTFILES_API bool Decodes(std::string_view bytes);

enum class SceneFormat {
  kGltf,  // glTF 2.0 JSON, the buffer embedded
  kGlb,   // glTF 2.0 binary container
  kSvg,   // an SVG picture of the placed parts
};

// The direction an SVG picture looks from: x, y or z looks from +x, -y or +z; iso
// from +x +y +z with z up.
enum class View { kX, kY, kZ, kIso };

// How a glTF scene stores its meshes.
enum class Compression {
  kNone,     // float vertices, 32-bit indices
  kMeshopt,  // EXT_meshopt_compression, normals as bytes (KHR_mesh_quantization)
  kDraco,    // KHR_draco_mesh_compression
};

struct SceneOptions {
  SceneFormat format = SceneFormat::kGltf;
  View view = View::kIso;                        // for kSvg
  Compression compression = Compression::kNone;  // for kGltf and kGlb
};

// The sequence drawn as zotprs export --format gltf|glb|svg draws it. glTF: one
// node per node of the export's tree, in pre-order, named after its instance where
// `assembly` (the one exported) names it, else by its number, and placed in its
// parent's frame; the node that owns an entry carries its part's mesh when
// `assembly` was loaded with geometry that has one. SVG: the placed parts' meshes,
// a marker where there is none. kMalformed or kUnwritable on failure.
ZOTPRSEXPORTFILES_API Result<std::string> WriteScene(std::string_view bytes,
                                                     const Assembly* assembly,
                                                     const SceneOptions& options = {});

// WriteScene into the file at `path`, under zotprs's --output rules: a regular file
// is replaced only once complete, and left as it was on any failure. Absent on
// success.
ZOTPRSEXPORTFILES_API std::optional<Error> WriteSceneFile(const std::string& path,
                                                          std::string_view bytes,
                                                          const Assembly* assembly,
                                                          const SceneOptions& options = {});

}  // namespace zot::files
