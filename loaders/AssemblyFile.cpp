#include "AssemblyFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace zot::tool {
namespace {

using nlohmann::json;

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
// Instances nest at most this deep, so that the recursive checks, the builder and
// the views cannot exhaust the stack on a hostile file.
constexpr int kMaxDepth = 1000;

// Raised inside this file only; ParseAssembly turns it into an AssemblyError.
struct Invalid {
  std::string pointer;
  std::string message;
};

std::string EscapeToken(const std::string& key) {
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

std::string Child(const std::string& pointer, const std::string& key) {
  return pointer + "/" + EscapeToken(key);
}

std::string Child(const std::string& pointer, std::size_t index) {
  return pointer + "/" + std::to_string(index);
}

// What a value is, for errors: "the string \"x\"", "an array of 3 elements", ...
std::string Found(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case json::value_t::string:
      return "the string " + value.dump();
    case json::value_t::array:
      return "an array of " + std::to_string(value.size()) + " elements";
    case json::value_t::object:
      return "an object";
    default:
      return "the number " + value.dump();
  }
}

[[noreturn]] void Fail(const std::string& pointer, const std::string& message) {
  throw Invalid{pointer, message};
}

[[noreturn]] void Expect(const std::string& pointer, const std::string& expected,
                         const json& found) {
  Fail(pointer, "expected " + expected + ", found " + Found(found));
}

// Rejects every key of `object` outside `allowed`.
void CheckKeys(const json& object, const std::string& pointer,
               std::initializer_list<const char*> allowed) {
  for (const auto& item : object.items()) {
    bool known = false;
    std::string list;
    for (const char* key : allowed) {
      known = known || item.key() == key;
      list += list.empty() ? "" : ", ";
      list += key;
    }
    if (!known) {
      Fail(Child(pointer, item.key()),
           "unknown key \"" + item.key() + "\"; expected one of " + list);
    }
  }
}

const std::string& StringAt(const json& value, const std::string& pointer) {
  if (!value.is_string()) Expect(pointer, "a string", value);
  return value.get_ref<const std::string&>();
}

std::int32_t Int32At(const json& value, const std::string& pointer) {
  constexpr const char* kExpected = "a 32-bit signed integer";
  if (value.is_number_unsigned()) {
    if (value.get<std::uint64_t>() >
        static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      Expect(pointer, kExpected, value);
    }
    return static_cast<std::int32_t>(value.get<std::uint64_t>());
  }
  if (!value.is_number_integer()) Expect(pointer, kExpected, value);
  std::int64_t v = value.get<std::int64_t>();
  if (v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max()) {
    Expect(pointer, kExpected, value);
  }
  return static_cast<std::int32_t>(v);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Identifier bytes: a text taken as its UTF-8 bytes, or {"hex": "..."}.
std::string IdentifierAt(const json& value, const std::string& pointer) {
  if (value.is_string()) return value.get<std::string>();
  if (!value.is_object()) {
    Expect(pointer, "a string, {\"hex\": \"...\"} or null", value);
  }
  CheckKeys(value, pointer, {"hex"});
  const std::string hexPointer = Child(pointer, "hex");
  if (!value.contains("hex")) Fail(pointer, "expected the key \"hex\"");
  const std::string& hex = StringAt(value["hex"], hexPointer);
  std::string bytes;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = HexDigit(hex[i]);
    int low = i + 1 < hex.size() ? HexDigit(hex[i + 1]) : -1;
    if (high < 0 || low < 0) {
      Expect(hexPointer, "an even number of hexadecimal digits", value["hex"]);
    }
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

std::array<double, kPlacementCount> PlacementAt(const json& value, const std::string& pointer) {
  if (!value.is_array() || value.size() != kPlacementCount) {
    Expect(pointer, "an array of 12 numbers", value);
  }
  std::array<double, kPlacementCount> coef{};
  for (std::size_t i = 0; i < kPlacementCount; ++i) {
    if (!value[i].is_number()) Expect(Child(pointer, i), "a number", value[i]);
    coef[i] = value[i].get<double>();
  }
  return coef;
}

std::vector<DocumentDescription> RepresentationAt(const json& value, const std::string& pointer) {
  if (!value.is_object()) Expect(pointer, "an object with \"documents\"", value);
  CheckKeys(value, pointer, {"documents"});
  if (!value.contains("documents")) Fail(pointer, "expected the key \"documents\"");
  const std::string listPointer = Child(pointer, "documents");
  const json& list = value["documents"];
  if (!list.is_array()) Expect(listPointer, "an array of documents", list);
  std::vector<DocumentDescription> documents;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::string docPointer = Child(listPointer, i);
    const json& doc = list[i];
    if (!doc.is_object()) Expect(docPointer, "a document {\"type\": ..., \"id\": ...}", doc);
    CheckKeys(doc, docPointer, {"type", "id"});
    if (!doc.contains("type")) Fail(docPointer, "expected the key \"type\"");
    if (!doc.contains("id")) Fail(docPointer, "expected the key \"id\" (null: no identifier)");
    DocumentDescription d;
    d.type = StringAt(doc["type"], Child(docPointer, "type"));
    if (!doc["id"].is_null()) d.id = StringAt(doc["id"], Child(docPointer, "id"));
    documents.push_back(std::move(d));
  }
  return documents;
}

std::vector<host::Interface> WithoutAt(const json& value, const std::string& pointer) {
  std::string names;
  for (const auto& entry : kInterfaceNames) {
    names += names.empty() ? "" : ", ";
    names += entry.second;
  }
  if (!value.is_array()) Expect(pointer, "an array of interface names (" + names + ")", value);
  std::vector<host::Interface> off;
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string itemPointer = Child(pointer, i);
    bool known = false;
    if (value[i].is_string()) {
      for (const auto& entry : kInterfaceNames) {
        if (value[i].get_ref<const std::string&>() == entry.second) {
          off.push_back(entry.first);
          known = true;
        }
      }
    }
    if (!known) Expect(itemPointer, "one of " + names, value[i]);
  }
  return off;
}

InstanceDescription InstanceAt(const json& value, const std::string& pointer, int depth) {
  if (!value.is_object()) Expect(pointer, "an instance object", value);
  if (depth > kMaxDepth) {
    Fail(pointer, "expected instances nested at most " + std::to_string(kMaxDepth) + " deep");
  }
  CheckKeys(value, pointer,
            {"name", "shown", "reference", "identifier", "document", "component", "position",
             "placement", "representation", "without", "children"});
  InstanceDescription inst;
  if (!value.contains("name")) Fail(pointer, "expected the key \"name\"");
  inst.name = StringAt(value["name"], Child(pointer, "name"));
  if (inst.name.empty()) Expect(Child(pointer, "name"), "a non-empty name", value["name"]);

  if (value.contains("shown")) {
    const json& shown = value["shown"];
    if (!shown.is_boolean()) Expect(Child(pointer, "shown"), "a boolean", shown);
    inst.shown = shown.get<bool>();
  }
  if (value.contains("reference")) {
    inst.reference = StringAt(value["reference"], Child(pointer, "reference"));
    if (inst.reference.empty()) {
      Expect(Child(pointer, "reference"), "a non-empty reference name", value["reference"]);
    }
  }
  if (value.contains("identifier")) {
    const json& id = value["identifier"];
    if (id.is_null()) {
      inst.hasPersistentObject = false;
    } else {
      inst.identifier = IdentifierAt(id, Child(pointer, "identifier"));
    }
  }
  if (value.contains("document")) {
    const json& doc = value["document"];
    if (doc.is_null()) {
      inst.hasDocument = false;
    } else {
      inst.document = StringAt(doc, Child(pointer, "document"));
    }
  }
  if (value.contains("component")) {
    inst.component = Int32At(value["component"], Child(pointer, "component"));
  }
  if (value.contains("position")) {
    inst.position = Int32At(value["position"], Child(pointer, "position"));
  }
  if (value.contains("placement")) {
    inst.placement = PlacementAt(value["placement"], Child(pointer, "placement"));
  }
  if (value.contains("representation")) {
    inst.representation =
        RepresentationAt(value["representation"], Child(pointer, "representation"));
  }
  if (value.contains("without")) {
    inst.without = WithoutAt(value["without"], Child(pointer, "without"));
  }
  if (value.contains("children")) {
    const std::string listPointer = Child(pointer, "children");
    const json& list = value["children"];
    if (!list.is_array()) Expect(listPointer, "an array of instances", list);
    std::map<std::string, std::size_t> seen;  // sibling name -> its index
    for (std::size_t i = 0; i < list.size(); ++i) {
      InstanceDescription child = InstanceAt(list[i], Child(listPointer, i), depth + 1);
      auto [it, fresh] = seen.emplace(child.name, i);
      if (!fresh) {
        Fail(Child(Child(listPointer, i), "name"),
             "expected a name unique among its siblings, found \"" + child.name +
                 "\" again (first at " + Child(listPointer, it->second) + ")");
      }
      inst.children.push_back(std::move(child));
    }
  }
  return inst;
}

std::vector<std::string> ActiveAt(const json& value, const std::string& pointer,
                                  const InstanceDescription& root) {
  if (!value.is_array() || value.empty()) {
    Expect(pointer, "an array of instance names from the root down", value);
  }
  std::vector<std::string> path;
  const InstanceDescription* at = nullptr;
  std::string where;  // the path named so far, for errors
  for (std::size_t i = 0; i < value.size(); ++i) {
    const std::string itemPointer = Child(pointer, i);
    const std::string& name = StringAt(value[i], itemPointer);
    if (at == nullptr) {
      if (name != root.name) Expect(itemPointer, "the root's name \"" + root.name + "\"", value[i]);
      at = &root;
    } else {
      const InstanceDescription* next = nullptr;
      for (const auto& child : at->children) {
        if (child.name == name) next = &child;
      }
      if (next == nullptr) {
        Expect(itemPointer, "the name of a child of " + where, value[i]);
      }
      at = next;
    }
    where += "/" + name;
    path.push_back(name);
  }
  return path;
}

// Finds duplicate keys, which the parser would otherwise resolve silently by keeping
// the last one. Tracks the JSON pointer of the value being parsed.
class DuplicateKeyCheck {
 public:
  bool operator()(int /*depth*/, json::parse_event_t event, json& parsed) {
    switch (event) {
      case json::parse_event_t::object_start:
        frames_.push_back(Frame{false, 0, {}, {}});
        break;
      case json::parse_event_t::array_start:
        frames_.push_back(Frame{true, 0, {}, {}});
        break;
      case json::parse_event_t::key: {
        Frame& top = frames_.back();
        top.key = parsed.get<std::string>();
        if (!top.keys.insert(top.key).second) {
          Fail(Pointer(), "expected each key once in an object, found \"" + top.key + "\" again");
        }
        break;
      }
      case json::parse_event_t::object_end:
      case json::parse_event_t::array_end:
        frames_.pop_back();
        Completed();
        break;
      case json::parse_event_t::value:
        Completed();
        break;
    }
    return true;
  }

 private:
  struct Frame {
    bool isArray;
    std::size_t index;
    std::string key;
    std::set<std::string> keys;
  };

  void Completed() {
    if (!frames_.empty() && frames_.back().isArray) ++frames_.back().index;
  }

  std::string Pointer() const {
    std::string pointer;
    for (const Frame& f : frames_)
      pointer = f.isArray ? Child(pointer, f.index) : Child(pointer, f.key);
    return pointer;
  }

  std::vector<Frame> frames_;
};

// Line and column (1-based) of the byte at 0-based offset `at`.
std::pair<std::size_t, std::size_t> LineAndColumn(std::string_view text, std::size_t at) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

}  // namespace

std::string AssemblyError::ToString() const {
  std::ostringstream out;
  out << source;
  if (line > 0) out << ':' << line << ':' << column;
  out << ": ";
  if (line == 0 && !pointer.empty()) out << "at " << pointer << ": ";
  out << message;
  return out.str();
}

AssemblyResult ParseAssembly(std::string_view text, const std::string& source) {
  json document;
  try {
    DuplicateKeyCheck check;
    document = json::parse(text.begin(), text.end(), std::ref(check));
  } catch (const json::parse_error& e) {
    AssemblyError error;
    error.source = source;
    // e.byte is 1-based and points at the last byte read.
    std::tie(error.line, error.column) = LineAndColumn(text, e.byte > 0 ? e.byte - 1 : 0);
    std::string what = e.what();
    const std::string marker = ": ";
    std::size_t cut = what.find("parse error");
    std::size_t colon = what.find(marker, cut == std::string::npos ? 0 : cut);
    error.message = colon == std::string::npos ? what : what.substr(colon + marker.size());
    error.message = "not valid JSON: " + error.message;
    return error;
  } catch (const Invalid& e) {
    return AssemblyError{source, e.pointer, 0, 0, e.message};
  } catch (const json::exception& e) {
    // A number too large for a double ("1e400") is out of range, not a parse error,
    // and carries no position.
    const std::string what = e.what();
    const std::size_t cut = what.find("] ");
    return AssemblyError{
        source, "", 0, 0,
        "not valid JSON: " + (cut == std::string::npos ? what : what.substr(cut + 2))};
  }

  try {
    if (!document.is_object()) Expect("", "an object with \"root\"", document);
    CheckKeys(document, "", {"description", "root", "active"});
    AssemblyDescription description;
    if (document.contains("description")) {
      description.description = StringAt(document["description"], "/description");
    }
    if (!document.contains("root")) Fail("", "expected the key \"root\"");
    description.root = InstanceAt(document["root"], "/root", 1);
    if (document.contains("active") && !document["active"].is_null()) {
      description.active = ActiveAt(document["active"], "/active", description.root);
    }
    return description;
  } catch (const Invalid& e) {
    return AssemblyError{source, e.pointer, 0, 0, e.message};
  } catch (const json::exception& e) {
    // A check above missed a type; the diagnostics put the pointer into the text.
    return AssemblyError{source, "", 0, 0, e.what()};
  }
}

AssemblyResult LoadAssemblyFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return AssemblyError{path, "", 0, 0, std::string("cannot open: ") + std::strerror(errno)};
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    return AssemblyError{path, "", 0, 0, std::string("cannot read: ") + std::strerror(errno)};
  }
  return ParseAssembly(text.str(), path);
}

}  // namespace zot::tool
