#include "AssemblyReader.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "AssemblyDescription.h"
#include "AssemblySyntax.h"
#include "SiblingNameTable.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using assembly::Container;
using assembly::ElementSlot;
using assembly::EscapeToken;
using assembly::ExpectedIn;
using assembly::Found;
using assembly::HexDigit;
using assembly::InterfaceNamed;
using assembly::KeySet;
using assembly::KeysOf;
using assembly::kPlacementCount;
using assembly::ParserMessage;
using assembly::QuotedString;
using assembly::Scalar;
using assembly::SiblingNameTable;
using assembly::Slot;
using Json = nlohmann::json;

// Lists of children shorter than this give their unused capacity back.
constexpr std::size_t kTrimBelowBytes = 128 * 1024;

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
          if (std::optional<host::Interface> named = InterfaceNamed(*v.string)) {
            inst->without.push_back(*named);
            return;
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

}  // namespace

AssemblyResult ReadAssemblyText(std::string_view text, const std::string& source) {
  AssemblyReader reader(source, [text](std::size_t at) { return LineAndColumn(text, at); });
  return reader.Read(text.data(), text.data() + text.size());
}

AssemblyResult ReadAssemblyChunks(ChunkedFileInput& input, const std::string& source) {
  AssemblyReader reader(source, [&input](std::size_t at) {
    return input.LineAndColumn(at).value_or(std::make_pair(std::size_t{0}, std::size_t{0}));
  });
  return reader.Read(input.begin(), input.end());
}

}  // namespace zot::tool
