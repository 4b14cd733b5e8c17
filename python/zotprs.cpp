// The Python module zotprs: the Files facade (<ZOTPrsExport/Files.h>) for scripts.
//
//   import zotprs
//   export = zotprs.export("as1.stp")            # load, build the host, export
//   export.entries[0].tag, export.entries[0].placement   # a 3x4 numpy array
//   zotprs.validate(bytes(export)).valid
//   zotprs.write_gltf("as1.glb", zotprs.export("as1.stp", geometry=True))
//
// Failures raise zotprs.Error (InputError and its LimitError, ActivePathError,
// ExportError, MalformedError, UnwritableError) with the message zotprs prints. The GIL is released
// while a file loads and exports; the library keeps process-wide state, so the
// module runs one export at a time.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <signal.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Output.h>
#include <ZOTPrsExport/Summary.h>

#include "PathArgument.h"
#include "TreeBindings.h"

namespace py = pybind11;
using namespace zot;

namespace {

// One export, load or drawing at a time in the process: the library's node numbering
// and the host's counters are process-wide.
std::mutex& LibraryMutex() {
  // Made on the first call and kept for the process. Lock it only after releasing the GIL: the
  // holder takes the GIL for a moment to check signals, so a thread that waited here with the GIL
  // in hand would stop both for good.
  static std::mutex mutex;
  return mutex;
}

// The module's exception classes, by kind; made once at import.
struct ErrorClasses {
  // Null, like the fields below, until the import fills it, so Raise must not run before then.
  PyObject* base = nullptr;
  PyObject* input = nullptr;
  PyObject* activePath = nullptr;
  PyObject* export_ = nullptr;
  PyObject* malformed = nullptr;
  PyObject* unwritable = nullptr;
  PyObject* limit = nullptr;
};

// The one set, which the import fills and Raise reads.
ErrorClasses& Errors() {
  static ErrorClasses classes;
  return classes;
}

// Raises the error's class with its message, and as attributes the input's `path`
// (None when there is none), the JSON `pointer` and the byte `offset` where the error
// gives them (else None).
[[noreturn]] void Raise(const files::Error& error,
                        const std::optional<std::string>& path = std::nullopt) {
  // Needs the GIL, as it makes Python objects; code that runs without it stores its error and
  // raises once the GIL is back. A kind the switch does not name would keep the base class.
  const ErrorClasses& classes = Errors();
  PyObject* type = classes.base;
  switch (error.kind) {
    case files::ErrorKind::kInput:
      type = classes.input;
      break;
    case files::ErrorKind::kActivePath:
      type = classes.activePath;
      break;
    case files::ErrorKind::kExport:
      type = classes.export_;
      break;
    case files::ErrorKind::kMalformed:
      type = classes.malformed;
      break;
    case files::ErrorKind::kUnwritable:
      type = classes.unwritable;
      break;
    case files::ErrorKind::kLimit:
      type = classes.limit;
      break;
  }
  // The instance is made here, before the raise, so that the attributes can be set on it.
  py::object exception = py::reinterpret_borrow<py::object>(type)(error.message);
  if (path) {
    // Decoded as a file system path, so a name that is not valid text still reaches the script in
    // the form os.fsdecode gives.
    PyObject* name =
        PyUnicode_DecodeFSDefaultAndSize(path->data(), static_cast<Py_ssize_t>(path->size()));
    if (name == nullptr) throw py::error_already_set();
    exception.attr("path") = py::reinterpret_steal<py::object>(name);
  }
  // What is absent is not set at all: the lookup then finds the None put on the base class at
  // import. The offset is tested for presence, so an offset of 0 is still given.
  if (!error.pointer.empty()) exception.attr("pointer") = py::str(error.pointer);
  if (error.offset) exception.attr("offset") = py::int_(*error.offset);
  // PyErr_SetObject takes references of its own, so exception may drop its one as the stack
  // unwinds. error_already_set then picks up the error just set and carries it to the binding's
  // edge.
  PyErr_SetObject(type, exception.ptr());
  throw py::error_already_set();
}

// Raise without an input path, for the tree's errors.
void RaiseError(const files::Error& error) { Raise(error); }

// Unwraps a result, or raises its error without a path. The result is taken by value so that its
// content can be moved out. Needs the GIL, as Raise does.
template <typename T>
T Take(files::Result<T> result) {
  if (!result) Raise(result.error());
  return std::move(result.value());
}

// Bytes from a file as str, losslessly: what is not UTF-8 becomes lone surrogates
// (as os.fsdecode does), and .encode("utf-8", "surrogateescape") gives the bytes back.
py::str Text(const std::string& bytes) {
  // The size is passed, so NUL bytes are kept. Byte 0xFF, which never occurs in UTF-8, becomes
  // U+DCFF.
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(text);
}

// The placement as a 3x4 matrix, rows x, y, z: a numpy array filled directly when
// numpy is at hand (looked for once), else a list of three lists.
py::object Placement(const files::Entry& entry) {
  // Decided at the first placement read and then kept, so numpy installed later in the same
  // process goes unnoticed. Whatever Python exception the import raises counts as no numpy.
  static const bool numpy = []() {
    try {
      py::module_::import("numpy");
      return true;
    } catch (const py::error_already_set&) {
      return false;
    }
  }();
  if (numpy) return python::PlacementMatrix(entry.placement);
  py::list rows;
  for (int i = 0; i < 3; ++i) {
    py::list row;
    // The values lie column by column: row 1 takes indices 1, 4, 7 and 10, the last being the
    // translation's y.
    for (int j = 0; j < 4; ++j) row.append(entry.placement[static_cast<std::size_t>(3 * j + i)]);
    rows.append(row);
  }
  return std::move(rows);
}

// An export sequence with its decoded form; the assembly it was exported from when
// it came from export(), which names its nodes and lends its geometry to drawings.
struct PyExport {
  // The raw bytes, kept beside their decoded form because the tree and the drawings are made from
  // them.
  files::Sequence sequence;
  // Python's Node and Entry objects refer into this, so it must not change once the Export has
  // been handed out.
  files::Decoded decoded;
  // Null for an export made by decode(), so it has to be tested before use.
  std::shared_ptr<const files::Assembly> assembly;
  // What the loader skipped at the caller's request (missing_references="warn").
  std::vector<std::string> warnings{};
  // Its tree and placements, made on first use; shared by copies.
  std::shared_ptr<python::ExportData> data = std::make_shared<python::ExportData>();
};

// None stays empty, which leaves the format to be recognised from the content. An unknown name
// raises ValueError and does not fall back to recognition.
std::optional<files::InputFormat> FormatArgument(const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::optional<files::InputFormat> format = files::InputFormatFromName(*name);
  if (!format) {
    throw py::value_error("input_format must be \"json\", \"step\" or \"gltf\", not \"" + *name +
                          "\"");
  }
  return format;
}

// The load options export() and info() take, checked.
files::LoadOptions LoadOptionsOf(const std::optional<std::string>& active,
                                 const std::optional<std::string>& inputFormat, bool geometry,
                                 bool allowReferencesOutside, const std::string& missingReferences,
                                 const std::optional<std::size_t>& maxStepInstances,
                                 const std::optional<std::uint64_t>& maxActiveNumbers,
                                 const std::string& stepHost,
                                 const std::optional<double>& timeout = std::nullopt) {
  // Nothing is loaded here: a wrong argument raises ValueError while the GIL is held and before a
  // file is opened.
  files::LoadOptions options;
  options.format = FormatArgument(inputFormat);
  options.active = active;
  options.geometry = geometry;
  options.allowReferencesOutside = allowReferencesOutside;
  // The words are matched exactly, so "Warn" raises. Past this test one comparison is enough to
  // set the flag.
  if (missingReferences != "error" && missingReferences != "warn") {
    throw py::value_error("missing_references must be \"error\" or \"warn\", not \"" +
                          missingReferences + "\"");
  }
  options.skipMissingReferences = missingReferences == "warn";
  options.maxStepInstances = maxStepInstances;
  options.maxActiveNumbers = maxActiveNumbers;
  if (stepHost != "xcaf" && stepHost != "described") {
    throw py::value_error("step_host must be \"xcaf\" or \"described\", not \"" + stepHost + "\"");
  }
  options.describedHost = stepHost == "described";
  // The negated comparison also refuses NaN, which is neither below nor above 0. 0 passes, and
  // None skips the test and stays empty.
  if (timeout && !(*timeout >= 0)) throw py::value_error("timeout must be 0 or more seconds");
  options.stepTimeout = timeout;
  return options;
}

// What messages call bytes given for an input.
constexpr char kBytesName[] = "<bytes>";

// Loads, builds and exports `source`: a path (an assembly, STEP or glTF file), bytes
// (an assembly file, as the tool reads standard input) or None (the sample).
PyExport RunExport(const py::object& source, const std::optional<std::string>& active,
                   const std::optional<std::string>& inputFormat, bool geometry, int times,
                   bool allowReferencesOutside, const std::string& missingReferences,
                   const std::optional<std::size_t>& maxStepInstances,
                   const std::optional<std::uint64_t>& maxActiveNumbers,
                   const std::optional<double>& timeout, const std::string& stepHost) {
  // The tool's cap on --times, for the same reason: run N costs about N times the first.
  if (times > files::kMaxTimes) {
    throw py::value_error("times must be at most " + std::to_string(files::kMaxTimes) + ", not " +
                          std::to_string(times));
  }
  files::LoadOptions options =
      LoadOptionsOf(active, inputFormat, geometry, allowReferencesOutside, missingReferences,
                    maxStepInstances, maxActiveNumbers, stepHost, timeout);
  std::optional<std::string> path;
  std::optional<std::string> bytes;
  // A bytes object is content here and never a path, although FilePath would accept one. A path in
  // bytes has to come from an os.PathLike.
  if (py::isinstance<py::bytes>(source)) {
    // Copied while the GIL is held, so the load below does not touch the Python object.
    bytes = source.cast<std::string>();
    // Only a format the caller names is refused here; without one, Read is left to judge the
    // content.
    if (options.format && *options.format != files::InputFormat::kJson) {
      Raise(files::Error{files::ErrorKind::kInput,
                         std::string(kBytesName) +
                             ": a STEP or glTF file is read from a file only, not from bytes"},
            std::nullopt);
    }
  } else if (!source.is_none()) {
    // Raises ValueError for a path with a NUL byte, before anything is opened.
    path = source.cast<python::FilePath>().value;
  }
  // A signal's handler that raises (SIGINT's KeyboardInterrupt) stops the load: its
  // exception stays set, and is raised once the GIL is back.
  bool interrupted = false;
  // Meant to be called during the load, when this thread has given up the GIL, so it takes the GIL
  // for the check. It writes to a local by reference and must not be called after RunExport
  // returns. PyErr_CheckSignals runs handlers on the main thread only; on another it returns 0 and
  // the load goes on.
  options.interrupted = [&interrupted] {
    py::gil_scoped_acquire gil;
    interrupted = PyErr_CheckSignals() != 0;
    return interrupted;
  };
  // Errors leave the block below as C++ values, because making a Python exception needs the GIL.
  std::optional<files::Error> failure;
  // Filled without the GIL, which works because PyExport holds C++ objects only. A member that is
  // a Python object would break this.
  PyExport result;
  {
    // First the GIL is given up, then the mutex taken. On the way out the order turns round: the
    // mutex is freed before this object's destructor waits for the GIL.
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(LibraryMutex());
    // Read only when bytes were given; for a path or the sample it is an empty stream that is not
    // used.
    std::istringstream given(bytes.value_or(std::string()));
    auto loaded = path    ? files::Assembly::Load(*path, options)
                  : bytes ? files::Assembly::Read(given, options)
                          : files::Assembly::Sample(options);
    if (!loaded) {
      failure = loaded.error();
    } else {
      // Shared, because the result keeps the assembly for names and geometry long after this call.
      auto assembly = std::make_shared<files::Assembly>(std::move(loaded.value()));
      auto sequence = files::Export(*assembly, times);
      if (!sequence) {
        failure = sequence.error();
      } else {
        // The assembly is passed so that the nodes can be given the names of its instances;
        // decode() has none to pass.
        auto decoded = files::Decode(sequence.value().bytes(), "", assembly.get());
        if (!decoded) {
          failure = decoded.error();
        } else {
          // Copied before the assembly pointer is moved into the result.
          std::vector<std::string> warnings = assembly->warnings();
          result = PyExport{std::move(sequence.value()), std::move(decoded.value()),
                            std::move(assembly), std::move(warnings)};
        }
      }
    }
  }
  // Comes before the failure: the handler's exception is already set, and an error that the
  // stopped load reports must not take the place of KeyboardInterrupt.
  if (interrupted) throw py::error_already_set();
  if (failure && bytes) {
    // The library names a stream "<stdin>", as the tool reads one; here it is bytes.
    constexpr std::string_view kStream = "<stdin>: ";
    // Only a message that begins with the stream's name is changed: "<stdin>: bad value" becomes
    // "<bytes>: bad value". A message shorter than the prefix compares unequal and is left alone.
    if (failure->message.compare(0, kStream.size(), kStream) == 0) {
      failure->message.replace(0, kStream.size(), std::string(kBytesName) + ": ");
    }
  }
  // For bytes and for the sample path is empty, so the error's path attribute stays None.
  if (failure) Raise(*failure, path);
  return result;
}

// What zotprs info --format json prints for `source`: a path (an assembly, STEP or
// glTF file, or an export sequence), bytes (an export sequence or an assembly file, as
// the tool reads standard input) or None (the sample), as the dict json.loads makes
// of it.
py::object RunInfo(const py::object& source, const std::optional<std::string>& active,
                   const std::optional<std::string>& inputFormat, bool allowReferencesOutside,
                   const std::string& missingReferences,
                   const std::optional<std::size_t>& maxStepInstances,
                   const std::optional<std::uint64_t>& maxActiveNumbers,
                   const std::string& stepHost) {
  // The literal true asks for the geometry, which export() leaves out by default, because the
  // summary gives the bounds of the placed meshes. No timeout is passed, so stepTimeout stays
  // empty.
  files::LoadOptions options =
      LoadOptionsOf(active, inputFormat, true, allowReferencesOutside, missingReferences,
                    maxStepInstances, maxActiveNumbers, stepHost);
  std::optional<std::string> path;
  std::string bytes;
  if (py::isinstance<py::bytes>(source)) {
    bytes = source.cast<std::string>();
  } else if (!source.is_none()) {
    path = source.cast<python::FilePath>().value;
  }
  std::optional<files::Error> failure;
  std::ostringstream json;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> lock(LibraryMutex());
    // The last step of each way through the block. It writes JSON only when the summary succeeds,
    // so a failure leaves the stream empty. The assembly is null when the source is itself a
    // sequence.
    const auto summarize = [&](std::string_view sequence, const std::string& name,
                               const std::string& format,
                               const files::Assembly* assembly) -> std::optional<files::Error> {
      auto summary = files::Summarize(sequence, name, format, assembly);
      if (!summary) return summary.error();
      files::WriteSummaryJson(json, summary.value());
      return std::nullopt;
    };
    // A lambda called on the spot, so that each failing step can simply return its error; an empty
    // result means success. The error is raised further down, with the GIL back.
    failure = [&]() -> std::optional<files::Error> {
      // True for bytes: the source is not None and was not taken as a path. Empty bytes count as
      // given too, which a test of the string's size would miss.
      const bool given = !path && !source.is_none();
      const std::string name = given  ? kBytesName
                               : path ? files::InputName(*path)
                                      : files::kSampleName;
      std::optional<files::Input> input;
      std::optional<files::InputFormat> format = options.format;
      if (given) {
        // Bytes are what the tool reads from a stream: a sequence, or an assembly file.
        if (!format) format = files::InputFormatFromContent(bytes);
        // Content in which no format was recognised is taken as a sequence. An input_format named
        // by the caller skips the recognition and so rules this out.
        if (!format) return summarize(bytes, name, "sequence", nullptr);
        if (*format != files::InputFormat::kJson) {
          return files::Error{files::ErrorKind::kInput,
                              name +
                                  ": a STEP or glTF file is read from a file only, not "
                                  "from bytes"};
        }
      } else if (path) {
        // Open takes a stream beside the path. An empty one is given, so the process's own
        // standard input is not handed to it.
        std::istringstream nothing;
        auto opened = files::Input::Open(*path, nothing);
        if (!opened) return opened.error();
        input = std::move(opened.value());
        // The caller's input_format goes before what the file itself suggests.
        if (!format) format = input->format();
        if (!format) {
          // Neither named nor recognised: the file is read as an export sequence, and no assembly
          // is built.
          auto read = files::ReadSequence(*input);
          if (!read) return read.error();
          return summarize(read.value(), name, "sequence", nullptr);
        }
      }
      // For a file, Load gets the input opened above and not the path, so the format was judged on
      // the same input that is loaded. With neither bytes nor a file the sample is used.
      auto loaded = given   ? files::Assembly::Parse(bytes, name, options)
                    : input ? files::Assembly::Load(*input, options)
                            : files::Assembly::Sample(options);
      if (!loaded) return loaded.error();
      files::Assembly& assembly = loaded.value();
      // Build is called here explicitly so that the description can be released between it and the
      // export. Keep the three calls in this order; the summary below still reads the assembly.
      if (auto error = assembly.Build()) return error;
      assembly.ReleaseDescription();
      auto sequence = files::Export(assembly, 1);
      if (!sequence) return sequence.error();
      // The assembly lives in loaded until the lambda returns, which covers the summary. The
      // format is empty here only for the sample without an input_format, which is reported as
      // json.
      return summarize(sequence.value().bytes(), name,
                       format ? files::InputFormatName(*format) : "json", &assembly);
    }();
  }
  if (failure) Raise(*failure, path);
  return py::module_::import("json").attr("loads")(json.str());
}

// Makes an Export from bytes alone. They are copied, so the result does not depend on the Python
// object.
PyExport DecodeBytes(const py::bytes& data) {
  std::string bytes = data;
  // Moved to its final place before a pointer into it is taken: a short string can keep its
  // characters inside the string object itself, so a pointer taken from bytes would not follow the
  // move.
  auto owned = std::make_shared<std::string>(std::move(bytes));
  // An aliasing shared_ptr: it points at the characters but shares ownership of the whole string,
  // so whoever holds the pointer keeps the bytes alive without a further copy.
  files::Sequence sequence(std::shared_ptr<const unsigned char>(
                               owned, reinterpret_cast<const unsigned char*>(owned->data())),
                           owned->size());
  // Decoded before the sequence is moved into the result. An error is raised from here, while the
  // GIL is held.
  files::Decoded decoded = Take(files::Decode(sequence.bytes()));
  // The members left out take their defaults: no warnings, and an ExportData of its own with no
  // tree or placements made yet.
  return PyExport{std::move(sequence), std::move(decoded), nullptr};
}

// Names are matched exactly, so "X" raises ValueError as an unknown word does.
files::View ViewArgument(const std::string& name) {
  if (name == "x") return files::View::kX;
  if (name == "y") return files::View::kY;
  if (name == "z") return files::View::kZ;
  if (name == "iso") return files::View::kIso;
  throw py::value_error("view must be \"x\", \"y\", \"z\" or \"iso\", not \"" + name + "\"");
}

// While a file is written: a signal that would end the process (SIGTERM, SIGHUP,
// SIGXFSZ at their default action) first removes the temporary the target is written
// to, so that nothing is left beside it, then ends the process as it would have.
// SIGINT stays Python's, which raises KeyboardInterrupt once the write returns.
extern "C" void RemovePendingOutputAndEnd(int signal) {
  // This runs inside a signal handler, perhaps in the middle of an allocation, so whatever is
  // added here must be async-signal-safe: no Python, no locks, no new memory.
  files::RemovePendingOutput();
  struct sigaction action {};
  // The signal is blocked while its own handler runs, so the raise below leaves it pending. It is
  // delivered at the default action when the handler returns, and the process's exit status then
  // names that signal.
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

// Puts the handler above in place for as long as the object lives. Signal actions belong to the
// whole process and not to a thread, so its scope should be no longer than the write.
class EndingSignalsRemoveTheOutput {
 public:
  EndingSignalsRemoveTheOutput() {
    struct sigaction action {};
    action.sa_handler = RemovePendingOutputAndEnd;
    sigemptyset(&action.sa_mask);
    // All three signals are blocked while one of them is handled: a SIGHUP that arrives during
    // SIGTERM's handler waits and does not start a second removal.
    for (int signal : kSignals) sigaddset(&action.sa_mask, signal);
    // The action in force is stored first, for the destructor reads it to know which signals were
    // changed here.
    for (std::size_t i = 0; i < kCount; ++i) {
      ::sigaction(kSignals[i], nullptr, &previous_[i]);
      // A handler of the program's own, or an ignored signal, is left as it is.
      if (previous_[i].sa_handler == SIG_DFL) ::sigaction(kSignals[i], &action, nullptr);
    }
  }
  ~EndingSignalsRemoveTheOutput() {
    for (std::size_t i = 0; i < kCount; ++i) {
      // The same test as in the constructor, so it puts back the actions that were replaced and
      // leaves the others alone.
      if (previous_[i].sa_handler == SIG_DFL) ::sigaction(kSignals[i], &previous_[i], nullptr);
    }
  }
  // A copy's destructor would put the default actions back while the first object still relies on
  // the handler.
  EndingSignalsRemoveTheOutput(const EndingSignalsRemoveTheOutput&) = delete;
  EndingSignalsRemoveTheOutput& operator=(const EndingSignalsRemoveTheOutput&) = delete;

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGXFSZ};
  // Comes to 3. It sizes previous_, which shares its index with kSignals, so a signal added to the
  // list needs no other change here.
  static constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
  struct sigaction previous_[kCount] {};
};

// Why a drawing of an export whose source's meshes were left unread is refused: it
// would look complete and hold no mesh.
constexpr char kWithoutGeometry[] =
    "the export was made without its geometry, which a drawing needs: "
    "export(..., geometry=True)";

// The common end of write_gltf and write_svg, called once their arguments have been checked.
void WriteFile(const python::FilePath& target, const PyExport& exported,
               const files::SceneOptions& options) {
  const std::string& path = target.value;
  // Refused before the target is touched. An export from decode() has no assembly and passes this
  // test.
  if (exported.assembly && exported.assembly->geometryUnread()) {
    Raise(files::Error{files::ErrorKind::kUnwritable, kWithoutGeometry}, path);
  }
  // Carried out of the block and raised once the GIL is held again, with the target as the error's
  // path.
  std::optional<files::Error> failure;
  {
    py::gil_scoped_release released;
    EndingSignalsRemoveTheOutput signals;
    std::lock_guard<std::mutex> lock(LibraryMutex());
    failure =
        files::WriteSceneFile(path, exported.sequence.bytes(), exported.assembly.get(), options);
  }
  if (failure) Raise(*failure, path);
}

// Case counts: a name ending in .GLB does not end with .glb.
bool EndsWith(const std::string& text, const std::string& end) {
  // The sizes are compared first. For a text of 1 character and an end of 4 the unsigned
  // subtraction would wrap round to a huge position, and compare would throw.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Makes one exception class and puts it on the module. The name is qualified with zotprs and not
// with the extension's own _zotprs, so a traceback shows the name that scripts import.
PyObject* NewError(py::module_& m, const char* name, PyObject* base, const char* doc) {
  const std::string qualified = std::string("zotprs.") + name;
  PyObject* type = PyErr_NewExceptionWithDoc(qualified.c_str(), doc, base, nullptr);
  if (type == nullptr) throw py::error_already_set();
  // The module gets a reference of its own. The one from PyErr_NewExceptionWithDoc goes to
  // ErrorClasses and is never given back, so Raise can use the class even if a script deletes its
  // name from the module.
  m.add_object(name, py::reinterpret_borrow<py::object>(type));
  return type;
}

}  // namespace

PYBIND11_MODULE(_zotprs, m) {
  m.doc() =
      "The V4 export of assemblies: load an assembly file (JSON, STEP, glTF) into the in-memory "
      "host, export it, decode and validate export sequences, write glTF scenes and SVG "
      "pictures.";
  m.attr("__version__") = files::Version();
  // Each function's docstring begins with its signature in the form Python reads
  // (name(...) then a line "--"), so that inspect.signature sees its parameters.
  py::options options;
  // Holds only while options is in scope, so that object must live to the end of the setup. If it
  // went earlier, pybind11 would put its own signature line into the docstrings that follow.
  options.disable_function_signatures();

  ErrorClasses& errors = Errors();
  // The order follows the bases: Error comes first, as the others derive from it, and InputError
  // before LimitError.
  errors.base = NewError(m, "Error", PyExc_Exception, "A failure, with the message zotprs prints.");
  errors.input = NewError(m, "InputError", errors.base,
                          "An unreadable or bad input file, or an assembly the host cannot build.");
  errors.activePath =
      NewError(m, "ActivePathError", errors.base, "The active path names no instance.");
  errors.export_ = NewError(m, "ExportError", errors.base,
                            "The export returned no sequence, or the platform raised an error.");
  errors.malformed =
      NewError(m, "MalformedError", errors.base, "Bytes that do not decode as an export sequence.");
  errors.unwritable =
      NewError(m, "UnwritableError", errors.base,
               "The export cannot be drawn in the format asked for, or the file not written.");
  // Derives from InputError, so a script that catches InputError catches this too.
  errors.limit = NewError(m, "LimitError", errors.input,
                          "The export would pass a limit (max_active_numbers).");
  // Where the failure is, on every error: the input's path, the JSON pointer of the
  // offending value, the byte offset in a sequence; None where it has none.
  for (const char* attribute : {"path", "pointer", "offset"}) {
    // Set once on the base class and inherited by the others, so a script can read all three
    // attributes on an error without testing that they exist. Raise sets one on the instance only
    // when it has a value.
    py::reinterpret_borrow<py::object>(errors.base).attr(attribute) = py::none();
  }
  python::BindTree(m);

  // Not the tree's TreeNode: this is a record of the decoded node table, while a TreeNode is a
  // handle on its tree.
  py::class_<files::Node>(m, "Node", "A node of the export's node table.")
      .def_readonly("number", &files::Node::number)
      .def_readonly("has_record", &files::Node::has_record)
      .def_property_readonly(
          "identifier", [](const files::Node& n) { return py::bytes(n.identifier); },
          "the identifier record's bytes")
      .def_readonly("time_stamp", &files::Node::time_stamp)
      .def_property_readonly("storage_name",
                             [](const files::Node& n) { return Text(n.storage_name); })
      .def_property_readonly(
          "name", [](const files::Node& n) { return Text(n.name); },
          "the instance the node stands for, when known; else ''")
      .def("__repr__", [](const files::Node& n) {
        return "<zotprs.Node " + std::to_string(n.number) + " " + n.name + ">";
      });

  // The placement is made anew at each read. For many entries Export.placements gives them all as
  // one block.
  py::class_<files::Entry>(m, "Entry", "An entry: one representation, placed.")
      .def_property_readonly("tag", [](const files::Entry& e) { return Text(e.tag); })
      .def_property_readonly(
          "document", [](const files::Entry& e) { return Text(e.document); },
          "the document identifier")
      .def_readonly("path", &files::Entry::path, "node numbers, owner first, root last")
      .def_property_readonly("placement", &Placement,
                             "3x4: the linear part, then the translation as the last column")
      .def("__repr__",
           [](const files::Entry& e) { return "<zotprs.Entry " + e.tag + " " + e.document + ">"; });

  py::class_<files::ChildBlock>(m, "ChildBlock",
                                "A child node of the active node and its related instances.")
      .def_readonly("child_number", &files::ChildBlock::child_number)
      .def_readonly("instance_numbers", &files::ChildBlock::instance_numbers);

  py::class_<files::ActiveObject>(m, "ActiveObject", "The current editor's active object.")
      .def_readonly("number", &files::ActiveObject::number)
      .def_readonly("children", &files::ActiveObject::children);

  // nodes, entries and active are returned by reference: a read of nodes or entries makes a new
  // Python list, but its items refer into this Export and keep it alive.
  py::class_<PyExport>(m, "Export", "An export sequence, decoded.")
      .def_property_readonly(
          "tree",
          [](const PyExport& e) {
            // The Export is const here, yet the tree can be stored, because data is a pointer and
            // what it points to is not const. Copies of the Export share it and so share the tree.
            return python::TreeOf(*e.data, e.sequence, e.assembly, &RaiseError);
          },
          "the node tree with placements, parts and meshes (Tree), made on first use")
      .def_property_readonly(
          "placements",
          [](py::object self) {
            // The lambda takes the Python object and not a PyExport& because the array needs an
            // object as its base. That object holds data, where the block of placements lies.
            PyExport& e = self.cast<PyExport&>();
            return python::PlacementsOf(*e.data, e.decoded.entries, self);
          },
          "every entry's placement as one read-only N x 3 x 4 float64 array, rows x, y, z "
          "(numpy)")
      .def_property_readonly(
          "geometry",
          [](const PyExport& e) { return !(e.assembly && e.assembly->geometryUnread()); },
          "False when the source's meshes were left unread (export(..., geometry=False) of "
          "a STEP or glTF file)")
      .def_property_readonly(
          "nodes",
          [](const PyExport& e) -> const std::vector<files::Node>& { return e.decoded.nodes; },
          py::return_value_policy::reference_internal)
      .def_property_readonly(
          "entries",
          [](const PyExport& e) -> const std::vector<files::Entry>& { return e.decoded.entries; },
          py::return_value_policy::reference_internal)
      .def_property_readonly(
          "active",
          [](const PyExport& e) -> const std::optional<files::ActiveObject>& {
            // An empty optional reaches Python as None.
            return e.decoded.active;
          },
          py::return_value_policy::reference_internal)
      .def_readonly("warnings", &PyExport::warnings,
                    "what the loader skipped at the caller's request, one line each")
      .def_property_readonly(
          "bytes", [](const PyExport& e) { return py::bytes(std::string(e.sequence.bytes())); },
          "the raw export sequence")
      .def("__bytes__",
           [](const PyExport& e) { return py::bytes(std::string(e.sequence.bytes())); })
      .def("__len__", [](const PyExport& e) { return e.sequence.size(); })
      .def("__repr__", [](const PyExport& e) {
        return "<zotprs.Export of " + std::to_string(e.sequence.size()) + " bytes, " +
               std::to_string(e.decoded.nodes.size()) + " nodes, " +
               std::to_string(e.decoded.entries.size()) + " entries>";
      });

  py::class_<files::Finding>(m, "Finding", "What validate finds at one offset.")
      .def_readonly("offset", &files::Finding::offset)
      .def_readonly("message", &files::Finding::message)
      .def("__repr__", [](const files::Finding& f) {
        return "<zotprs.Finding at byte " + std::to_string(f.offset) + ": " + f.message + ">";
      });

  // The object's truth is its valid(), so a script can write "if zotprs.validate(data):" and still
  // read the findings from the same object.
  py::class_<files::Validation>(m, "Validation", "What zotprs validate finds.")
      .def_property_readonly("valid", &files::Validation::valid)
      .def_readonly("findings", &files::Validation::findings)
      .def_readonly("unreported", &files::Validation::unreported)
      .def_readonly("report", &files::Validation::report)
      .def("__bool__", &files::Validation::valid);

  // The py::arg names are matched to RunExport's parameters by position, so both lists must keep
  // the same order, and the signature in the docstring has to be changed by hand with them. What
  // follows kw_only is accepted by name only.
  m.def("export", &RunExport, py::arg("path") = py::none(), py::kw_only(),
        py::arg("active") = py::none(), py::arg("input_format") = py::none(),
        py::arg("geometry") = false, py::arg("times") = 1,
        py::arg("allow_references_outside") = false, py::arg("missing_references") = "error",
        py::arg("max_step_instances") = py::none(), py::arg("max_active_numbers") = py::none(),
        py::arg("timeout") = py::none(), py::arg("step_host") = "xcaf",
        "export(path=None, *, active=None, input_format=None, geometry=False, times=1, "
        "allow_references_outside=False, missing_references='error', max_step_instances=None, "
        "max_active_numbers=None, timeout=None, step_host='xcaf')\n--\n\n"
        "Loads the assembly, STEP or glTF file at path (str or os.PathLike; bytes: an assembly "
        "file's content, as the tool reads standard input; None: the sample), builds its host "
        "and exports it. active: instance names from the root separated by '/'; "
        "input_format: 'json', 'step' or 'gltf' (None: recognised from the content); geometry: "
        "also read the meshes, for write_gltf and write_svg. For a STEP file that refers to "
        "others: allow_references_outside follows references that leave its folder tree; "
        "missing_references='warn' skips one that cannot be followed, listing it in the "
        "result's warnings, instead of raising; max_step_instances bounds what shared "
        "sub-assemblies expand to (None: what fits in about 2 GB); timeout gives up a STEP load "
        "that lasts longer, in seconds (None: 600, 0: never), and a KeyboardInterrupt stops "
        "one. step_host='described' exports a STEP file through the in-memory host built from "
        "its description instead of the XCAF host over the document read (the same bytes), as "
        "zotprs export --step-host does. max_active_numbers bounds "
        "the active object sequence's related-instance numbers (None: 2^27); past it, or "
        "when a composed placement overflows, the export raises.");
  m.def("decode", &DecodeBytes, py::arg("data"),
        "decode(data)\n--\n\nDecodes an export sequence (bytes).");
  m.def(
      "validate",
      [](const py::bytes& data) {
        const std::string bytes = data;
        // Findings are returned in the Validation and not raised; only an error of Validate itself
        // goes through Take.
        return Take(files::Validate(bytes));
      },
      py::arg("data"),
      "validate(data)\n--\n\n"
      "Checks an export sequence (bytes) against what every export guarantees; raises "
      "MalformedError when it does not decode.");
  m.def(
      "write_gltf",
      [](const python::FilePath& path, const PyExport& exported, std::optional<bool> binary,
         const std::string& compress) {
        files::SceneOptions options;
        // An explicit value wins over the name: binary=False with a path ending in .glb writes the
        // JSON form.
        const bool glb = binary ? *binary : EndsWith(path.value, ".glb");
        options.format = glb ? files::SceneFormat::kGlb : files::SceneFormat::kGltf;
        if (compress == "meshopt") {
          options.compression = files::Compression::kMeshopt;
        } else if (compress == "draco") {
          options.compression = files::Compression::kDraco;
        } else if (compress != "none") {
          // Raised before WriteFile is called, so a wrong word leaves the target as it was.
          throw py::value_error("compress must be \"none\", \"meshopt\" or \"draco\", not \"" +
                                compress + "\"");
        }
        WriteFile(path, exported, options);
      },
      py::arg("path"), py::arg("export"), py::kw_only(), py::arg("binary") = py::none(),
      py::arg("compress") = "none",
      "write_gltf(path, export, *, binary=None, compress='none')\n--\n\n"
      "Writes the export as a glTF 2.0 scene; binary (None: when path ends in .glb) writes the "
      "binary container; compress 'meshopt' or 'draco' stores the meshes compressed, as zotprs "
      "export --compress does. Meshes come from an export made with geometry=True; an export of a "
      "STEP or glTF file made without raises UnwritableError.");
  m.def(
      "write_svg",
      [](const python::FilePath& path, const PyExport& exported, const std::string& view) {
        files::SceneOptions options;
        options.format = files::SceneFormat::kSvg;
        options.view = ViewArgument(view);
        WriteFile(path, exported, options);
      },
      py::arg("path"), py::arg("export"), py::kw_only(), py::arg("view") = "iso",
      "write_svg(path, export, *, view='iso')\n--\n\n"
      "Writes the export as an SVG picture looking from view: 'x', 'y', 'z' or 'iso'.");
  m.def(
      "draw",
      [](const PyExport& exported, const std::string& format, const std::string& view) {
        // Draws into memory what the write functions put in a file. There is no path, and no
        // signal handler is set, since the scene comes back as a string.
        files::SceneOptions options;
        if (format == "gltf") {
          options.format = files::SceneFormat::kGltf;
        } else if (format == "glb") {
          options.format = files::SceneFormat::kGlb;
        } else if (format == "svg") {
          options.format = files::SceneFormat::kSvg;
        } else {
          throw py::value_error("format must be \"gltf\", \"glb\" or \"svg\", not \"" + format +
                                "\"");
        }
        // Checked whatever the format is, so a wrong view raises for glb as well as for svg.
        options.view = ViewArgument(view);
        // The same refusal as in WriteFile, with no path to report.
        if (exported.assembly && exported.assembly->geometryUnread()) {
          Raise(files::Error{files::ErrorKind::kUnwritable, kWithoutGeometry});
        }
        std::optional<files::Error> failure;
        std::string scene;
        {
          py::gil_scoped_release released;
          std::lock_guard<std::mutex> lock(LibraryMutex());
          auto drawn =
              files::WriteScene(exported.sequence.bytes(), exported.assembly.get(), options);
          if (drawn) {
            // Moved out of the block because py::bytes makes a Python object, which has to wait
            // until the GIL is held again.
            scene = std::move(drawn.value());
          } else {
            failure = drawn.error();
          }
        }
        if (failure) Raise(*failure);
        return py::bytes(scene);
      },
      py::arg("export"), py::arg("format") = "glb", py::kw_only(), py::arg("view") = "iso",
      "draw(export, format='glb', *, view='iso')\n--\n\n"
      "The export drawn as zotprs export --format gltf|glb|svg writes it to standard output, "
      "as bytes.");
  // The first argument is called source, where export() says path, and there is no geometry, times
  // or timeout. The names are matched to RunInfo's parameters by position here too.
  m.def("info", &RunInfo, py::arg("source") = py::none(), py::kw_only(),
        py::arg("active") = py::none(), py::arg("input_format") = py::none(),
        py::arg("allow_references_outside") = false, py::arg("missing_references") = "error",
        py::arg("max_step_instances") = py::none(), py::arg("max_active_numbers") = py::none(),
        py::arg("step_host") = "xcaf",
        "info(source=None, *, active=None, input_format=None, allow_references_outside=False, "
        "missing_references='error', max_step_instances=None, max_active_numbers=None, "
        "step_host='xcaf')\n--\n\n"
        "What zotprs info --format json prints, as a dict: the counts, the depth, the active "
        "node, the length unit, the bounds of the placed meshes, and every part with its "
        "legend, its plain name and its placements. source: an assembly, STEP or glTF file or "
        "an export sequence (str or os.PathLike), bytes of an export sequence or of an "
        "assembly file, or None (the sample). The options are export()'s.");
}
