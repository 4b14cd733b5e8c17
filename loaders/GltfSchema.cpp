/*
 * Finds the JSON text in a .gltf or .glb file, parses it and checks it against a set of static
 * property tables, refusing a wrongly typed value by its JSON pointer. CheckGltfSchema sets the
 * order: JsonText, CheckNesting, a parse, CheckObject over kFile, and last Outline, which reads
 * values without testing types again. CheckObject and CheckValue call each other down the tables,
 * with a chain of Place values on the stack recording where they are. A refusal is thrown as
 * Invalid and becomes a GltfSchemaError in CheckGltfSchema. BlankGltfNodes is a separate step for
 * bytes that have already passed.
 */
#include "GltfSchema.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonRelease.h"
#include "TextEscape.h"

namespace zot::tool {
namespace {

using nlohmann::json;

// What CheckValue can demand of a value. Its switch has no default, so a kind added here needs a
// case there, or its values pass unchecked.
enum class Kind {
  Index,  // a non-negative integer that fits an int
  Mode,   // a primitive's mode, 0 to 6
  String,
  Bool,
  Numbers,  // an array of numbers, of Property::count elements when that is not 0
  Indices,  // an array of Index values
  Strings,
  IndexMap,  // an object whose values are Index values
  Object,    // an object with Property::items
  Objects,   // an array of objects, each with Property::items
};

// One row of a table: a key, and what its value must be when the key is present. An absent key
// passes, and a key no row lists is ignored.
struct Property {
  const char* key;
  Kind kind;
  // Read for Numbers only; the rows of other kinds write 0 just to reach `items`.
  std::size_t count = 0;
  // Must be set for Object and Objects, which dereference it without a test. It points at another
  // static table and owns nothing.
  const std::vector<Property>* items = nullptr;
};

// The tables run from the innermost outwards, since each must be declared before the one that
// takes its address.
const std::vector<Property> kDraco = {{"bufferView", Kind::Index}, {"attributes", Kind::IndexMap}};
const std::vector<Property> kPrimitiveExtensions = {
    {"KHR_draco_mesh_compression", Kind::Object, 0, &kDraco}};
const std::vector<Property> kPrimitive = {{"attributes", Kind::IndexMap},
                                          {"indices", Kind::Index},
                                          {"mode", Kind::Mode},
                                          {"extensions", Kind::Object, 0, &kPrimitiveExtensions}};
const std::vector<Property> kMesh = {{"name", Kind::String},
                                     {"primitives", Kind::Objects, 0, &kPrimitive}};
const std::vector<Property> kVisibility = {{"visible", Kind::Bool}};
const std::vector<Property> kNodeExtensions = {
    {"KHR_node_visibility", Kind::Object, 0, &kVisibility}};
const std::vector<Property> kNode = {{"name", Kind::String},
                                     {"children", Kind::Indices},
                                     {"mesh", Kind::Index},
                                     {"matrix", Kind::Numbers, 16},
                                     {"translation", Kind::Numbers, 3},
                                     {"rotation", Kind::Numbers, 4},
                                     {"scale", Kind::Numbers, 3},
                                     {"extensions", Kind::Object, 0, &kNodeExtensions}};
const std::vector<Property> kScene = {{"name", Kind::String}, {"nodes", Kind::Indices}};
const std::vector<Property> kAccessor = {{"bufferView", Kind::Index},
                                         {"byteOffset", Kind::Index},
                                         {"componentType", Kind::Index},
                                         {"count", Kind::Index},
                                         {"type", Kind::String}};
// `mode` is a string in this extension, unlike a primitive's numeric one, so it takes Kind::String
// and not Kind::Mode.
const std::vector<Property> kMeshopt = {{"buffer", Kind::Index},     {"byteOffset", Kind::Index},
                                        {"byteLength", Kind::Index}, {"byteStride", Kind::Index},
                                        {"count", Kind::Index},      {"mode", Kind::String},
                                        {"filter", Kind::String}};
const std::vector<Property> kBufferViewExtensions = {
    {"EXT_meshopt_compression", Kind::Object, 0, &kMeshopt}};
const std::vector<Property> kBufferView = {{"buffer", Kind::Index},
                                           {"byteOffset", Kind::Index},
                                           {"byteLength", Kind::Index},
                                           {"byteStride", Kind::Index},
                                           {"extensions", Kind::Object, 0, &kBufferViewExtensions}};
// The same extension key holds a different object on a buffer than on a buffer view, hence a table
// of its own.
const std::vector<Property> kMeshoptFallback = {{"fallback", Kind::Bool}};
const std::vector<Property> kBufferExtensions = {
    {"EXT_meshopt_compression", Kind::Object, 0, &kMeshoptFallback}};
const std::vector<Property> kBuffer = {{"uri", Kind::String},
                                       {"byteLength", Kind::Index},
                                       {"extensions", Kind::Object, 0, &kBufferExtensions}};
const std::vector<Property> kImage = {{"uri", Kind::String}};
// The root table, matched against the whole document. Types and ranges are all it covers: "scene":
// 7 passes here however many scenes the file has.
const std::vector<Property> kFile = {{"scene", Kind::Index},
                                     {"scenes", Kind::Objects, 0, &kScene},
                                     {"nodes", Kind::Objects, 0, &kNode},
                                     {"meshes", Kind::Objects, 0, &kMesh},
                                     {"accessors", Kind::Objects, 0, &kAccessor},
                                     {"bufferViews", Kind::Objects, 0, &kBufferView},
                                     {"buffers", Kind::Objects, 0, &kBuffer},
                                     {"images", Kind::Objects, 0, &kImage},
                                     {"extensionsRequired", Kind::Strings}};

// Raised inside this file only.
struct Invalid {
  std::string pointer;
  std::string message;
};

// Words the value for the end of a message. Arrays and objects are told by size or kind, never
// dumped, so a large one cannot swell the message.
std::string Found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::string:
      return "the string \"" + QuoteText(value.get_ref<const std::string&>()) + "\"";
    case json::value_t::array:
      return "an array of " + std::to_string(value.size()) + " elements";
    case json::value_t::object:
      return "an object";
    default:
      // Signed, unsigned and floating numbers all end here; dump() writes them as JSON, so -1
      // reads "the number -1".
      return "the number " + value.dump();
  }
}

// A value's place in the file, spelled as a JSON pointer only when something there is
// refused: most files are refused nowhere.
struct Place {
  // Points at a Place the caller holds, usually on its stack, so a Place must not outlive its
  // parent.
  const Place* parent = nullptr;  // none for the whole file
  // A null data pointer, not an empty view, marks an element: a member whose name is "" still has
  // a key.
  std::string_view key;           // a member's name, else
  std::size_t index = 0;          // an element's index

  // Recurses to the root first, so the parts come out in file order: root, "nodes", 3, "mesh"
  // gives "/nodes/3/mesh".
  std::string Pointer() const {
    if (parent == nullptr) return std::string();
    return parent->Pointer() + "/" +
           (key.data() != nullptr ? std::string(key) : std::to_string(index));
  }
};

// Keeps the address of `parent`. A temporary passed straight into a check is fine, as it lives
// until that whole call returns.
Place Member(const Place& parent, std::string_view key) { return Place{&parent, key, 0}; }
Place Element(const Place& parent, std::size_t index) { return Place{&parent, {}, index}; }

// Never returns, so the code after a call may rely on the condition that was tested.
[[noreturn]] void Expect(const Place& place, const std::string& expected, const json& found) {
  throw Invalid{place.Pointer(), "expected " + expected + ", found " + Found(found)};
}

// The parser stores an integer as unsigned only when it has no minus sign, so -1 and 1.0 both
// fail. The comparison is made in 64 bits, before any narrowing: 2147483647 passes and 2147483648
// does not.
bool IsIndex(const json& value) {
  return value.is_number_unsigned() &&
         value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<int>::max());
}

// Declared ahead for the mutual recursion with CheckValue. No table leads back to itself, so the
// tables bound its depth, not the file.
void CheckObject(const json& object, const Place& place, const std::vector<Property>& properties);

void CheckValue(const json& value, const Place& place, const Property& property) {
  switch (property.kind) {
    case Kind::Index:
      // 3000000000 is a non-negative integer, so the general message below would contradict
      // itself; this one names the limit. An integer too big for 64 bits is stored as a floating
      // number and gets the general message.
      if (value.is_number_unsigned() && !IsIndex(value)) {
        throw Invalid{place.Pointer(), "expected a non-negative integer of at most " +
                                           std::to_string(std::numeric_limits<int>::max()) +
                                           ", found " + value.dump() + ", past the 32-bit range"};
      }
      if (!IsIndex(value)) Expect(place, "a non-negative integer", value);
      return;
    case Kind::Mode:
      // IsIndex comes first because get() would throw a type error on a string, which would lose
      // the pointer to the value.
      if (!IsIndex(value) || value.get<std::uint64_t>() > 6) {
        Expect(place, "a primitive mode from 0 to 6", value);
      }
      return;
    case Kind::String:
      if (!value.is_string()) Expect(place, "a string", value);
      return;
    case Kind::Bool:
      if (!value.is_boolean()) Expect(place, "a boolean", value);
      return;
    case Kind::Numbers:
      // Wrong type and wrong length share a message, and Found tells them apart: "scale": [1, 2]
      // gives "expected an array of 3 numbers, found an array of 2 elements".
      if (!value.is_array() || (property.count != 0 && value.size() != property.count)) {
        Expect(place, "an array of " + std::to_string(property.count) + " numbers", value);
      }
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_number()) Expect(Element(place, i), "a number", value[i]);
      }
      return;
    case Kind::Indices:
    case Kind::Strings:
      if (!value.is_array()) Expect(place, "an array", value);
      for (std::size_t i = 0; i < value.size(); ++i) {
        // A row made on the spot lets CheckValue judge each element. The key is only carried
        // along; the place tells the element, as in "/nodes/0/children/2".
        const Property item{property.key,
                            property.kind == Kind::Indices ? Kind::Index : Kind::String};
        CheckValue(value[i], Element(place, i), item);
      }
      return;
    case Kind::IndexMap:
      if (!value.is_object()) Expect(place, "an object", value);
      // The keys are free, such as the attribute names of a primitive, so only the values are
      // checked.
      for (const auto& item : value.items()) {
        if (!IsIndex(item.value())) {
          Expect(Member(place, item.key()), "a non-negative integer", item.value());
        }
      }
      return;
    case Kind::Object:
      if (!value.is_object()) Expect(place, "an object", value);
      CheckObject(value, place, *property.items);
      return;
    case Kind::Objects:
      if (!value.is_array()) Expect(place, "an array of objects", value);
      for (std::size_t i = 0; i < value.size(); ++i) {
        const Place item = Element(place, i);
        if (!value[i].is_object()) Expect(item, "an object", value[i]);
        CheckObject(value[i], item, *property.items);
      }
      return;
  }
}

// `object` must be a JSON object: find() on any other type returns end(), and every property would
// pass as absent. Callers therefore test is_object() first.
void CheckObject(const json& object, const Place& place, const std::vector<Property>& properties) {
  for (const Property& property : properties) {
    auto it = object.find(property.key);
    if (it != object.end()) CheckValue(*it, Member(place, property.key), property);
  }
}

// Reads four bytes as little-endian, from the highest down: 02 01 00 00 gives 1 << 8 | 2 = 258.
// The caller must make sure that `at` + 4 bytes exist.
std::uint32_t Read32(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) {
    // Without the cast, a byte from 0x80 up could be sign-extended and overwrite the higher bits.
    value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

// The JSON chunk of a binary glTF, or the whole text of a .gltf.
std::string_view JsonText(std::string_view bytes) {
  // Three 32-bit fields: magic, version and total length. The chunk header adds two more, the
  // chunk's length and its type.
  constexpr std::size_t kHeaderSize = 12;
  constexpr std::size_t kChunkHeaderSize = 8;
  constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
  // substr() clamps, so a file shorter than four bytes, even an empty one, is taken as text and
  // left to the parser to refuse.
  if (bytes.substr(0, 4) != "glTF") return bytes;
  // Guarantees 20 bytes, which covers every Read32 below; the last one reads bytes 16 to 19.
  if (bytes.size() < kHeaderSize + kChunkHeaderSize) {
    throw Invalid{"", "not a binary glTF: " + std::to_string(bytes.size()) +
                          " bytes, fewer than its headers need"};
  }
  const std::uint32_t version = Read32(bytes, 4);
  if (version != 2) {
    throw Invalid{"", "not glTF 2.0: the binary header says version " + std::to_string(version)};
  }
  const std::uint32_t length = Read32(bytes, 8);
  // Only a length beyond the file is refused; a file longer than its header says is accepted.
  if (length > bytes.size()) {
    throw Invalid{"", "a truncated binary glTF: its header says " + std::to_string(length) +
                          " bytes, the file has " + std::to_string(bytes.size())};
  }
  const std::uint32_t chunkLength = Read32(bytes, kHeaderSize);
  if (Read32(bytes, kHeaderSize + 4) != kJsonChunk) {
    throw Invalid{"", "not a binary glTF: its first chunk is not JSON"};
  }
  if (chunkLength > length - kHeaderSize - kChunkHeaderSize) {
    throw Invalid{"", "a truncated binary glTF: its JSON chunk of " + std::to_string(chunkLength) +
                          " bytes runs past the file's end"};
  }
  // A view into `bytes`, not a copy; BlankGltfNodes depends on that to find the text's offset.
  return bytes.substr(kHeaderSize + kChunkHeaderSize, chunkLength);
}

// Refuses objects and arrays nested deeper than kMaxGltfJsonDepth, before anything is
// parsed. A scan of the text rather than a parser callback: nlohmann/json's callback
// parser rescans an array's elements at the end of each one, quadratic in a file of
// many nodes.
void CheckNesting(std::string_view text) {
  // Counts objects and arrays together. Whether brackets pair up is left to the parser.
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') {
        // Skips the escaped character, so that \" does not end the string and a bracket after it
        // is not counted.
        ++i;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      // The 64th level passes, the 65th is refused.
      if (++depth > kMaxGltfJsonDepth) {
        throw Invalid{"", "JSON nested deeper than " + std::to_string(kMaxGltfJsonDepth) +
                              " levels (at byte " + std::to_string(i) + ")"};
      }
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
}

// REQUIRES: `document` passed CheckObject with kFile.
void Outline(const json& document, GltfOutline& outline) {
  // Buffers come before images, the order GltfOutline::uris promises. This function only appends
  // and sets flags, so the outline should start out fresh.
  for (const char* key : {"buffers", "images"}) {
    auto list = document.find(key);
    if (list == document.end()) continue;
    const bool buffer = std::string_view(key) == "buffers";
    for (std::size_t i = 0; i < list->size(); ++i) {
      const json& item = (*list)[i];
      auto uri = item.find("uri");
      // An item without a "uri" is passed over, such as a buffer held in the .glb itself.
      if (uri == item.end()) continue;
      // The index is the item's place in its own list, so skipped items still count. An absent
      // byteLength reads as 0; a present one has passed IsIndex, so value() cannot meet a wrong
      // type.
      outline.uris.push_back(GltfUri{"/" + std::string(key) + "/" + std::to_string(i) + "/uri",
                                     uri->get<std::string>(), buffer,
                                     buffer ? item.value("byteLength", std::uint64_t{0}) : 0});
    }
  }
  auto meshes = document.find("meshes");
  if (meshes != document.end()) {
    for (const json& mesh : *meshes) {
      auto primitives = mesh.find("primitives");
      if (primitives == mesh.end()) continue;
      for (const json& primitive : *primitives) {
        auto extensions = primitive.find("extensions");
        // The key's presence is enough. kDracoExtension must match the spelling in
        // kPrimitiveExtensions, or the type check and this test would look at different keys.
        if (extensions != primitive.end() && extensions->contains(kDracoExtension)) {
          outline.draco = true;
        }
      }
    }
  }
  auto views = document.find("bufferViews");
  if (views != document.end()) {
    for (const json& view : *views) {
      auto extensions = view.find("extensions");
      // Only views count here: the extension on a buffer does not set the flag.
      if (extensions != view.end() && extensions->contains(kMeshoptExtension)) {
        outline.meshopt = true;
      }
    }
  }
  auto required = document.find("extensionsRequired");
  if (required != document.end()) {
    for (const json& name : *required)
      outline.extensionsRequired.push_back(name.get<std::string>());
  }
}

}  // namespace

// JsonText may throw Invalid, which nothing here catches, so the bytes must have passed
// CheckGltfSchema first.
bool BlankGltfNodes(std::string& bytes) {
  const std::string_view view = JsonText(bytes);
  // Turns the read-only view into a writable pointer at the same offset of `bytes`, which must not
  // be resized while it is in use.
  char* const text = bytes.data() + (view.data() - bytes.data());
  const std::vector<GltfSpan> spans = GltfNodesArrays(view);
  for (const auto& [open, close] : spans) {
    // With [{},{}] from 10 to 16, the closing bracket goes to 11 and spaces to 12 through 16. For
    // an array already empty, the bracket overwrites itself and the fill covers nothing.
    text[open + 1] = ']';
    std::fill(text + open + 2, text + close + 1, ' ');
  }
  return !spans.empty();
}

// A refusal can come after `outline` was partly filled, so its content counts only when no error
// is returned.
std::optional<GltfSchemaError> CheckGltfSchema(std::string_view bytes, GltfOutline* outline) {
  try {
    const std::string_view text = JsonText(bytes);
    CheckNesting(text);
    json document;
    // Declared after `document`, so it is destroyed first, while the document still exists, on a
    // throw as well.
    const JsonReleaser<json> released(document);
    bool nodesRead = false;
    if (outline != nullptr) {
      // The fastest way first; each way that stops leaves nothing behind.
      const auto reset = [&] {
        ReleaseJson(document);
        document = json();
        ReleaseGltfNodes(outline->nodes);
        outline->nodes.clear();
        outline->withoutNodes.clear();
      };
      nodesRead = ReadGltfNodesFromText(text, document, outline->nodes, outline->withoutNodes);
      if (!nodesRead) {
        reset();
        // This way is not handed `withoutNodes`, which stays empty after the reset and so tells
        // the importer that no such text was made.
        nodesRead = ReadGltfNodesAsEvents(text, document, outline->nodes);
        if (!nodesRead) reset();
      }
    }
    // Reached when no outline is wanted or when both ways above returned false. Malformed text
    // throws here and is reported by the json::exception handler.
    if (!nodesRead) document = json::parse(text.begin(), text.end());
    // Needed before CheckObject, which would find no listed key in a top-level array and let it
    // pass.
    if (!document.is_object()) Expect(Place{}, "a JSON object", document);
    CheckObject(document, Place{}, kFile);
    if (outline != nullptr) {
      Outline(document, *outline);
      const auto nodes = document.find("nodes");
      // When one of the faster ways succeeded, the outline already has the nodes; otherwise they
      // are made here from the document, whose "nodes" is by now known to be an array of objects.
      if (!nodesRead && nodes != document.end()) {
        for (json& node : *nodes) outline->nodes.emplace_back() = GltfNodeOf(node);
      }
    }
  } catch (const Invalid& invalid) {
    return GltfSchemaError{invalid.pointer, invalid.message};
  } catch (const json::exception& e) {
    // "[json.exception.parse_error.101] parse error at line 1, ..." without its tag.
    std::string what = e.what();
    const std::size_t tag = what.find("] ");
    // rfind() from position 0 matches only at the very start, so a message without the tag is kept
    // whole.
    if (what.rfind("[json.exception.", 0) == 0 && tag != std::string::npos) what.erase(0, tag + 2);
    // The parser's message can quote bytes of the file, hence QuoteText. The pointer is empty
    // because the refusal concerns the whole file.
    return GltfSchemaError{
        "",
        "not a glTF file (neither the binary magic \"glTF\" nor valid JSON): " + QuoteText(what)};
  }
  return std::nullopt;
}

}  // namespace zot::tool
