/*
 * Reads a file into memory in binary mode, so bytes arrive unchanged, and splits paths at the last
 * '/' by text alone.
 */
#include "SourceFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace zot::tool {

Expected<std::string, SourceFileError> ReadSourceFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return SourceFileError{std::string("cannot open: ") + std::strerror(errno)};
  std::ostringstream bytes;
  // An empty file sets failbit on bytes, not on in, so it gives an empty string, not an error.
  bytes << in.rdbuf();
  if (in.bad()) return SourceFileError{std::string("cannot read: ") + std::strerror(errno)};
  return bytes.str();
}

std::string FileNameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // The slash stays, so folder plus file name gives the path back.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace zot::tool
