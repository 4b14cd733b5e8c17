// Reading the file an importer loads, whole, and the parts of its path that the
// importers name things by.
#pragma once

#include <cstddef>
#include <string>

#include <ZOTPrsExport/Expected.h>

namespace zot::tool {

struct SourceFileError {
  std::string message;  // "cannot open: ..." or "cannot read: ...", with the system's reason
};

// The file's bytes.
Expected<std::string, SourceFileError> ReadSourceFile(const std::string& path);

// The bytes of the regular file open as `fd` (kept open and owned by the caller), from
// its start to its end, its offset left where it is; `size` (its size when opened)
// sizes the buffer.
Expected<std::string, SourceFileError> ReadSourceFile(int fd, std::size_t size);

// "dir/as1.stp" -> "as1.stp".
std::string FileNameOf(const std::string& path);
// "dir/as1.stp" -> "dir/"; "as1.stp" -> "".
std::string FolderOf(const std::string& path);

}  // namespace zot::tool
