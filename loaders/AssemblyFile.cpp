#include "AssemblyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "AssemblyReader.h"
#include "ChunkedFileInput.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

// Closes the descriptor it holds.
struct FileDescriptor {
  explicit FileDescriptor(int opened) : fd(opened) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace

std::string AssemblyError::ToString() const {
  std::ostringstream out;
  out << EscapeText(source);
  if (line > 0) out << ':' << line << ':' << column;
  out << ": ";
  if (line == 0 && !pointer.empty()) out << "at " << QuoteText(pointer) << ": ";
  out << EscapeMessage(message);
  return out.str();
}

AssemblyResult ParseAssembly(std::string_view text, const std::string& source) {
  return ReadAssemblyText(text, source);
}

AssemblyResult LoadAssemblyFile(const std::string& path) {
  auto failure = [&](const char* what, int error) {
    return AssemblyError{path, "", 0, 0, std::string(what) + ": " + std::strerror(error)};
  };
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return failure("cannot open", errno);
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Parsed as it is read; the text is read again only to place a syntax error.
    ChunkedFileInput input(file.fd, static_cast<std::size_t>(info.st_size));
    AssemblyResult result = ReadAssemblyChunks(input, path);
    if (input.error() != 0) return failure("cannot read", input.error());
    return result;
  }
  // A pipe or a device: read whole, as it cannot be read twice.
  std::string text;
  if (const int error = ReadRest(file.fd, text); error != 0) return failure("cannot read", error);
  return ParseAssembly(text, path);
}

}  // namespace zot::tool