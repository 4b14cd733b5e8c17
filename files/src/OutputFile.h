// Where a command writes its output when --output names a path, under rules that
// never leave a regular file half written and never replace what is not a regular
// file:
//   - a regular file, or a path where nothing is yet: written to a temporary file
//     beside it, which is renamed over it only once complete, with the old file's
//     mode (a new file gets 0666 less the umask); on any failure, and when the
//     process is interrupted (PendingOutput.h), the temporary is removed and the
//     file is left as it was. A file the user may not write is refused, as a
//     shell's redirection refuses it. The replacement is a new file: other hard
//     links keep the old content, and it belongs to the user who writes it;
//   - a symbolic link to a regular file: its target is replaced that way, and the
//     link stays a link; a link to nothing is refused;
//   - a path that names an open descriptor (/dev/stdout, /dev/fd/N,
//     /proc/self/fd/N): written to that descriptor as it is;
//   - anything else (a character device such as /dev/null, a FIFO, a socket):
//     opened and written directly, never replaced;
//   - a directory: refused.
#pragma once

#include <sys/types.h>

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <variant>
#include <vector>

#include <ZOTPrsExport/Expected.h>
#include "FileDescriptor.h"

namespace zot::tool {

// A stream buffer that writes to a file descriptor in blocks, retrying short and
// interrupted writes. A failed write makes the stream bad and keeps its errno.
class DescriptorBuffer : public std::streambuf {
 public:
  // `fd` is not owned. `rewindable`: a regular file of the caller's own, opened
  // without O_APPEND, where the stream may seek (other descriptors never do).
  explicit DescriptorBuffer(int fd, bool rewindable = false);
  // The errno of the first failed write; 0 when none failed.
  int error() const { return error_; }
  bool rewindable() const { return rewindable_; }

 protected:
  int_type overflow(int_type c) override;
  int sync() override;
  pos_type seekoff(off_type off, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type pos, std::ios_base::openmode which) override;

 private:
  bool WriteOut();

  int fd_;
  bool rewindable_;
  std::vector<char> buffer_;
  int error_ = 0;
};

class OutputFile {
 public:
  // Opens the output at `path` under the rules above. The error reads
  // "PATH: what went wrong", with the path escaped.
  static Expected<std::unique_ptr<OutputFile>, std::string> Open(const std::string& path);

  // Unless committed: closes the output and removes the temporary.
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // The output's stream. A failed write throws std::ios_base::failure, so that a
  // writer stops at once; Commit (or Failure) then names the failure.
  std::ostream& stream() { return stream_; }

  // Completes the output: writes what is buffered, syncs and closes it, and renames
  // the temporary over the file. The error reads "PATH: what went wrong".
  Expected<std::monostate, std::string> Commit();

  // The failure of the stream's last write, "PATH: cannot write: ...".
  std::string Failure() const;

 private:
  // `temporary` empty: `fd` is the output itself.
  OutputFile(FileDescriptor fd, std::string shown, std::string target, std::string temporary,
             mode_t mode);

  FileDescriptor fd_;
  std::string shown_;      // the path as given, escaped, for messages
  std::string target_;     // the file the temporary replaces
  std::string temporary_;  // empty when written directly
  mode_t mode_;            // the replaced file's permissions
  DescriptorBuffer buffer_;
  std::ostream stream_;
  bool committed_ = false;
};

}  // namespace zot::tool
