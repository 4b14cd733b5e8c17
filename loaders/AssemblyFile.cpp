/*
 * Turns assembly file text, from memory, a path or an open descriptor, into a description or an
 * AssemblyError. LoadAssemblyFile opens the path and picks the route: a regular file goes to
 * ReadAssemblyFile, which parses while reading, and anything else is collected into one string for
 * ParseAssembly. System call failures become error values carrying the strerror text.
 */
#include "AssemblyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "AssemblyReader.h"
#include "ChunkedFileInput.h"
#include "FileDescriptor.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

AssemblyError Failure(const std::string& source, const char* what, int error) {
  return AssemblyError{source, "", 0, 0, std::string(what) + ": " + std::strerror(error)};
}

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
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return Failure(path, "cannot open", errno);
  struct stat info {};
  // A failed fstat is no error here: the input is then read whole, like a pipe.
  if (::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode)) {
    return ReadAssemblyFile(file.get(), static_cast<std::size_t>(info.st_size), path);
  }
  // A pipe or a device: read whole, as it cannot be read twice.
  std::string text;
  if (const int error = ReadRest(file.get(), text); error != 0) {
    return Failure(path, "cannot read", error);
  }
  return ParseAssembly(text, path);
}

AssemblyResult ReadAssemblyFile(int fd, std::size_t size, const std::string& source) {
  // Parsed as it is read; the text is read again only to place a syntax error.
  ChunkedFileInput input(fd, size);
  AssemblyResult result = ReadAssemblyChunks(input, source);
  // A read error replaces the parser's result, which may rest on text that was cut short.
  if (input.error() != 0) return Failure(source, "cannot read", input.error());
  return result;
}

}  // namespace zot::tool
