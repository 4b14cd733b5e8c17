// An input file opened once: every later step (telling its format, parsing it)
// reads this descriptor, so that what was looked at is what is loaded, and a pipe
// sees one reader come and go.
#pragma once

#include <cstddef>
#include <string>

#include <ZOTPrsExport/Expected.h>
#include "FileDescriptor.h"

namespace zot::tool {

// The first bytes an input's format is told from: enough for the STEP header or the
// first key of a JSON object.
constexpr std::size_t kInputHeadSize = 512;

struct InputSource {
  FileDescriptor fd;
  std::string path;      // as given
  bool regular = false;  // a regular file; else a pipe or a device, read once
  std::size_t size = 0;  // of a regular file, when it was opened
  // Its first bytes (up to kInputHeadSize), already read: a regular file's without
  // moving its offset, a stream's consumed (the rest of the stream follows them).
  std::string head;
  int headError = 0;  // a stream's: the errno of the read of `head` that failed; else 0
};

// Opens `path` for reading once: open + fstat; a directory fails as EISDIR. Returns
// the errno of the failure.
Expected<InputSource, int> OpenInputFile(const std::string& path);

// OpenInputFile, its failure told as "PATH: strerror", the path escaped with
// QuoteText (TextEscape.h), or "<stdin>" for "-" as the tool names standard input.
Expected<InputSource, std::string> OpenInput(const std::string& path);

}  // namespace zot::tool
