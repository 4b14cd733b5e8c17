/*
 * Turns the nodes of a glTF file's JSON into GltfNode values in three ways that trade speed for
 * tolerance. The fastest finds the "nodes" array in the raw text, gives the text around it to
 * OutlineReader and the array itself to NodesText. The next runs OutlineReader over the whole text
 * as a handler of the JSON library's events, and the last converts one node of a finished JSON
 * tree. The first two refuse by returning false, which can leave the document and the nodes partly
 * filled. They share the index range and the extension check, so that they accept the same values.
 */
#include "GltfNodes.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "JsonRelease.h"

namespace zot::tool {
namespace {

using nlohmann::json;

// The index of the ']' or '}' closing the array or object opened at `open`.
// REQUIRES: the text is valid JSON.
std::size_t ClosingAt(std::string_view text, std::size_t open) {
  // One counter serves both kinds of bracket, since valid JSON always pairs them correctly.
  int depth = 0;
  for (std::size_t i = open; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') {
      // Brackets inside a string must not count. A backslash skips the character after it, so an
      // escaped quote does not end the string.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      return i;
    }
  }
  // Not closed: the text's size, which the caller takes as no array found.
  return text.size();
}

// The four characters JSON allows between tokens; std::isspace would also accept a vertical tab
// and a form feed.
bool IsJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// One pass that tracks the depth and whether the next string is a top-level key. In
// {"a":"nodes","nodes":[1]} the first "nodes" is a value and is passed over, the comma makes the
// second one a key, and the span is (21, 23).
std::vector<GltfSpan> GltfNodesArrays(std::string_view text) {
  std::vector<GltfSpan> spans;
  const std::size_t size = text.size();
  int depth = 0;
  bool keyNext = false;  // a string here is a key of the top-level object
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (c == '"') {
      const std::size_t start = i + 1;
      for (++i; i < size && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      // The raw bytes are compared, so a key that spells "nodes" with an escape does not match
      // here; OutlineReader sees such a key decoded.
      if (!keyNext || text.substr(start, i - start) != "nodes") {
        keyNext = false;
        continue;
      }
      keyNext = false;
      std::size_t at = i + 1;
      while (at < size && (IsJsonSpace(text[at]) || text[at] == ':')) ++at;
      // A "nodes" that holds no array gives no span, and the scan goes on from the end of the key.
      if (at >= size || text[at] != '[') continue;
      const std::size_t close = ClosingAt(text, at);
      if (close >= size) continue;
      spans.emplace_back(at, close);
      // Jumps to the ']' and the loop steps past it. Neither bracket of the array is counted, so
      // the depth stays right.
      i = close;
    } else if (c == '{' || c == '[') {
      keyNext = ++depth == 1 && c == '{';
    } else if (c == '}' || c == ']') {
      --depth;
      keyNext = false;
    } else if (c == ',') {
      keyNext = depth == 1;
    }
  }
  return spans;
}

namespace {

// Whether a node's extensions pass the checks' kNodeExtensions. REQUIRES: they are an object.
bool NodeExtensionsPass(const json& extensions) {
  // Only KHR_node_visibility is looked at, and other extensions pass. It must be an object, and
  // its "visible", when given, a boolean: {"visible": 1} fails.
  const auto visibility = extensions.find("KHR_node_visibility");
  if (visibility == extensions.end()) return true;
  if (!visibility->is_object()) return false;
  const auto visible = visibility->find("visible");
  return visible == visibility->end() || visible->is_boolean();
}

// The numbers of the node's member `key`, as the checks passed them.
template <std::size_t N>
std::optional<std::array<double, N>> NumbersOf(const json& node, const char* key) {
  const auto list = node.find(key);
  if (list == node.end()) return std::nullopt;
  std::array<double, N> numbers{};
  // The list is indexed without a look at its length, so it must already be known to hold N
  // numbers. Integers are converted to double.
  for (std::size_t i = 0; i < N; ++i) numbers[i] = (*list)[i].get<double>();
  return numbers;
}

}  // namespace

GltfNode GltfNodeOf(json& node) {
  GltfNode read;
  if (const auto name = node.find("name"); name != node.end()) {
    read.name = name->get<std::string>();
  }
  if (const auto mesh = node.find("mesh"); mesh != node.end()) read.mesh = mesh->get<int>();
  if (const auto children = node.find("children"); children != node.end()) {
    read.children.reserve(children->size());
    for (const json& child : *children) read.children.push_back(child.get<int>());
  }
  read.matrix = NumbersOf<16>(node, "matrix");
  read.translation = NumbersOf<3>(node, "translation");
  read.rotation = NumbersOf<4>(node, "rotation");
  read.scale = NumbersOf<3>(node, "scale");
  if (const auto extras = node.find("extras"); extras != node.end()) {
    // Moved to spare a copy of the whole tree, which changes the caller's node.
    read.extras = std::move(*extras);
  }
  if (const auto extensions = node.find("extensions"); extensions != node.end()) {
    read.extensions = std::move(*extensions);
  }
  return read;
}

namespace {

// Reads a file's JSON in one pass (json::sax_parse): the top-level "nodes" straight
// into GltfNode values, without a JSON tree of each node, and everything else into
// `document` as json::parse builds it. It stops at anything the checks of the nodes
// would refuse, at a second top-level "nodes" and at a syntax error: the caller then
// reads the file the other way, which says what is wrong.
class OutlineReader {
 public:
  // Keeps references to both arguments, which must outlive the reader.
  OutlineReader(json& document, GltfNodes& nodes) : dom_(document), nodes_(nodes) {}

  // The event handlers wrap their call to the library's tree builder in a function of a Dom.
  // Scalar, Open and Close can then send it to the document, to a captured value or nowhere,
  // depending on the state.
  bool null() {
    return Scalar(Item{}, [](Dom& dom) { return dom.null(); });
  }
  bool boolean(bool value) {
    return Scalar(Item{}, [value](Dom& dom) { return dom.boolean(value); });
  }
  // The library sends negative integers here and the others to number_unsigned, so a value from
  // here is never an index: "mesh": -1 is refused.
  bool number_integer(json::number_integer_t value) {
    return Scalar(Item{Item::kNumber, 0, static_cast<double>(value), nullptr},
                  [value](Dom& dom) { return dom.number_integer(value); });
  }
  bool number_unsigned(json::number_unsigned_t value) {
    return Scalar(Item{Item::kIndex, value, static_cast<double>(value), nullptr},
                  [value](Dom& dom) { return dom.number_unsigned(value); });
  }
  bool number_float(json::number_float_t value, const std::string& text) {
    return Scalar(Item{Item::kNumber, 0, value, nullptr},
                  [&](Dom& dom) { return dom.number_float(value, text); });
  }
  bool string(std::string& value) {
    return Scalar(Item{Item::kString, 0, 0, &value}, [&](Dom& dom) { return dom.string(value); });
  }
  // Part of the interface the library expects of a handler; JSON text has no binary values.
  bool binary(json::binary_t& value) {
    return Scalar(Item{}, [&](Dom& dom) { return dom.binary(value); });
  }
  bool start_object(std::size_t size) {
    return Open(false, [size](Dom& dom) { return dom.start_object(size); });
  }
  bool start_array(std::size_t size) {
    return Open(true, [size](Dom& dom) { return dom.start_array(size); });
  }
  bool end_object() {
    return Close([](Dom& dom) { return dom.end_object(); });
  }
  bool end_array() {
    return Close([](Dom& dom) { return dom.end_array(); });
  }
  bool key(std::string& key);
  // Returning false makes json::sax_parse return false, where the library's own tree builder could
  // throw.
  template <typename Exception>
  bool parse_error(std::size_t, const std::string&, const Exception&) {
    return false;
  }

 private:
  using Dom = nlohmann::detail::json_sax_dom_parser<json>;

  // A node's member goes from kNode to kValue and back, through one of the four states below it
  // when its value is nested. A handler that returns false ends the parse, so a refusal need not
  // restore the state.
  enum class State {
    kDocument,  // outside the nodes: into `document`
    kNodesValue,
    kNodes,     // between nodes
    kNode,      // between a node's members
    kValue,     // a member's value next
    kChildren,  // in a node's "children"
    kNumbers,   // in a node's matrix, translation, rotation or scale
    kCapture,   // in a node's extras or extensions: into its JSON value
    kSkip,      // in a member the importer does not read
  };
  // The order is that of kFields in key(), which casts a position in that table to a Field; kOther
  // doubles as the table's length.
  enum Field {
    kName,
    kMesh,
    kChildrenField,
    kMatrix,
    kTranslation,
    kRotation,
    kScale,
    kExtras,
    kExtensions,
    kOther
  };

  // A scalar's kind and value.
  struct Item {
    enum Kind { kOtherKind, kIndex, kNumber, kString } kind = kOtherKind;
    std::uint64_t index = 0;  // kIndex: a non-negative integer
    double number = 0;        // kIndex and kNumber
    const std::string* text = nullptr;
  };

  // Valid only once kNodes has opened a node.
  GltfNode& Node() { return nodes_.back(); }

  template <typename Event>
  bool Scalar(const Item& item, const Event& event);
  template <typename Event>
  bool Open(bool array, const Event& event);
  template <typename Event>
  bool Close(const Event& event);

  void BeginCapture(json& value) {
    // The builder writes straight into the node's own value, which must stay where it is until
    // EndCapture. The depth starts at 0, which lets a lone scalar end the capture at once; Open
    // raises it for a container.
    capture_.emplace(value);
    captureDepth_ = 0;
    state_ = State::kCapture;
  }
  bool EndCapture();
  bool StoreNumbers();

  Dom dom_;
  GltfNodes& nodes_;
  State state_ = State::kDocument;
  // The "nodes" array is left out on both its opening and its closing, so the two stay balanced.
  int depth_ = 0;  // of the containers open in the document
  bool sawNodes_ = false;
  Field field_ = kOther;
  unsigned seen_ = 0;  // the node's members met so far, a bit each
  // Reused from member to member; only the first filled_ entries belong to the current one.
  std::array<double, 16> numbers_{};
  std::size_t count_ = 0;   // the numbers the member holds
  std::size_t filled_ = 0;  // the numbers read
  std::optional<Dom> capture_;
  int captureDepth_ = 0;
  int skipDepth_ = 0;
};

// Keeps the casts to int exact: 2147483647 passes and 2147483648 does not.
bool IsIndexValue(std::uint64_t value) {
  return value <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
}

// Decides by the state where a key belongs. The top-level "nodes" key is withheld from dom_
// together with its value, so the document gets no such member.
bool OutlineReader::key(std::string& key) {
  switch (state_) {
    case State::kDocument:
      // A deeper "nodes", such as the one in a scene at depth 3, is ordinary document content.
      if (depth_ != 1 || key != "nodes") return dom_.key(key);
      if (sawNodes_) return false;
      sawNodes_ = true;
      state_ = State::kNodesValue;
      return true;
    case State::kCapture:
      return capture_->key(key);
    case State::kSkip:
      return true;
    case State::kNode: {
      // The second value is how many numbers the member must hold, 0 for members that are not
      // lists of numbers.
      static const std::array<std::pair<std::string_view, std::size_t>, kOther> kFields = {{
          {"name", 0},
          {"mesh", 0},
          {"children", 0},
          {"matrix", 16},
          {"translation", 3},
          {"rotation", 4},
          {"scale", 3},
          {"extras", 0},
          {"extensions", 0},
      }};
      // Stays kOther for an unknown key, whose value is then dropped and whose repetition is not
      // noticed.
      field_ = kOther;
      for (std::size_t f = 0; f < kFields.size(); ++f) {
        if (key != kFields[f].first) continue;
        // A member given twice: json::parse keeps the last, which the other way reads.
        if ((seen_ & (1u << f)) != 0) return false;
        seen_ |= 1u << f;
        field_ = static_cast<Field>(f);
        count_ = kFields[f].second;
        break;
      }
      state_ = State::kValue;
      return true;
    }
    default:
      return false;
  }
}

template <typename Event>
bool OutlineReader::Scalar(const Item& item, const Event& event) {
  switch (state_) {
    case State::kDocument:
      return event(dom_);
    case State::kCapture:
      if (!event(*capture_)) return false;
      // At depth 0 the scalar is the whole captured value, so the capture ends with it.
      return captureDepth_ != 0 || EndCapture();
    case State::kSkip:
      return true;
    case State::kChildren:
      if (item.kind != Item::kIndex || !IsIndexValue(item.index)) return false;
      Node().children.push_back(static_cast<int>(item.index));
      return true;
    case State::kNumbers:
      // The fullness test comes before the write, so a fifth number in a rotation is refused and
      // filled_ never passes the array's 16 entries.
      if ((item.kind != Item::kIndex && item.kind != Item::kNumber) || filled_ == count_) {
        return false;
      }
      numbers_[filled_++] = item.number;
      return true;
    case State::kValue:
      // The scalar completes the member, so this is set for the cases below; BeginCapture replaces
      // it for extras.
      state_ = State::kNode;
      switch (field_) {
        case kName:
          if (item.kind != Item::kString) return false;
          Node().name = *item.text;
          return true;
        case kMesh:
          if (item.kind != Item::kIndex || !IsIndexValue(item.index)) return false;
          Node().mesh = static_cast<int>(item.index);
          return true;
        case kExtras:
          BeginCapture(Node().extras);
          // Runs again in the kCapture state, which stores the scalar and ends the capture, as for
          // "extras": 5.
          return Scalar(item, event);
        case kOther:
          return true;
        default:  // an array or an object expected
          return false;
      }
    default:
      return false;
  }
}

template <typename Event>
bool OutlineReader::Open(bool array, const Event& event) {
  switch (state_) {
    case State::kDocument:
      ++depth_;
      return event(dom_);
    case State::kCapture:
      ++captureDepth_;
      return event(*capture_);
    case State::kSkip:
      ++skipDepth_;
      return true;
    case State::kNodesValue:
      state_ = State::kNodes;
      // A "nodes" that is an object is refused here; the state set before no longer matters then.
      return array;
    case State::kNodes:
      // The node is added before its type is known, so a refusal can leave an unfinished one at
      // the end.
      nodes_.emplace_back();
      seen_ = 0;
      state_ = State::kNode;
      return !array;
    case State::kValue:
      switch (field_) {
        case kChildrenField:
          state_ = State::kChildren;
          return array;
        case kMatrix:
        case kTranslation:
        case kRotation:
        case kScale:
          state_ = State::kNumbers;
          filled_ = 0;
          return array;
        case kExtras:
        case kExtensions:
          if (field_ == kExtensions && array) return false;
          BeginCapture(field_ == kExtras ? Node().extras : Node().extensions);
          // Counts the opening bracket itself, so that the matching close brings the depth back to
          // 0.
          ++captureDepth_;
          return event(*capture_);
        case kOther:
          state_ = State::kSkip;
          skipDepth_ = 1;
          return true;
        default:  // a scalar expected
          return false;
      }
    default:
      return false;
  }
}

// Does not ask which kind of container closes, because the library's parser has already matched
// the brackets.
template <typename Event>
bool OutlineReader::Close(const Event& event) {
  switch (state_) {
    case State::kDocument:
      --depth_;
      return event(dom_);
    case State::kCapture:
      --captureDepth_;
      // The builder must see the closing event before EndCapture destroys it.
      if (!event(*capture_)) return false;
      return captureDepth_ != 0 || EndCapture();
    case State::kSkip:
      if (--skipDepth_ == 0) state_ = State::kNode;
      return true;
    case State::kNodes:
      state_ = State::kDocument;
      return true;
    case State::kNode:
      state_ = State::kNodes;
      return true;
    case State::kChildren:
      state_ = State::kNode;
      return true;
    case State::kNumbers:
      state_ = State::kNode;
      // Too few numbers show only here, such as 2 for a translation; too many were refused in
      // Scalar.
      return filled_ == count_ && StoreNumbers();
    default:
      return false;
  }
}

// Drops the builder once its value is complete and returns to the node's members. Extensions can
// be checked only now, when the whole object is there.
bool OutlineReader::EndCapture() {
  capture_.reset();
  state_ = State::kNode;
  return field_ != kExtensions || NodeExtensionsPass(Node().extensions);
}

bool OutlineReader::StoreNumbers() {
  GltfNode& node = Node();
  // Takes the length from the target's array type, which equals the count_ that Close has just
  // compared with filled_.
  const auto store = [this](auto& target) {
    target.emplace();
    std::copy_n(numbers_.begin(), target->size(), target->begin());
    return true;
  };
  switch (field_) {
    case kMatrix:
      return store(node.matrix);
    case kTranslation:
      return store(node.translation);
    case kRotation:
      return store(node.rotation);
    case kScale:
      return store(node.scale);
    default:
      return false;
  }
}

// Reads the text of a "nodes" array as it stands in the file into GltfNode values,
// several times faster than the JSON library's lexer, by a strict part of JSON: keys
// and strings of printable ASCII without escapes, numbers that convert without
// overflow, members given once. Refuses (false) anything else, and anything the
// checks of the nodes would refuse, for the library to read.
class NodesText {
 public:
  // Keeps a view, so the text must outlive the reader.
  explicit NodesText(std::string_view text) : text_(text) {}

  // Succeeds only when the array closes and nothing but spaces follows. A trailing comma fails,
  // because Node then meets ']' where it needs '{'.
  bool Read(GltfNodes& nodes) {
    if (!Take('[')) return false;
    if (!Take(']')) {
      do {
        if (!Node(nodes.emplace_back())) return false;
      } while (Take(','));
      if (!Take(']')) return false;
    }
    Space();
    return at_ == text_.size();
  }

 private:
  struct Number {
    bool index = false;  // a non-negative integer: `whole` holds it
    std::uint64_t whole = 0;
    double value = 0;
  };

  void Space() {
    while (at_ < text_.size() && IsJsonSpace(text_[at_])) ++at_;
  }

  // Takes `c` after any spaces.
  bool Take(char c) {
    // Spaces stay consumed even when the character does not match, which does no harm and lets a
    // caller try ',' and then ']'.
    Space();
    if (at_ >= text_.size() || text_[at_] != c) return false;
    ++at_;
    return true;
  }

  bool Digits() {
    const std::size_t from = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    return at_ > from;
  }

  // Gives a view into the text rather than a copy. That works because escapes are refused, so the
  // raw bytes are the string.
  bool String(std::string_view& value) {
    if (!Take('"')) return false;
    const std::size_t from = at_;
    for (; at_ < text_.size() && text_[at_] != '"'; ++at_) {
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20 || c > 0x7e || c == '\\') return false;
    }
    if (at_ >= text_.size()) return false;
    value = text_.substr(from, at_ - from);
    ++at_;
    return true;
  }

  // A number as json::parse reads it: an integer without a sign as unsigned, with
  // one as signed, anything else as a double (all three correctly rounded).
  bool ReadNumber(Number& number) {
    Space();
    const std::size_t from = at_;
    const bool negative = at_ < text_.size() && text_[at_] == '-';
    if (negative) ++at_;
    if (at_ < text_.size() && text_[at_] == '0') {
      // A leading zero stands alone. In 01 the number ends after the 0, and the 1 left over fails
      // at the caller's next Take.
      ++at_;
    } else if (at_ >= text_.size() || text_[at_] < '1' || text_[at_] > '9' || !Digits()) {
      return false;
    }
    // A fraction or an exponent clears this, so 1.0 and 1e2 are not indexes, just as the library
    // reads them as floating point.
    bool whole = true;
    if (at_ < text_.size() && text_[at_] == '.') {
      ++at_;
      whole = false;
      if (!Digits()) return false;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      ++at_;
      whole = false;
      if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
      if (!Digits()) return false;
    }
    const char* first = text_.data() + from;
    const char* last = text_.data() + at_;
    if (whole && !negative) {
      number.index = true;
      // Fails above 18446744073709551615, where the value no longer fits 64 bits.
      if (std::from_chars(first, last, number.whole).ec != std::errc()) return false;
      number.value = static_cast<double>(number.whole);
    } else if (whole) {
      // Read as an integer first so that -0 gives plain 0, as it does when OutlineReader converts
      // the library's signed integer.
      std::int64_t value = 0;
      if (std::from_chars(first, last, value).ec != std::errc()) return false;
      number.value = static_cast<double>(value);
    } else if (std::from_chars(first, last, number.value).ec != std::errc()) {
      // Reached by a value outside the range of a double, such as 1e400.
      return false;
    }
    return true;
  }

  bool Index(int& index) {
    Number number;
    if (!ReadNumber(number) || !number.index || !IsIndexValue(number.whole)) return false;
    index = static_cast<int>(number.whole);
    return true;
  }

  // Takes exactly N numbers: a missing one fails at its comma, and an extra one at the closing
  // bracket.
  template <std::size_t N>
  bool Numbers(std::optional<std::array<double, N>>& numbers) {
    if (!Take('[')) return false;
    numbers.emplace();
    for (std::size_t i = 0; i < N; ++i) {
      Number number;
      if ((i > 0 && !Take(',')) || !ReadNumber(number)) return false;
      (*numbers)[i] = number.value;
    }
    return Take(']');
  }

  // Passes over a value of the strict part of JSON. Recursion as deep as the text
  // nests, which CheckNesting bounded.
  bool SkipValue() {
    Space();
    if (at_ >= text_.size()) return false;
    std::string_view word;
    switch (text_[at_]) {
      case '"':
        return String(word);
      case '{':
        ++at_;
        if (Take('}')) return true;
        do {
          // Repeated keys are not looked for at this level, unlike in Node.
          if (!String(word) || !Take(':') || !SkipValue()) return false;
        } while (Take(','));
        return Take('}');
      case '[':
        ++at_;
        if (Take(']')) return true;
        do {
          if (!SkipValue()) return false;
        } while (Take(','));
        return Take(']');
      case 't':
        return Word("true");
      case 'f':
        return Word("false");
      case 'n':
        return Word("null");
      default: {
        Number number;
        return ReadNumber(number);
      }
    }
  }

  bool Word(std::string_view word) {
    // Near the end of the text substr comes out shorter and simply compares unequal. Letters
    // straight after the word are left for the next Take to refuse.
    if (text_.substr(at_, word.size()) != word) return false;
    at_ += word.size();
    return true;
  }

  // A value passed over, parsed by the JSON library.
  bool Parsed(json& value) {
    Space();
    const std::size_t from = at_;
    if (!SkipValue()) return false;
    // json::parse throws on malformed text, so it gets only the bytes that SkipValue has accepted
    // as one complete value.
    value = json::parse(text_.begin() + static_cast<std::ptrdiff_t>(from),
                        text_.begin() + static_cast<std::ptrdiff_t>(at_));
    return true;
  }

  // Expects a fresh node, since members that are not given keep their defaults. A key's position
  // in kKeys is both its bit in `seen` and its case in the switch, so the three must change
  // together.
  bool Node(GltfNode& node) {
    if (!Take('{')) return false;
    if (Take('}')) return true;
    unsigned seen = 0;
    do {
      std::string_view key;
      if (!String(key) || !Take(':')) return false;
      static constexpr std::string_view kKeys[] = {"name",   "mesh",        "children",
                                                   "matrix", "translation", "rotation",
                                                   "scale",  "extras",      "extensions"};
      std::size_t which = 0;
      while (which < std::size(kKeys) && kKeys[which] != key) ++which;
      if (which < std::size(kKeys)) {
        if ((seen & (1u << which)) != 0) return false;
        seen |= 1u << which;
      }
      bool read = false;
      std::string_view name;
      switch (which) {
        case 0:
          read = String(name);
          node.name = name;
          break;
        case 1:
          read = Index(node.mesh);
          break;
        case 2:
          read = Take('[');
          if (read && !Take(']')) {
            do {
              // Appends a 0 that Index then overwrites; if it fails, the whole read is refused.
              read = Index(node.children.emplace_back());
            } while (read && Take(','));
            read = read && Take(']');
          }
          break;
        case 3:
          read = Numbers(node.matrix);
          break;
        case 4:
          read = Numbers(node.translation);
          break;
        case 5:
          read = Numbers(node.rotation);
          break;
        case 6:
          read = Numbers(node.scale);
          break;
        case 7:
          read = Parsed(node.extras);
          break;
        case 8:
          // The order matters: NodeExtensionsPass needs an object, which is tested just before.
          read = Parsed(node.extensions) && node.extensions.is_object() &&
                 NodeExtensionsPass(node.extensions);
          break;
        default:
          read = SkipValue();
      }
      if (!read) return false;
    } while (Take(','));
    return Take('}');
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

// Appends to `nodes`, so they should come in empty.
bool ReadGltfNodesAsEvents(std::string_view text, json& document, GltfNodes& nodes) {
  OutlineReader reader(document, nodes);
  return json::sax_parse(text.begin(), text.end(), &reader);
}

bool ReadGltfNodesFromText(std::string_view text, json& document, GltfNodes& nodes,
                           std::string& rest) {
  // The text is not yet known to be valid JSON here, so the spans are provisional. The two readers
  // below together cover all of its bytes, and malformed text fails in one of them.
  const std::vector<GltfSpan> spans = GltfNodesArrays(text);
  if (spans.size() != 1) return false;
  const auto [open, close] = spans.front();
  // The exact length of what follows: {"nodes":[{}]} has 14 bytes with brackets at 9 and 12, and
  // leaves the 12 bytes of {"nodes":[]}. `rest` is appended to, so it must come in empty.
  rest.reserve(text.size() - (close - open) + 1);
  rest.append(text.substr(0, open + 1));
  rest.append(text.substr(close));
  OutlineReader reader(document, nodes);
  // The emptied array must yield no nodes, so that those NodesText adds start at index 0. A second
  // "nodes" key spelled with an escape is caught by the reader here.
  if (!json::sax_parse(rest.begin(), rest.end(), &reader) || !nodes.empty()) return false;
  // The span includes both brackets, which Read expects.
  return NodesText(text.substr(open, close - open + 1)).Read(nodes);
}

// Only the JSON values are emptied; the nodes, their count and their other members stay.
void ReleaseGltfNodes(GltfNodes& nodes) {
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    ReleaseJson(nodes[i].extras);
    ReleaseJson(nodes[i].extensions);
  }
}

}  // namespace zot::tool
