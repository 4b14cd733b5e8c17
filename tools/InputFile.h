// Reading a command's input: a file, or standard input for "-". Every failure to
// open or read reads "PATH: what went wrong", with the path escaped, so that each
// command reports a missing file, a directory or an unreadable file alike.
#pragma once

#include <istream>
#include <string>
#include <variant>

#include "Expected.h"

namespace zot::tool {

// Why an input could not be read: "PATH: what went wrong".
struct InputError {
  std::string message;
};

// The name of the input `path` in messages: the path escaped, or "<stdin>" for "-".
std::string InputName(const std::string& path);

// The whole of `path`, or of `in` for "-".
Expected<std::string, InputError> ReadInput(const std::string& path, std::istream& in);

// Checks that `path` can be opened for reading and is not a directory, for input
// that a loader opens itself.
Expected<std::monostate, InputError> CheckInput(const std::string& path);

// True when `a` and `b` name one file (the same device and inode, links followed);
// false when either cannot be examined.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace zot::tool
