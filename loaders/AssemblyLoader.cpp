#include "AssemblyLoader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <utility>

#include "ChunkedFileInput.h"
#include "GltfAssembly.h"
#include "StepAssembly.h"

namespace zot::tool {
namespace {

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps its length, so a text shorter than the prefix compares unequal instead of being
  // read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view SkipSpace(std::string_view text) {
  // The cast matters because std::isspace is undefined for negative values, which bytes above 0x7F
  // become where char is signed.
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
    text.remove_prefix(1);
  }
  return text;
}

// The first key of the JSON object `text` starts with; absent when `text` does not
// start with one (or the key is cut off).
std::optional<std::string_view> FirstJsonKey(std::string_view text) {
  text = SkipSpace(text);
  if (text.empty() || text.front() != '{') return std::nullopt;
  text = SkipSpace(text.substr(1));
  if (text.empty() || text.front() != '"') return std::nullopt;
  text.remove_prefix(1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\') {
      // Steps over the escaped character, so that an escaped quote does not end the key. The key
      // is returned as written, with its escapes undecoded.
      ++i;
    } else if (text[i] == '"') {
      return text.substr(0, i);
    }
  }
  return std::nullopt;
}

std::string LowerExtension(const std::string& path) {
  const std::size_t dot = path.find_last_of('.');
  const std::size_t slash = path.find_last_of('/');
  // A dot before the last slash belongs to a folder: "v1.2/part" has no extension, while
  // "v1.2/part.STP" gives "stp".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = path.substr(dot + 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::optional<InputFormat> InputFormatFromName(std::string_view name) {
  if (name == "json") return InputFormat::Json;
  if (name == "step") return InputFormat::Step;
  if (name == "gltf") return InputFormat::Gltf;
  return std::nullopt;
}

std::optional<InputFormat> InputFormatFromContent(std::string_view head) {
  constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
  // The binary magic is looked for at the very first byte, before any byte order mark or white
  // space is skipped.
  if (StartsWith(head, "glTF")) return InputFormat::Gltf;
  std::string_view text = head;
  if (StartsWith(text, kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (StartsWith(SkipSpace(text), "ISO-10303-21;")) return InputFormat::Step;
  if (auto key = FirstJsonKey(text)) {
    // The first key alone decides: {"root": ...} is an assembly file and {"asset": ...} is glTF.
    // An empty object, or a key cut off by the end of the head, shows no format.
    const bool ours = *key == "root" || *key == "description" || *key == "active";
    return ours ? InputFormat::Json : InputFormat::Gltf;
  }
  return std::nullopt;
}

std::optional<InputFormat> DetectInputFormat(std::string_view head, const std::string& path) {
  // Content wins over the name, so STEP text in a file called "part.gltf" is still read as STEP.
  if (auto format = InputFormatFromContent(head)) return *format;
  const std::string ext = LowerExtension(path);
  if (ext == "stp" || ext == "step") return InputFormat::Step;
  if (ext == "gltf" || ext == "glb") return InputFormat::Gltf;
  std::string_view text = head;
  if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::string_view start = SkipSpace(text);
  // Reached when neither content nor extension decided. For example, "{}" in "part.glb" has
  // already been taken as glTF, while "{}" in "part.txt" becomes an assembly file here.
  if (start.empty() || start.front() == '{' || start.front() == '[') return InputFormat::Json;
  return std::nullopt;
}

std::string UnrecognisedFormat() {
  return "not a format zotprs reads: neither a STEP file (beginning \"ISO-10303-21;\"), a glTF "
         "2.0 file (JSON, or binary beginning \"glTF\") nor an assembly file (a JSON object); "
         "--input-format json|step|gltf names the format";
}

namespace {

// A pipe or a device (a process substitution, /dev/stdin) can be read only once, so
// its format is told from its first bytes, and only an assembly file is taken from
// it: the STEP and glTF readers need a file they can read again.
LoadResult LoadFromStream(InputSource& input, std::optional<InputFormat> format) {
  const std::string& path = input.path;
  auto failure = [&](const std::string& what) { return AssemblyError{path, "", 0, 0, what}; };
  constexpr char kFileOnly[] =
      "a STEP or glTF file is read from a regular file only, not from a pipe or a device";
  if (format && *format != InputFormat::Json) return failure(kFileOnly);
  if (input.headError != 0)
    return failure(std::string("cannot read: ") + std::strerror(input.headError));
  // The head's bytes are already gone from the stream, so the text starts with them and ReadRest
  // supplies what follows.
  std::string text = input.head;
  const std::optional<InputFormat> detected = format ? format : DetectInputFormat(text, path);
  if (!detected) return failure(UnrecognisedFormat());
  if (*detected != InputFormat::Json) return failure(kFileOnly);
  std::string_view start = SkipSpace(text);
  // White space is skipped on both sides of the byte order mark, so a mark after leading blanks is
  // accepted by this check.
  if (StartsWith(start, "\xEF\xBB\xBF")) start = SkipSpace(start.substr(3));
  // This also applies when the caller named the format. A head that is empty or all white space
  // passes, as the object may still begin in the unread bytes.
  if (!start.empty() && start.front() != '{') {
    return failure("not an assembly file: it does not begin with a JSON object");
  }
  const int error = ReadRest(input.fd.get(), text);
  if (error == EFBIG) return failure(StreamTooLong());
  if (error != 0) return failure(std::string("cannot read: ") + std::strerror(error));
  AssemblyResult parsed = ParseAssembly(text, path);
  if (!parsed) return parsed.error();
  return LoadedAssembly{std::move(parsed.value()), {}};
}

}  // namespace

LoadResult LoadAssembly(InputSource& input, std::optional<InputFormat> format,
                        const LoadOptions& options) {
  if (!input.regular) return LoadFromStream(input, format);
  const std::string& path = input.path;
  if (!format) {
    format = DetectInputFormat(input.head, path);
    if (!format) return AssemblyError{path, "", 0, 0, UnrecognisedFormat()};
  }
  switch (*format) {
    case InputFormat::Step: {
      Expected<LoadedAssembly, std::string> loaded =
          LoadStepAssembly(path, options, input.fd.get());
      // The STEP reader's error is a bare string, so the path is added here; the glTF reader's
      // result is returned as it is.
      if (!loaded) return AssemblyError{path, "", 0, 0, loaded.error()};
      return std::move(loaded.value());
    }
    case InputFormat::Gltf:
      return LoadGltfAssembly(input, options);
    // Leaves the switch for the assembly file reader below, the only case that does not return
    // inside it.
    case InputFormat::Json:
      break;
  }
  AssemblyResult parsed = ReadAssemblyFile(input.fd.get(), input.size, path);
  if (!parsed) return parsed.error();
  return LoadedAssembly{std::move(parsed.value()), {}};
}

LoadResult LoadAssembly(const std::string& path, std::optional<InputFormat> format,
                        const LoadOptions& options) {
  Expected<InputSource, int> input = OpenInputFile(path);
  if (!input) {
    // A directory opens, but reading it fails.
    const char* what = input.error() == EISDIR ? "cannot read: " : "cannot open: ";
    return AssemblyError{path, "", 0, 0, what + std::string(std::strerror(input.error()))};
  }
  return LoadAssembly(input.value(), format, options);
}

}  // namespace zot::tool
