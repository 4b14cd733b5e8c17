#include "StepFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "FileDescriptor.h"

namespace zot::tool {

std::string NotRegularFile(unsigned mode) {
  if (S_ISREG(mode)) return "";
  if (S_ISDIR(mode)) return "not a regular file (a directory)";
  if (S_ISFIFO(mode)) return "not a regular file (a FIFO)";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file (a device)";
  if (S_ISSOCK(mode)) return "not a regular file (a socket)";
  return "not a regular file";
}

namespace {

// Follows the lexical state of a STEP text across chunks: strings ('...' with ''
// for a quote) and comments (/* ... */) hide parentheses.
class NestingScan {
 public:
  // "" while the nesting stays within the bound.
  std::string Feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
      const char c = bytes[i];
      char previous = c;  // what the next byte sees before it; '\0' after a "/*" or "*/"
      if (c == '\n') ++line_;
      switch (state_) {
        case State::kText:
          if (c == '\'') {
            state_ = State::kString;
          } else if (c == '*' && previous_ == '/') {
            state_ = State::kComment;
            previous = '\0';
          } else if (c == '(') {
            if (++depth_ > kMaxStepNesting) {
              return "its parentheses nest deeper than " + std::to_string(kMaxStepNesting) +
                     " levels at line " + std::to_string(line_);
            }
          } else if (c == ')') {
            if (depth_ > 0) --depth_;
          } else if (c == ';') {
            depth_ = 0;  // a record ends; the parser reports any imbalance itself
          }
          break;
        case State::kString:
          if (c == '\'') state_ = State::kText;  // '' reopens at once: same depth
          break;
        case State::kComment:
          if (c == '/' && previous_ == '*') {
            state_ = State::kText;
            previous = '\0';
          }
          break;
      }
      previous_ = previous;
    }
    return "";
  }

 private:
  enum class State { kText, kString, kComment };
  State state_ = State::kText;
  char previous_ = '\0';
  int depth_ = 0;
  std::size_t line_ = 1;
};

}  // namespace

std::string CheckStepFileBytes(const std::string& path) {
  // O_NONBLOCK: a FIFO put in the file's place opens at once and is refused below.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return std::string("cannot open: ") + std::strerror(errno);
  return CheckStepFileBytes(file.get());
}

std::string CheckStepFileBytes(int fd) {
  struct stat info {};
  std::string problem;
  if (::fstat(fd, &info) != 0) {
    problem = std::string("cannot read: ") + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    problem = NotRegularFile(info.st_mode);
  } else if (static_cast<std::uint64_t>(info.st_size) > kMaxStepFileBytes) {
    problem = "larger than the " + std::to_string(kMaxStepFileBytes >> 20) +
              " MiB a STEP file may have (" + std::to_string(info.st_size) + " bytes)";
  } else {
    NestingScan scan;
    std::vector<char> buffer(1 << 16);
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(fd, buffer.data(), buffer.size(), at);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        problem = std::string("cannot read: ") + std::strerror(errno);
        break;
      }
      if (got == 0) break;
      at += got;
      problem = scan.Feed(buffer.data(), static_cast<std::size_t>(got));
      if (!problem.empty()) break;
    }
  }
  return problem;
}

}  // namespace zot::tool
