// Reading a command's input: a file, or standard input for "-". Every failure to
// open or read reads "PATH: what went wrong", with the path escaped, so that each
// command reports a missing file, a directory or an unreadable file alike.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <ZOTPrsExport/Expected.h>

#include "AssemblyLoader.h"
#include "FileDescriptor.h"

namespace zot::tool {

// Why an input could not be read: "PATH: what went wrong".
struct InputError {
  std::string message;
};

// The name of the input `path` in messages: the path escaped, or "<stdin>" for "-".
std::string InputName(const std::string& path);

// Looks at the first bytes of a stream (up to kStreamHeadSize of them, fewer when it
// ends first): "" when they may begin the input, else what they show it is not.
using HeadCheck = std::string (*)(std::string_view head);

// The bytes a HeadCheck is given.
constexpr std::size_t kStreamHeadSize = 512;

// An input file opened for reading, with what fstat said of it.
struct OpenedInput {
  FileDescriptor fd;
  struct stat info;
};

// The one place an input file is opened: once, for reading, and examined with
// fstat; a directory is refused (EISDIR). The error reads "PATH: what went wrong".
Expected<OpenedInput, InputError> OpenInputFile(const std::string& path);

// The rest of an opened input, read as ReadInput reads a file.
Expected<std::string, InputError> ReadOpenedInput(const std::string& path, OpenedInput& opened,
                                                  HeadCheck check = nullptr);

// What the input at `path` (or `in` for "-") holds, for a command that takes an
// assembly file or an export sequence: a stream (standard input, a pipe, a device)
// is read whole, its format told from its bytes; a regular file is opened once and
// its format told from its first bytes, else from its extension. `format` absent:
// an export sequence.
struct Probe {
  bool stream = false;
  std::string bytes;  // a stream's
  std::optional<InputFormat> format;
};
Expected<Probe, InputError> ProbeInput(const std::string& path, std::istream& in);

// The whole of `path`, or of `in` for "-". A stream (standard input, a pipe, a device)
// is read up to kMaxStreamBytes (ChunkedFileInput.h), and refused as soon as its first
// bytes fail `check`, when given; a regular file is read whole.
Expected<std::string, InputError> ReadInput(const std::string& path, std::istream& in,
                                            HeadCheck check = nullptr);

// The HeadCheck of an export sequence: it begins with a node count of at least 1, as
// every export numbers its root.
std::string CheckSequenceHead(std::string_view head);

// The HeadCheck of an assembly file: a JSON object, after blanks and a UTF-8 BOM.
std::string CheckAssemblyHead(std::string_view head);

// Checks that `path` can be opened for reading and is not a directory, for input
// that a loader opens itself. A FIFO is not opened here (its writer would see two
// readers come and go); its loader reports what fails.
Expected<std::monostate, InputError> CheckInput(const std::string& path);

// True when `a` and `b` name one file (the same device and inode, links followed);
// false when either cannot be examined.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace zot::tool
