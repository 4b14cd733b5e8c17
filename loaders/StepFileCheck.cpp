#include "StepFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Follows the lexical state of a STEP text across chunks: strings ('...' with ''
// for a quote) and comments (/* ... */) hide parentheses, separators and entity
// numbers. Checks the nesting, the length of each token, NUL bytes and the parameters
// of each record, and keeps the entity numbers the records define.
class StepScan {
 public:
  // "" while the text keeps to the bounds.
  std::string Feed(const char* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i, ++offset_) {
      const char c = bytes[i];
      char previous = c;  // what the next byte sees before it; '\0' after a "/*" or "*/"
      if (c == '\0') {
        return "not valid STEP: a NUL byte at line " + std::to_string(line_) +
               (state_ == State::kString ? " (inside a string)" : "") +
               ", which the STEP reader would cut text at";
      }
      if (c == '\n') ++line_;
      switch (state_) {
        case State::kText: {
          std::string problem = Text(c, previous);
          if (!problem.empty()) return problem;
          break;
        }
        case State::kString:
          if (c == '\'') {
            state_ = State::kText;
            ++token_;
          } else if (c != '\n' && c != '\r') {  // line breaks in a string are not its text
            ++token_;
          }
          if (token_ > kMaxStepTokenBytes) return TooLong("a string");
          if (state_ == State::kString) {
            std::string problem = InString(c);
            if (!problem.empty()) return problem;
          }
          break;
        case State::kComment:
          if (++token_ > kMaxStepTokenBytes) return TooLong("a comment");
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

  // "" when no entity number is defined twice; call once, after the last Feed.
  std::string Finish() {
    if (!sorted_) {
      std::sort(numbers_.begin(), numbers_.end());
      const auto twice = std::adjacent_find(numbers_.begin(), numbers_.end());
      if (twice != numbers_.end()) return DefinedTwice(*twice);
    }
    return "";
  }

  // The offset of the DATA section's keyword record, 0 while none has ended.
  std::uint64_t headerEnd() const { return headerEnd_; }

 private:
  enum class State { kText, kString, kComment };
  // Where the scan is in a record, outside strings and comments.
  enum class Record { kStart, kKeyword, kName, kBody };
  // Where the scan is in an entity number that a '=' may follow.
  enum class Hash { kNone, kHash, kDigits, kSpace };
  // Where the scan is at the start of a line inside a string.
  enum class LineStart { kNone, kSpace, kNumber };

  std::string Text(char c, char& previous) {
    if (c == '\'') {
      // '' inside a string closes and reopens it at once: one token.
      if (previous_ != '\'') StartToken();
      if (record_ == Record::kStart || record_ == Record::kName) record_ = Record::kBody;
      word_ = 0;
      hash_ = Hash::kNone;
      lineStart_ = LineStart::kNone;
      state_ = State::kString;
      ++token_;
      return "";
    }
    if (c == '*' && previous_ == '/') {
      StartToken();
      token_ = 2;
      state_ = State::kComment;
      previous = '\0';
      return "";
    }
    if (Space(c) || c == '/' || c == '(' || c == ')' || c == ',' || c == ';' || c == '=') {
      return Separator(c);
    }
    if (word_ == 0) StartToken();
    if (++word_ > kMaxStepTokenBytes) return TooLong("a token");
    Word(c);
    return "";
  }

  // A line of a string that reads as a definition ("#12=" at its start) counts as
  // one: on a file whose quotes do not pair, the reader's lexer recovers and may take
  // it for one, where a number defined twice makes the reader hang.
  std::string InString(char c) {
    switch (lineStart_) {
      case LineStart::kSpace:
        if (c == '#') {
          lineStart_ = LineStart::kNumber;
          maybe_ = 0;
        } else if (!Space(c)) {
          lineStart_ = LineStart::kNone;
        }
        break;
      case LineStart::kNumber:
        if (c >= '0' && c <= '9' && maybe_ <= kMaxStepEntityNumber) {
          maybe_ = maybe_ * 10 + static_cast<unsigned>(c - '0');
        } else if (c == '=' && maybe_ > 0 && maybe_ <= kMaxStepEntityNumber) {
          lineStart_ = LineStart::kNone;
          return Counted(static_cast<std::uint32_t>(maybe_));
        } else if (!Space(c)) {
          lineStart_ = LineStart::kNone;
        }
        break;
      case LineStart::kNone:
        break;
    }
    if (c == '\n') lineStart_ = LineStart::kSpace;
    return "";
  }

  void StartToken() {
    token_ = 0;
    tokenLine_ = line_;
  }

  // A byte of a name, number or keyword outside strings.
  void Word(char c) {
    // "#12" followed by '=' defines entity 12 wherever it stands: the reader's parser
    // recovers from a syntax error token by token, so "7#12=" defines it too.
    if (c == '#') {
      hash_ = Hash::kHash;
      number_ = 0;
    } else if (c >= '0' && c <= '9' && (hash_ == Hash::kHash || hash_ == Hash::kDigits)) {
      hash_ = Hash::kDigits;
      number_ = std::min<std::uint64_t>(number_ * 10 + static_cast<unsigned>(c - '0'),
                                        kMaxStepEntityNumber + 1);
    } else {
      hash_ = Hash::kNone;
    }
    switch (record_) {
      case Record::kStart:
        recordLine_ = line_;
        name_.clear();
        if (c == '#') {
          record_ = Record::kBody;
        } else {
          record_ = Record::kKeyword;
          keyword_.assign(1, c);
        }
        break;
      case Record::kKeyword:
        if (keyword_.size() <= 8) keyword_ += c;
        break;
      case Record::kName:
        if (name_.size() < 64) name_ += c;
        break;
      case Record::kBody:
        break;
    }
  }

  std::string Separator(char c) {
    word_ = 0;
    const Hash hash = hash_;
    // Blank space (and a comment, which starts with '/') may stand before the '='.
    hash_ = (hash == Hash::kDigits || hash == Hash::kSpace) && (Space(c) || c == '/') ? Hash::kSpace
                                                                                      : Hash::kNone;
    switch (c) {
      case '=':
        if (hash == Hash::kDigits || hash == Hash::kSpace) return Defined();
        if (record_ != Record::kKeyword) record_ = Record::kBody;
        break;
      case '(':
        if (++depth_ > kMaxStepNesting) {
          return "its parentheses nest deeper than " + std::to_string(kMaxStepNesting) +
                 " levels at line " + std::to_string(line_);
        }
        if (record_ != Record::kKeyword) record_ = Record::kBody;
        return Parameter();
      case ',':
        if (depth_ > 0) return Parameter();
        break;
      case ')':
        if (depth_ > 0) --depth_;
        break;
      case ';':
        // A record ends; the parser reports any imbalance itself.
        if (record_ == Record::kKeyword && keyword_ == "DATA" && headerEnd_ == 0) {
          headerEnd_ = recordStart_;
        }
        depth_ = 0;
        parameters_ = 0;
        entity_ = 0;
        record_ = Record::kStart;
        recordStart_ = offset_ + 1;
        break;
      default:
        break;
    }
    return "";
  }

  // The record's entity number, just followed by its '='.
  std::string Defined() {
    record_ = Record::kName;
    entity_ = number_;
    if (number_ > kMaxStepEntityNumber) {
      return "not valid STEP: the entity number at line " + std::to_string(recordLine_) +
             " is larger than the " + std::to_string(kMaxStepEntityNumber) +
             " the STEP reader takes";
    }
    return Counted(static_cast<std::uint32_t>(number_));
  }

  // Keeps `number` as defined.
  std::string Counted(std::uint32_t number) {
    if (!numbers_.empty() && number <= numbers_.back()) {
      if (number == numbers_.back()) return DefinedTwice(number);
      sorted_ = false;
    }
    numbers_.push_back(number);
    return "";
  }

  std::string Parameter() {
    if (++parameters_ <= kMaxStepEntityParameters) return "";
    const std::string what =
        record_ == Record::kKeyword || entity_ == 0
            ? "the record"
            : "the entity #" + std::to_string(entity_) + (name_.empty() ? "" : " (" + name_ + ")");
    return what + " at line " + std::to_string(recordLine_) + " has more than the " +
           std::to_string(kMaxStepEntityParameters) +
           " parameters an entity may have (the STEP reader's time grows with their square)";
  }

  std::string TooLong(const char* what) const {
    return std::string(what) + " at line " + std::to_string(tokenLine_) + " is longer than the " +
           std::to_string(kMaxStepTokenBytes) + " bytes the STEP reader can hold";
  }

  static std::string DefinedTwice(std::uint32_t number) {
    return "not valid STEP: the entity #" + std::to_string(number) + " is defined more than once";
  }

  State state_ = State::kText;
  char previous_ = '\0';
  int depth_ = 0;
  std::size_t line_ = 1;
  std::uint64_t offset_ = 0;
  std::size_t token_ = 0;  // bytes of the string or comment so far
  std::size_t tokenLine_ = 1;
  std::size_t word_ = 0;  // bytes of the name, number or keyword so far
  Record record_ = Record::kStart;
  std::uint64_t recordStart_ = 0;
  std::size_t recordLine_ = 1;
  std::string keyword_;
  Hash hash_ = Hash::kNone;
  std::uint64_t number_ = 0;  // of the last "#digits"
  std::uint64_t entity_ = 0;  // the record's entity number; 0 for none yet
  std::string name_;          // the entity's type, as far as the record names one
  std::size_t parameters_ = 0;
  std::uint64_t headerEnd_ = 0;
  std::vector<std::uint32_t> numbers_;  // as defined; sorted_ while ascending
  bool sorted_ = true;
  LineStart lineStart_ = LineStart::kNone;
  std::uint64_t maybe_ = 0;  // the number of a definition a string's line may start with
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
    StepScan scan;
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
    if (problem.empty()) problem = scan.Finish();
  }
  return problem;
}

std::string StepHeaderOnly(const std::string& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat info {};
  if (!file.valid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return "";
  StepScan scan;
  std::string text;
  std::vector<char> buffer(1 << 16);
  while (scan.headerEnd() == 0) {
    const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return "";
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (!scan.Feed(buffer.data(), static_cast<std::size_t>(got)).empty()) return "";
  }
  text.resize(scan.headerEnd());
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  // A DATA section of one entity: the reader's grammar takes no empty one.
  return text + "\nDATA;\n#1=CARTESIAN_POINT('',(0.,0.,0.));\nENDSEC;\nEND-ISO-10303-21;\n";
}

}  // namespace zot::tool
