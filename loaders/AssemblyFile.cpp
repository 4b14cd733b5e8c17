#include "AssemblyFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ChunkedFileInput.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using Json = nlohmann::json;

constexpr std::pair<host::Interface, const char*> kInterfaceNames[] = {
    {host::Interface::Product, "ZOTIProduct"},
    {host::Interface::ProductRep, "ZOTIProductRep"},
    {host::Interface::Movable, "ZOTIMovable"},
    {host::Interface::LinkableObject, "ZOTILinkableObject"},
    {host::Interface::VisProperties, "ZOTIVisProperties"},
    {host::Interface::SpecObject, "ZOTISpecObject"},
    {host::Interface::SpecAttrAccess, "ZOTISpecAttrAccess"},
};

constexpr std::size_t kPlacementCount = 12;
// Lists of children shorter than this give their unused capacity back.
constexpr std::size_t kTrimBelowBytes = 128 * 1024;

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

std::string InterfaceList() {
  std::string names;
  for (const auto& entry : kInterfaceNames) {
    names += names.empty() ? "" : ", ";
    names += entry.second;
  }
  return names;
}

// What a value in `slot` must be, for errors.
std::string ExpectedIn(Slot slot) {
  switch (slot) {
    case Slot::kDocument:
      return "an object with \"root\"";
    case Slot::kRoot:
    case Slot::kChild:
      return "an instance object";
    case Slot::kActive:
      return "an array of instance names from the root down";
    case Slot::kShown:
      return "a boolean";
    case Slot::kIdentifier:
      return "a string, {\"hex\": \"...\"} or null";
    case Slot::kComponent:
    case Slot::kPosition:
      return "a 32-bit signed integer";
    case Slot::kPlacement:
      return "an array of 12 numbers";
    case Slot::kRepresentation:
      return "an object with \"documents\"";
    case Slot::kWithout:
      return "an array of interface names (" + InterfaceList() + ")";
    case Slot::kChildren:
      return "an array of instances";
    case Slot::kCoefficient:
      return "a number";
    case Slot::kDocuments:
      return "an array of documents";
    case Slot::kDocumentEntry:
      return "a document {\"type\": ..., \"id\": ...}";
    case Slot::kInterface:
      return "one of " + InterfaceList();
    default:
      return "a string";
  }
}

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

constexpr Key kDocumentKeys[] = {
    {"description", Slot::kDescription}, {"root", Slot::kRoot}, {"active", Slot::kActive}};
constexpr Key kInstanceKeys[] = {
    {"name", Slot::kName},
    {"shown", Slot::kShown},
    {"reference", Slot::kReference},
    {"identifier", Slot::kIdentifier},
    {"document", Slot::kOwningDocument},
    {"component", Slot::kComponent},
    {"position", Slot::kPosition},
    {"placement", Slot::kPlacement},
    {"representation", Slot::kRepresentation},
    {"without", Slot::kWithout},
    {"children", Slot::kChildren},
};
constexpr Key kIdentifierKeys[] = {{"hex", Slot::kHex}};
constexpr Key kRepresentationKeys[] = {{"documents", Slot::kDocuments}};
constexpr Key kDocumentEntryKeys[] = {{"type", Slot::kDocumentType}, {"id", Slot::kDocumentId}};

struct KeySet {
  const Key* keys = nullptr;
  std::size_t count = 0;  // 0: the container is an array
};

template <std::size_t N>
constexpr KeySet Keys(const Key (&keys)[N]) {
  return {keys, N};
}

KeySet KeysOf(Container container) {
  switch (container) {
    case Container::kDocument:
      return Keys(kDocumentKeys);
    case Container::kInstance:
      return Keys(kInstanceKeys);
    case Container::kIdentifier:
      return Keys(kIdentifierKeys);
    case Container::kRepresentation:
      return Keys(kRepresentationKeys);
    case Container::kDocumentEntry:
      return Keys(kDocumentEntryKeys);
    default:
      return {};
  }
}

// The slot of an array's elements.
Slot ElementSlot(Container container) {
  switch (container) {
    case Container::kChildren:
      return Slot::kChild;
    case Container::kPlacement:
      return Slot::kCoefficient;
    case Container::kDocuments:
      return Slot::kDocumentEntry;
    case Container::kWithout:
      return Slot::kInterface;
    default:
      return Slot::kActiveName;
  }
}

std::string EscapeToken(std::string_view key) {
  std::string out;
  for (char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

// The names of one instance's children, to find a name given twice: an
// open-addressing table of child indices with their names' hashes, so that adding a
// name costs one short probe and no allocation of its own, at any number of siblings.
// Indices stay valid while the children's vector grows.
class SiblingNameTable {
 public:
  explicit SiblingNameTable(const std::vector<InstanceDescription>& children)
      : children_(children) {}

  static std::size_t Hash(std::string_view name) { return std::hash<std::string_view>()(name); }

  // Brings the slot for `hash` into the cache: a large table misses on every probe,
  // and a child's name is read well before the child ends and is added.
  void Prefetch(std::size_t hash) const {
    if (!slots_.empty()) __builtin_prefetch(&slots_[hash & (slots_.size() - 1)], 1);
  }

  // The index of an earlier child with the name of child `index`, if any; otherwise
  // adds child `index`. REQUIRES: hash == Hash(that child's name).
  std::optional<std::size_t> Add(std::size_t index, std::size_t hash) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    const std::string& name = children_[index].name;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
      Slot& slot = slots_[at];
      if (slot.index == kEmpty) {
        slot = Slot{hash, index};
        ++count_;
        return std::nullopt;
      }
      if (slot.hash == hash && children_[slot.index].name == name) return slot.index;
    }
  }

 private:
  static constexpr std::size_t kEmpty = std::numeric_limits<std::size_t>::max();
  struct Slot {
    std::size_t hash = 0;
    std::size_t index = kEmpty;
  };

  // Doubles the table (a power of two, at most half full), placing each index anew by
  // its stored hash.
  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(16, 2 * slots_.size()));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.index == kEmpty) continue;
      std::size_t at = slot.hash & mask;
      while (slots_[at].index != kEmpty) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  const std::vector<InstanceDescription>& children_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

struct Frame {
  explicit Frame(Container c) : container(c) {}

  Container container;
  std::uint8_t key = 0;                     // objects: the key whose value is read
  std::uint32_t seen = 0;                   // objects: one bit per key met
  std::size_t index = 0;                    // arrays: the elements read so far
  std::size_t nesting = 0;                  // kMismatch: containers open inside the value
  bool isArray = false;                     // kMismatch: the value is an array, else an object
  Slot slot = Slot::kDocument;              // kMismatch: where the value sits
  InstanceDescription* instance = nullptr;  // the instance the frame fills
  std::unique_ptr<SiblingNameTable> names;  // kChildren
  std::size_t nameHash = 0;                 // kInstance in a list of children
};

// What a scalar value is, for errors and for the slots that take it.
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

std::string QuotedString(std::string_view text) { return "the string \"" + QuoteText(text) + "\""; }

std::string Found(const Scalar& v) {
  switch (v.kind) {
    case Scalar::Kind::kNull:
      return "null";
    case Scalar::Kind::kBoolean:
      return v.boolean ? "true" : "false";
    case Scalar::Kind::kInteger:
      return "the number " + std::to_string(v.integer);
    case Scalar::Kind::kUnsigned:
      return "the number " + std::to_string(v.unsignedInteger);
    case Scalar::Kind::kFloat:
      return "the number " + QuoteText(*v.written);
    case Scalar::Kind::kString:
      return QuotedString(*v.string);
  }
  return "a value";
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The parser's message without its "[json.exception...] parse error at ...: " prefix,
// the input it quotes (`token`, any length and any bytes) capped and escaped.
std::string ParserMessage(const std::string& what, const std::string& token) {
  std::string_view rest(what);
  if (std::size_t tag = rest.find("] "); tag != std::string_view::npos) rest.remove_prefix(tag + 2);
  if (rest.substr(0, 11) == "parse error") {
    if (std::size_t colon = rest.find(": "); colon != std::string_view::npos)
      rest.remove_prefix(colon + 2);
  }
  for (std::string_view marker : {"; last read: '", "parsing '"}) {
    const std::size_t at = rest.find(marker);
    if (at == std::string_view::npos) continue;
    const std::size_t from = at + marker.size();
    if (rest.substr(from, token.size()) != token || rest.substr(from + token.size(), 1) != "'")
      continue;
    return EscapeText(rest.substr(0, from)) + QuoteText(token) +
           EscapeText(rest.substr(from + token.size()));
  }
  return QuoteText(rest);
}

// Reads an assembly file's events from nlohmann/json's SAX parser straight into an
// AssemblyDescription, in time and memory linear in the text. The first error in the
// file's order is kept and the rest of the text is only parsed, so that a syntax
// error anywhere wins over it: a file that is not JSON is reported as such.
class AssemblyReader {
 public:
  // Line and column (1-based) of a byte of the text, by its 0-based offset; 0 and 0
  // when it cannot be told.
  using Locate = std::function<std::pair<std::size_t, std::size_t>(std::size_t offset)>;

  AssemblyReader(const std::string& source, Locate locate)
      : source_(source), locate_(std::move(locate)) {}

  // Reads the text [first, last): chars or an input iterator over them.
  template <class Iterator>
  AssemblyResult Read(Iterator first, Iterator last) {
    Json::sax_parse(std::move(first), std::move(last), this);
    if (!error_ && description_.active) ResolveActive();
    if (error_) return std::move(*error_);
    return std::move(description_);
  }

  // --- the parser's events ---

  bool null() { return OnScalar(Scalar(Scalar::Kind::kNull)); }
  bool boolean(bool value) {
    Scalar v(Scalar::Kind::kBoolean);
    v.boolean = value;
    return OnScalar(v);
  }
  bool number_integer(Json::number_integer_t value) {
    Scalar v(Scalar::Kind::kInteger);
    v.integer = value;
    return OnScalar(v);
  }
  bool number_unsigned(Json::number_unsigned_t value) {
    Scalar v(Scalar::Kind::kUnsigned);
    v.unsignedInteger = value;
    return OnScalar(v);
  }
  bool number_float(Json::number_float_t value, const std::string& written) {
    Scalar v(Scalar::Kind::kFloat);
    v.number = value;
    v.written = &written;
    return OnScalar(v);
  }
  bool string(std::string& value) {
    Scalar v(Scalar::Kind::kString);
    v.string = &value;
    return OnScalar(v);
  }
  bool binary(Json::binary_t& /*value*/) { return true; }  // not produced by JSON text

  bool start_object(std::size_t /*elements*/) {
    if (error_) return true;
    if (InMismatch()) return NestInMismatch();
    const Slot slot = CurrentSlot();
    switch (slot) {
      case Slot::kDocument:
        Push(Container::kDocument, nullptr);
        return true;
      case Slot::kRoot:
        return StartInstance(&description_.root);
      case Slot::kChild:
        if (depth_ >= kMaxInstanceDepth) {
          return Fail(Pointer(frames_.size()), "expected instances nested at most " +
                                                   std::to_string(kMaxInstanceDepth) + " deep");
        }
        return StartInstance(&frames_.back().instance->children.emplace_back());
      case Slot::kIdentifier:
        Push(Container::kIdentifier, frames_.back().instance);
        return true;
      case Slot::kRepresentation:
        frames_.back().instance->representation.emplace();
        Push(Container::kRepresentation, frames_.back().instance);
        return true;
      case Slot::kDocumentEntry:
        frames_.back().instance->representation->emplace_back();
        Push(Container::kDocumentEntry, frames_.back().instance);
        return true;
      default:
        StartMismatch(slot, false);
        return true;
    }
  }

  bool key(std::string& name) {
    if (error_ || InMismatch()) return true;
    Frame& f = frames_.back();
    const KeySet set = KeysOf(f.container);
    std::size_t k = 0;
    while (k < set.count && name != set.keys[k].name) ++k;
    if (k == set.count) {
      std::string list;
      for (std::size_t i = 0; i < set.count; ++i) {
        list += i == 0 ? "" : ", ";
        list += set.keys[i].name;
      }
      return Fail(Pointer(frames_.size() - 1) + "/" + EscapeToken(name),
                  "unknown key \"" + QuoteText(name) + "\"; expected one of " + list);
    }
    if ((f.seen & (1u << k)) != 0) {
      return Fail(Pointer(frames_.size() - 1) + "/" + name,
                  "expected each key once in an object, found \"" + name + "\" again");
    }
    f.key = static_cast<std::uint8_t>(k);
    f.seen |= 1u << k;
    return true;
  }

  bool end_object() {
    if (error_) return true;
    if (InMismatch()) return EndInMismatch();
    const Frame& f = frames_.back();
    const std::string missing = MissingKey(f);
    if (!missing.empty()) return Fail(Pointer(frames_.size() - 1), missing);
    const Container container = f.container;
    const std::size_t nameHash = f.nameHash;
    frames_.pop_back();
    if (container == Container::kInstance) {
      --depth_;
      if (InChildren() && !CheckSiblingName(nameHash)) return true;
    }
    Completed();
    return true;
  }

  bool start_array(std::size_t /*elements*/) {
    if (error_) return true;
    if (InMismatch()) return NestInMismatch();
    const Slot slot = CurrentSlot();
    InstanceDescription* instance = frames_.empty() ? nullptr : frames_.back().instance;
    switch (slot) {
      case Slot::kActive:
        description_.active.emplace();
        Push(Container::kActive, instance);
        return true;
      case Slot::kPlacement:
        instance->placement.emplace();
        badCoefficient_.reset();
        Push(Container::kPlacement, instance);
        return true;
      case Slot::kWithout:
        Push(Container::kWithout, instance);
        return true;
      case Slot::kChildren:
        Push(Container::kChildren, instance);
        frames_.back().names = std::make_unique<SiblingNameTable>(instance->children);
        return true;
      case Slot::kDocuments:
        Push(Container::kDocuments, instance);
        return true;
      default:
        StartMismatch(slot, true);
        return true;
    }
  }

  bool end_array() {
    if (error_) return true;
    if (InMismatch()) return EndInMismatch();
    const Frame& f = frames_.back();
    switch (f.container) {
      case Container::kPlacement:
        if (f.index != kPlacementCount) {
          return Fail(Pointer(frames_.size() - 1),
                      "expected " + ExpectedIn(Slot::kPlacement) + ", found " + ArrayOf(f.index));
        }
        if (badCoefficient_) {
          return Fail(Pointer(frames_.size() - 1) + "/" + std::to_string(badCoefficient_->first),
                      "expected a number, found " + badCoefficient_->second);
        }
        break;
      case Container::kActive:
        if (f.index == 0) {
          return Fail(Pointer(frames_.size() - 1),
                      "expected " + ExpectedIn(Slot::kActive) + ", found " + ArrayOf(0));
        }
        break;
      case Container::kChildren: {
        // Doubling leaves up to half of the vector unused. In a short list that slack
        // is heap memory handed out; a long list's unused tail is never written (so it
        // takes no memory) and copying the list to trim it would cost a pass over it.
        std::vector<InstanceDescription>& children = f.instance->children;
        if (children.capacity() * sizeof(InstanceDescription) < kTrimBelowBytes &&
            children.capacity() - children.size() > children.size() / 4)
          children.shrink_to_fit();
        break;
      }
      default:
        break;
    }
    frames_.pop_back();
    Completed();
    return true;
  }

  bool parse_error(std::size_t position, const std::string& token,
                   const nlohmann::detail::exception& e) {
    AssemblyError error;
    error.source = source_;
    // `position` counts the bytes read, the offending one included.
    std::tie(error.line, error.column) = locate_(position > 0 ? position - 1 : 0);
    error.message = "not valid JSON: " + ParserMessage(e.what(), token);
    error_ = std::move(error);
    return false;
  }

 private:
  bool InMismatch() const {
    return !frames_.empty() && frames_.back().container == Container::kMismatch;
  }

  bool Fail(const std::string& pointer, const std::string& message) {
    if (!error_) error_ = AssemblyError{source_, pointer, 0, 0, message};
    return true;  // parse on: a syntax error later in the text takes its place
  }

  void Push(Container container, InstanceDescription* instance) {
    Frame f(container);
    f.instance = instance;
    frames_.push_back(std::move(f));
  }

  bool StartInstance(InstanceDescription* instance) {
    ++depth_;
    Push(Container::kInstance, instance);
    return true;
  }

  // A container of the wrong type starts in `slot`; it is read to its end and then
  // reported, with its number of elements when it is an array.
  void StartMismatch(Slot slot, bool isArray) {
    Frame f(Container::kMismatch);
    f.slot = slot;
    f.isArray = isArray;
    frames_.push_back(std::move(f));
  }

  bool NestInMismatch() {
    Frame& f = frames_.back();
    if (f.nesting++ == 0) ++f.index;
    return true;
  }

  // Ends a container inside the mismatched value, or the value itself.
  bool EndInMismatch() {
    Frame& f = frames_.back();
    if (f.nesting > 0) {
      --f.nesting;
      return true;
    }
    const Slot slot = f.slot;
    const std::string found = f.isArray ? ArrayOf(f.index) : "an object";
    frames_.pop_back();
    Mismatch(slot, found);
    Completed();
    return true;
  }

  static std::string ArrayOf(std::size_t n) {
    return "an array of " + std::to_string(n) + " elements";
  }

  // The slot of the value the parser reads next.
  Slot CurrentSlot() const {
    if (frames_.empty()) return Slot::kDocument;
    const Frame& f = frames_.back();
    const KeySet set = KeysOf(f.container);
    return set.count > 0 ? set.keys[f.key].slot : ElementSlot(f.container);
  }

  // The JSON pointer of the value that the frames [0, n) lead to.
  std::string Pointer(std::size_t n) const {
    std::string pointer;
    for (std::size_t i = 0; i < n; ++i) {
      const Frame& f = frames_[i];
      const KeySet set = KeysOf(f.container);
      pointer += '/';
      pointer += set.count > 0 ? std::string(set.keys[f.key].name) : std::to_string(f.index);
    }
    return pointer;
  }

  // A value in an array is complete: the next one gets the next index.
  void Completed() {
    if (frames_.empty()) return;
    Frame& f = frames_.back();
    if (KeysOf(f.container).count == 0) ++f.index;
  }

  // The error for a key that `f` lacks, or "" when it has every key it needs.
  static std::string MissingKey(const Frame& f) {
    auto has = [&](std::size_t k) { return (f.seen & (1u << k)) != 0; };
    switch (f.container) {
      case Container::kDocument:
        return has(1) ? "" : "expected the key \"root\"";
      case Container::kInstance:
        return has(0) ? "" : "expected the key \"name\"";
      case Container::kIdentifier:
        return has(0) ? "" : "expected the key \"hex\"";
      case Container::kRepresentation:
        return has(0) ? "" : "expected the key \"documents\"";
      case Container::kDocumentEntry:
        if (!has(0)) return "expected the key \"type\"";
        return has(1) ? "" : "expected the key \"id\" (null: no identifier)";
      default:
        return "";
    }
  }

  bool InChildren() const {
    return !frames_.empty() && frames_.back().container == Container::kChildren;
  }

  // REQUIRES: the top frame is a kChildren frame whose last child has just ended, and
  // `hash` is the hash of that child's name.
  bool CheckSiblingName(std::size_t hash) {
    Frame& f = frames_.back();
    const std::optional<std::size_t> first = f.names->Add(f.index, hash);
    if (!first) return true;
    const std::string list = Pointer(frames_.size() - 1);
    Fail(list + "/" + std::to_string(f.index) + "/name",
         "expected a name unique among its siblings, found \"" +
             QuoteText(f.instance->children[f.index].name) + "\" again (first at " +
             QuoteText(list + "/" + std::to_string(*first)) + ")");
    return false;
  }

  bool OnScalar(const Scalar& v) {
    if (error_) return true;
    if (InMismatch()) {
      if (frames_.back().nesting == 0) ++frames_.back().index;
      return true;
    }
    Take(CurrentSlot(), v);
    Completed();
    return true;
  }

  void Mismatch(Slot slot, const std::string& found) {
    if (slot == Slot::kCoefficient) {
      // Reported only when the placement has the right length.
      if (!badCoefficient_) badCoefficient_.emplace(frames_.back().index, found);
      return;
    }
    Fail(Pointer(frames_.size()), "expected " + ExpectedIn(slot) + ", found " + found);
  }

  // Moves the string `v` into `into`; false, with the error kept, when it holds a NUL
  // (the platform's strings end at the first one) or is empty where `nonEmpty` says
  // what was expected instead.
  bool TakeText(const Scalar& v, std::string& into, const char* nonEmpty = nullptr) {
    const std::string& text = *v.string;
    if (text.find('\0') != std::string::npos) {
      Fail(Pointer(frames_.size()),
           "expected text without NUL (U+0000), found " + QuotedString(text) +
               (CurrentSlot() == Slot::kIdentifier ? "; give such bytes as {\"hex\": \"...\"}"
                                                   : ""));
      return false;
    }
    if (nonEmpty != nullptr && text.empty()) {
      Fail(Pointer(frames_.size()), std::string("expected ") + nonEmpty + ", found " + Found(v));
      return false;
    }
    into = std::move(*v.string);
    return true;
  }

  static std::optional<std::int32_t> Int32(const Scalar& v) {
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (v.kind == Scalar::Kind::kInteger && v.integer >= kMin && v.integer <= kMax)
      return static_cast<std::int32_t>(v.integer);
    if (v.kind == Scalar::Kind::kUnsigned && v.unsignedInteger <= static_cast<std::uint64_t>(kMax))
      return static_cast<std::int32_t>(v.unsignedInteger);
    return std::nullopt;
  }

  void Take(Slot slot, const Scalar& v) {
    using Kind = Scalar::Kind;
    InstanceDescription* inst = frames_.empty() ? nullptr : frames_.back().instance;
    std::string text;
    if (v.kind == Kind::kString) {
      switch (slot) {
        case Slot::kDescription:
          TakeText(v, description_.description);
          return;
        case Slot::kActiveName:
          if (TakeText(v, text)) description_.active->push_back(std::move(text));
          return;
        case Slot::kName:
          if (TakeText(v, inst->name, "a non-empty name") && frames_.size() >= 2) {
            Frame& list = frames_[frames_.size() - 2];
            if (list.container == Container::kChildren) {
              frames_.back().nameHash = SiblingNameTable::Hash(inst->name);
              list.names->Prefetch(frames_.back().nameHash);
            }
          }
          return;
        case Slot::kReference:
          TakeText(v, inst->reference, "a non-empty reference name");
          return;
        case Slot::kIdentifier:
          if (TakeText(v, text)) inst->identifier = std::move(text);
          return;
        case Slot::kOwningDocument:
          if (TakeText(v, text)) inst->document = std::move(text);
          return;
        case Slot::kDocumentType:
          TakeText(v, inst->representation->back().type);
          return;
        case Slot::kDocumentId:
          if (TakeText(v, text)) inst->representation->back().id = std::move(text);
          return;
        case Slot::kHex:
          if (TakeText(v, text)) TakeHex(text);
          return;
        case Slot::kInterface:
          for (const auto& entry : kInterfaceNames) {
            if (*v.string == entry.second) {
              inst->without.push_back(entry.first);
              return;
            }
          }
          break;
        default:
          break;
      }
    } else if (v.kind == Kind::kNull) {
      switch (slot) {
        case Slot::kActive:
          return;  // no editor
        case Slot::kIdentifier:
          inst->hasPersistentObject = false;
          return;
        case Slot::kOwningDocument:
          inst->hasDocument = false;
          return;
        case Slot::kDocumentId:
          return;  // no identifier interface
        default:
          break;
      }
    } else if (slot == Slot::kShown && v.kind == Kind::kBoolean) {
      inst->shown = v.boolean;
      return;
    } else if (slot == Slot::kComponent || slot == Slot::kPosition) {
      if (std::optional<std::int32_t> value = Int32(v)) {
        (slot == Slot::kComponent ? inst->component : inst->position) = *value;
        return;
      }
    } else if (slot == Slot::kCoefficient && v.IsNumber()) {
      const std::size_t i = frames_.back().index;
      if (i < kPlacementCount) (*inst->placement)[i] = v.AsDouble();
      return;
    }
    Mismatch(slot, Found(v));
  }

  // Identifier bytes from hexadecimal digits.
  void TakeHex(const std::string& hex) {
    std::string bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
      const int high = HexDigit(hex[i]);
      const int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
      if (high < 0 || low < 0) {
        Fail(Pointer(frames_.size()),
             "expected an even number of hexadecimal digits, found " + QuotedString(hex));
        return;
      }
      bytes += static_cast<char>(high * 16 + low);
    }
    frames_.back().instance->identifier = std::move(bytes);
  }

  // The active path names an instance: each name a child of the one before.
  void ResolveActive() {
    const std::vector<std::string>& path = *description_.active;
    const InstanceDescription* at = nullptr;
    std::string where;  // the path named so far, for errors
    for (std::size_t i = 0; i < path.size(); ++i) {
      const std::string pointer = "/active/" + std::to_string(i);
      const std::string& name = path[i];
      if (at == nullptr) {
        if (name != description_.root.name) {
          Fail(pointer, "expected the root's name \"" + QuoteText(description_.root.name) +
                            "\", found " + QuotedString(name));
          return;
        }
        at = &description_.root;
      } else {
        const InstanceDescription* next = nullptr;
        for (const InstanceDescription& child : at->children) {
          if (child.name == name) {
            next = &child;
            break;
          }
        }
        if (next == nullptr) {
          Fail(pointer, "expected the name of a child of " + QuoteText(where) + ", found " +
                            QuotedString(name));
          return;
        }
        at = next;
      }
      where += "/" + name;
    }
  }

  const std::string& source_;
  Locate locate_;
  AssemblyDescription description_;
  std::vector<Frame> frames_;
  int depth_ = 0;  // instance objects open
  // The first element of the open placement that is not a number: index, what it is.
  std::optional<std::pair<std::size_t, std::string>> badCoefficient_;
  std::optional<AssemblyError> error_;
};

// Closes the descriptor it holds.
struct FileDescriptor {
  explicit FileDescriptor(int opened) : fd(opened) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  int fd;
};

}  // namespace

std::string AssemblyError::ToString() const {
  std::ostringstream out;
  out << EscapeText(source);
  if (line > 0) out << ':' << line << ':' << column;
  out << ": ";
  if (line == 0 && !pointer.empty()) out << "at " << QuoteText(pointer) << ": ";
  out << EscapeMessage(message);
  return out.str();
}

AssemblyResult ParseAssembly(std::string_view text, const std::string& source) {
  AssemblyReader reader(source, [text](std::size_t at) { return LineAndColumn(text, at); });
  return reader.Read(text.data(), text.data() + text.size());
}

AssemblyResult LoadAssemblyFile(const std::string& path) {
  auto failure = [&](const char* what, int error) {
    return AssemblyError{path, "", 0, 0, std::string(what) + ": " + std::strerror(error)};
  };
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.fd < 0) return failure("cannot open", errno);
  struct stat info {};
  if (::fstat(file.fd, &info) == 0 && S_ISREG(info.st_mode)) {
    // Parsed as it is read; the text is read again only to place a syntax error.
    ChunkedFileInput input(file.fd, static_cast<std::size_t>(info.st_size));
    AssemblyReader reader(path, [&input](std::size_t at) {
      return input.LineAndColumn(at).value_or(std::make_pair(std::size_t{0}, std::size_t{0}));
    });
    AssemblyResult result = reader.Read(input.begin(), input.end());
    if (input.error() != 0) return failure("cannot read", input.error());
    return result;
  }
  // A pipe or a device: read whole, as it cannot be read twice.
  std::string text;
  if (const int error = ReadRest(file.fd, text); error != 0) return failure("cannot read", error);
  return ParseAssembly(text, path);
}

}  // namespace zot::tool
