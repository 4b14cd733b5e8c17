// Reading a command's input: a file, or standard input for "-". Every failure to
// open or read reads "PATH: what went wrong", with the path escaped, so that each
// command reports a missing file, a directory or an unreadable file alike.
#pragma once

#include <cstddef>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

#include <ZOTPrsExport/Expected.h>

#include "AssemblyLoader.h"
#include "InputSource.h"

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
constexpr std::size_t kStreamHeadSize = kInputHeadSize;

// The rest of an input opened once (InputSource.h), read as ReadInput reads a file:
// a stream from its head on, up to kMaxStreamBytes and refused as soon as its head
// fails `check`, when given; a regular file whole, from its start.
Expected<std::string, InputError> ReadOpenedInput(InputSource& input, HeadCheck check = nullptr);

// What an input holds, told from its first bytes, else (a regular file) from its
// extension: .json, .stp, .step, .gltf and .glb name assembly files. Absent: an
// export sequence.
std::optional<InputFormat> ProbedFormat(std::string_view head, const std::string& path,
                                        bool regular);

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

// True when `a` and `b` name one file (the same device and inode, links followed);
// false when either cannot be examined.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace zot::tool
