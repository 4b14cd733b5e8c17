// The vocabulary of the assembly file's reader (AssemblyReader.h): the slots a value
// can sit in and what each must be, the containers and their keys, the scalar values
// the parser reports, and the words the reader's messages are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "InstanceDescription.h"

namespace zot::tool::assembly {

constexpr std::size_t kPlacementCount = 12;

// Where a value sits in the file, and so what it must be.
enum class Slot : std::uint8_t {
  kDocument,  // the whole text
  kDescription,
  kRoot,
  kActive,
  kActiveName,
  kChild,  // an element of "children"
  kName,
  kShown,
  kReference,
  kIdentifier,
  kOwningDocument,  // an instance's "document"
  kComponent,
  kPosition,
  kPlacement,
  kRepresentation,
  kWithout,
  kChildren,
  kHex,
  kCoefficient,
  kDocuments,
  kDocumentEntry,  // an element of "documents"
  kDocumentType,
  kDocumentId,
  kInterface,  // an element of "without"
};

// The interface named `name` in "without" ("ZOTIProduct", ...); absent for another.
std::optional<host::Interface> InterfaceNamed(std::string_view name);

// What a value in `slot` must be, for errors.
std::string ExpectedIn(Slot slot);

// The containers the reader descends into; kMismatch is a value of the wrong type,
// skipped to its end so that the error can say what it was.
enum class Container : std::uint8_t {
  kDocument,
  kInstance,
  kChildren,
  kIdentifier,
  kPlacement,
  kRepresentation,
  kDocuments,
  kDocumentEntry,
  kWithout,
  kActive,
  kMismatch,
};

struct Key {
  const char* name;
  Slot slot;
};
struct KeySet {
  const Key* keys = nullptr;
  std::size_t count = 0;  // 0: the container is an array
};

// The keys of an object container, in the order of their bits in Frame::seen; none
// for an array.
KeySet KeysOf(Container container);

// The slot of an array's elements.
Slot ElementSlot(Container container);

// `key` as a JSON pointer's token: "~" written "~0", "/" written "~1".
std::string EscapeToken(std::string_view key);

struct Scalar {
  enum class Kind { kNull, kBoolean, kInteger, kUnsigned, kFloat, kString };
  explicit Scalar(Kind k) : kind(k) {}

  Kind kind;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  double number = 0;
  std::string* string = nullptr;         // kString: the value, which a slot may take over
  const std::string* written = nullptr;  // kFloat: the number as the file writes it

  bool IsNumber() const { return kind >= Kind::kInteger && kind <= Kind::kFloat; }
  double AsDouble() const {
    if (kind == Kind::kInteger) return static_cast<double>(integer);
    if (kind == Kind::kUnsigned) return static_cast<double>(unsignedInteger);
    return number;
  }
};

// "the string \"...\"", the text escaped.
std::string QuotedString(std::string_view text);

// What a scalar value is, for errors: "null", "the number 7", "the string ...".
std::string Found(const Scalar& v);

// The value of a hexadecimal digit; -1 for any other character.
int HexDigit(char c);

// The parser's message without its "[json.exception...] parse error at ...: " prefix,
// the input it quotes (`token`, any length and any bytes) capped and escaped.
std::string ParserMessage(const std::string& what, const std::string& token);

}  // namespace zot::tool::assembly
