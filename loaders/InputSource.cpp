#include "InputSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ChunkedFileInput.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

// The first bytes of the regular file `fd` from offset 0, its offset left where it
// is; a failed read leaves them short, for the loader's own read to report.
std::string ReadHead(int fd) {
  std::string head(kInputHeadSize, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = ::pread(fd, head.data() + got, head.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return head;
}

}  // namespace

Expected<InputSource, int> OpenInputFile(const std::string& path) {
  InputSource input;
  input.path = path;
  input.fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!input.fd.valid()) return errno;
  struct stat info {};
  if (::fstat(input.fd.get(), &info) != 0) return errno;
  // open() allows a directory; nothing can be loaded from one.
  if (S_ISDIR(info.st_mode)) return EISDIR;
  input.regular = S_ISREG(info.st_mode);
  if (input.regular) {
    input.size = static_cast<std::size_t>(info.st_size);
    input.head = ReadHead(input.fd.get());
  } else {
    input.headError = ReadUpTo(input.fd.get(), input.head, kInputHeadSize);
  }
  return input;
}

Expected<InputSource, std::string> OpenInput(const std::string& path) {
  Expected<InputSource, int> input = OpenInputFile(path);
  if (!input) {
    return (path == "-" ? std::string("<stdin>") : QuoteText(path)) + ": " +
           std::strerror(input.error());
  }
  return std::move(input.value());
}

}  // namespace zot::tool
