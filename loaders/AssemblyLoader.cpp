/*
 * Picks the reader for a path and brings its outcome into one LoadResult. LoadAssembly sends a
 * path that exists but is neither a regular file nor a folder to LoadFromStream, which reads it
 * once and parses those bytes. Otherwise it takes the caller's format, or tells one from the first
 * 512 bytes, and passes the path on to the STEP, glTF or assembly-file reader, so the file is
 * opened afresh there. Content is judged before the extension, and the assembly file is the last
 * resort.
 */
#include "AssemblyLoader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <utility>

#include "ChunkedFileInput.h"
#include "GltfAssembly.h"
#include "StepAssembly.h"

namespace zot::tool {
namespace {

// Enough for the STEP header or the first key of a JSON object.
constexpr std::size_t kHeadSize = 512;

bool StartsWith(std::string_view text, std::string_view prefix) {
  // substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
  // of being read past its end.
  return text.substr(0, prefix.size()) == prefix;
}

std::string_view SkipSpace(std::string_view text) {
  // isspace is undefined for negative values, which a plain char holding a byte from 0x80 up may
  // have; hence the cast.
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
      // is returned raw, its escapes not decoded.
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
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension, while
  // "/a/x.STP" gives "stp".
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
  if (StartsWith(head, "glTF")) return InputFormat::Gltf;
  std::string_view text = head;
  if (StartsWith(text, kUtf8Bom)) text.remove_prefix(kUtf8Bom.size());
  if (StartsWith(SkipSpace(text), "ISO-10303-21;")) return InputFormat::Step;
  if (auto key = FirstJsonKey(text)) {
    // A text starting {"asset" is taken for glTF and one starting {"root" for an assembly file;
    // "{}" has no key, so it shows no format and the path decides.
    const bool ours = *key == "root" || *key == "description" || *key == "active";
    return ours ? InputFormat::Json : InputFormat::Gltf;
  }
  return std::nullopt;
}

InputFormat DetectInputFormat(std::string_view head, const std::string& path) {
  if (auto format = InputFormatFromContent(head)) return *format;
  const std::string ext = LowerExtension(path);
  if (ext == "stp" || ext == "step") return InputFormat::Step;
  if (ext == "gltf" || ext == "glb") return InputFormat::Gltf;
  return InputFormat::Json;
}

namespace {

// A pipe or a device (a process substitution, /dev/stdin) can be read only once, so
// its format is told from the bytes read whole here, and only an assembly file is
// taken from it: the STEP and glTF readers open the path themselves.
LoadResult LoadFromStream(const std::string& path, std::optional<InputFormat> format) {
  auto failure = [&](const std::string& what) { return AssemblyError{path, "", 0, 0, what}; };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return failure(std::string("cannot open: ") + std::strerror(errno));
  std::string text;
  const int error = ReadRest(fd, text);
  ::close(fd);
  if (error != 0) return failure(std::string("cannot read: ") + std::strerror(error));
  // A format given by the caller wins over the detected one; the whole text serves as the head,
  // since it cannot be read a second time.
  if (format.value_or(DetectInputFormat(text, path)) != InputFormat::Json) {
    return failure(
        "a STEP or glTF file is read from a regular file only, not from a pipe or a device");
  }
  AssemblyResult parsed = ParseAssembly(text, path);
  if (!parsed) return parsed.error();
  return LoadedAssembly{std::move(parsed.value()), {}};
}

}  // namespace

LoadResult LoadAssembly(const std::string& path, std::optional<InputFormat> format,
                        const LoadOptions& options) {
  struct stat info {};
  // When stat fails, the path goes on to the ordinary opening below, which reports the error.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    return LoadFromStream(path, format);
  }
  if (!format) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      return AssemblyError{path, "", 0, 0, std::string("cannot open: ") + std::strerror(errno)};
    }
    std::string head(kHeadSize, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    // Cut to what was read, so that a file shorter than kHeadSize leaves no trailing NULs in the
    // head.
    head.resize(static_cast<std::size_t>(in.gcount()));
    format = DetectInputFormat(head, path);
  }
  switch (*format) {
    case InputFormat::Step: {
      Expected<LoadedAssembly, std::string> loaded = LoadStepAssembly(path, options);
      // The STEP reader's error is plain text, so it gets the path as its source and neither
      // pointer nor line.
      if (!loaded) return AssemblyError{path, "", 0, 0, loaded.error()};
      return std::move(loaded.value());
    }
    case InputFormat::Gltf:
      return LoadGltfAssembly(path, options);
    case InputFormat::Json:
      break;
  }
  AssemblyResult parsed = LoadAssemblyFile(path);
  if (!parsed) return parsed.error();
  // An assembly file carries no geometry, so that part of the result stays empty.
  return LoadedAssembly{std::move(parsed.value()), {}};
}

}  // namespace zot::tool
