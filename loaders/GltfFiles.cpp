/*
 * Decides which external files a glTF file may load and serves just those to tinygltf.
 * CheckGltfUris takes each URI that is not a data URI through a chain of text checks, then opens
 * the file within the folder, judges the open descriptor and stores it in AllowedFiles under the
 * path tinygltf will ask for. GltfFileCallbacks hands that table to tinygltf as user data, and the
 * callbacks look paths up in it by exact text. So the check has to run before the load, and the
 * table has to stay alive until the load ends.
 */
#include "GltfFiles.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "ConfinedFile.h"
#include "SourceFile.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

// Empty when realpath fails; otherwise realpath allocates the result, which the unique_ptr frees.
std::string CanonicalPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr),
                                                       &std::free);
  return resolved ? std::string(resolved.get()) : std::string();
}

bool Allowed(const std::string& path, void* allowed) {
  return static_cast<AllowedFiles*>(allowed)->files.count(path) != 0;
}

// Returned unchanged so that the path still equals its key in AllowedFiles.
std::string ExpandNothing(const std::string& path, void*) { return path; }

bool ReadAllowedFile(std::vector<unsigned char>* out, std::string* err, const std::string& path,
                     void* allowed) {
  const auto& files = static_cast<AllowedFiles*>(allowed)->files;
  const auto file = files.find(path);
  if (file == files.end()) {
    if (err != nullptr) *err += "not a checked buffer file: " + path + "\n";
    return false;
  }
  // Reads through the descriptor kept since the check, so a file put at the same path later is not
  // the one read.
  Expected<std::string, SourceFileError> bytes =
      ReadSourceFile(file->second.fd.get(), file->second.size);
  if (!bytes) {
    if (err != nullptr) *err += path + ": " + bytes.error().message + "\n";
    return false;
  }
  out->assign(bytes.value().begin(), bytes.value().end());
  return true;
}

bool RefuseFile(std::vector<unsigned char>*, std::string* err, const std::string& path, void*) {
  if (err != nullptr) *err += "external file not read: " + path + "\n";
  return false;
}
bool NoFile(const std::string&, void*) { return false; }
bool NoWrite(std::string*, const std::string&, const std::vector<unsigned char>&, void*) {
  return false;
}

bool IsDataUri(const std::string& uri) { return uri.compare(0, 5, "data:") == 0; }

// The URI decoded as tinygltf decodes it ("%2e" a byte, "+" a space); absent when a
// "%" is not followed by two hexadecimal digits or a byte decodes to zero.
std::optional<std::string> DecodeUri(const std::string& uri) {
  const auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string decoded;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    char c = uri[i];
    if (c == '+') {
      c = ' ';
    } else if (c == '%') {
      // Both digits must exist: in "a%2" the '%' is at 1 and 1 + 2 reaches the size 3, which is
      // refused, while "a%20" has size 4 and gives "a" and a space.
      if (i + 2 >= uri.size() || hex(uri[i + 1]) < 0 || hex(uri[i + 2]) < 0) {
        return std::nullopt;
      }
      c = static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2]));
      i += 2;
    }
    // Catches "%00" too; the name later goes to C calls, where a zero byte would cut it short.
    if (c == '\0') return std::nullopt;
    decoded += c;
  }
  return decoded;
}

// "http:", "file:": a scheme before the first '/'.
bool HasScheme(const std::string& uri) {
  const std::size_t colon = uri.find(':');
  if (colon == std::string::npos || colon == 0) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    const auto c = static_cast<unsigned char>(uri[i]);
    // A '/' is not in this set, so "a/b:c" is a path, while "C:x" counts as having the scheme "C".
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return std::isalpha(static_cast<unsigned char>(uri[0])) != 0;
}

// True when the relative path `path` stays below its folder, step by step.
bool StaysBelow(const std::string& path) {
  // Depth below the folder after each step: "a/../b" goes 1, 0, 1 and passes, "a/../../b" reaches
  // -1 and fails at once. Only the text is judged; symbolic links are left to OpenConfined.
  int depth = 0;
  std::size_t at = 0;
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    const std::string_view step(path.data() + at, slash - at);
    if (step == "..") {
      if (--depth < 0) return false;
    } else if (!step.empty() && step != ".") {
      ++depth;
    }
    at = slash + 1;
  }
  return true;
}

}  // namespace

std::optional<AssemblyError> CheckGltfUris(const GltfOutline& outline, const std::string& source,
                                           const std::string& baseDir, AllowedFiles& allowed,
                                           bool readImages) {
  // An unresolvable folder gives an empty string here and is refused further down, once a URI
  // needs it, so a file with only data URIs still passes.
  const std::string folder = CanonicalPath(baseDir.empty() ? std::string(".") : baseDir);
  for (const GltfUri& item : outline.uris) {
    if (IsDataUri(item.uri)) continue;
    const std::string what = std::string(item.buffer ? "the buffer" : "the image") + " URI \"" +
                             QuoteText(item.uri) + "\" ";
    auto refuse = [&](const std::string& why) {
      return AssemblyError{source, item.pointer, 0, 0,
                           what + why +
                               "; buffers and images are read only from regular files in the "
                               "glTF file's folder or below it"};
    };
    if (HasScheme(item.uri))
      return refuse("names a location other than a file beside the glTF file");
    // The checks after this look at the decoded name, because "%2e%2e/x" shows its ".." only after
    // decoding.
    const std::optional<std::string> decoded = DecodeUri(item.uri);
    if (!decoded || decoded->empty()) return refuse("does not decode to a file name");
    if (decoded->front() == '/') return refuse("is an absolute path");
    if (!StaysBelow(*decoded)) return refuse("leads outside the glTF file's folder");
    // Opened confined to the folder, and read (a buffer) from what was opened.
    const std::string path = baseDir + *decoded;
    if (folder.empty()) return refuse("cannot be followed: its folder cannot be resolved");
    ConfinedFile file = OpenConfined(folder, *decoded);
    struct stat info {};
    if (file.outside) {
      // Told apart only for the message: nothing is read by this name.
      if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return refuse("names something other than a regular file");
      }
      return refuse("leads outside the glTF file's folder through a symbolic link");
    }
    if (file.error != 0)
      return refuse(std::string("cannot be followed: ") + std::strerror(file.error));
    // Asked of the open descriptor, not of the path, so that type and size describe the file that
    // will be read.
    if (::fstat(file.fd.get(), &info) != 0) {
      return refuse(std::string("cannot be followed: ") + std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) return refuse("names something other than a regular file");
    // Named as tinygltf joins its folder and the URI.
    const std::string joined =
        baseDir.empty() || baseDir.back() == '/' ? path : baseDir + "/" + *decoded;
    if (!item.buffer) {
      // An oversized image is no fault: it stays out of the table, and Allowed then answers that
      // it does not exist.
      if (readImages && static_cast<std::uint64_t>(info.st_size) <= kMaxImageFileBytes) {
        allowed.files.emplace(
            joined, AllowedFiles::File{std::move(file.fd), static_cast<std::size_t>(info.st_size)});
      }
      continue;
    }
    // The size must be equal, not merely sufficient; it is also the length ReadAllowedFile later
    // passes on.
    if (static_cast<std::uint64_t>(info.st_size) != item.byteLength) {
      return AssemblyError{source, item.pointer, 0, 0,
                           what + "names a file of " + std::to_string(info.st_size) +
                               " bytes, but the buffer's byteLength is " +
                               std::to_string(item.byteLength)};
    }
    // emplace keeps an entry already there, so two buffers naming one file share the first
    // descriptor.
    allowed.files.emplace(
        joined, AllowedFiles::File{std::move(file.fd), static_cast<std::size_t>(info.st_size)});
  }
  return std::nullopt;
}

tinygltf::FsCallbacks GltfFileCallbacks(AllowedFiles* allowed) {
  tinygltf::FsCallbacks files{};
  files.ExpandFilePath = &ExpandNothing;
  files.WriteWholeFile = &NoWrite;
  // Null selects callbacks that leave user data alone, since Allowed and ReadAllowedFile
  // dereference it.
  files.FileExists = allowed != nullptr ? &Allowed : &NoFile;
  files.ReadWholeFile = allowed != nullptr ? &ReadAllowedFile : &RefuseFile;
  files.user_data = allowed;
  return files;
}

}  // namespace zot::tool
