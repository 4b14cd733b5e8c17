// The assembly description's data: an assembly as an assembly file describes it,
// checked, with every absent field still absent so that the host builder's own
// defaults apply. Free of the platform's headers (the host's interface enumeration is
// only declared), so that code built against another framework's headers, such as
// Open CASCADE's, which declare their own GUID, can fill it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zot::host {
enum class Interface : std::uint32_t;  // host/Assembly.h
}  // namespace zot::host

namespace zot::tool {

// Instances nest at most this deep in a description made by the importers, so that the
// recursive builder and views cannot exhaust the stack on a hostile file.
constexpr int kMaxInstanceDepth = 1000;

struct DocumentDescription {
  std::string type;
  // The identifier text; absent: the document lacks the identifier interface.
  std::optional<std::string> id;
};

struct InstanceDescription {
  std::string name;
  bool shown = true;
  std::string reference;  // empty: the instance's own name
  // Persistent identifier bytes. Absent: the name; hasPersistentObject false: none.
  bool hasPersistentObject = true;
  std::optional<std::string> identifier;
  // Owning document's storage name. Absent: the parent's ("" for the root);
  // hasDocument false: none.
  bool hasDocument = true;
  std::optional<std::string> document;
  std::optional<std::int32_t> component;  // "_Component"
  std::optional<std::int32_t> position;   // "_Position"
  std::optional<std::array<double, 12>> placement;
  std::optional<std::vector<DocumentDescription>> representation;
  std::vector<host::Interface> without;  // interfaces switched off
  std::vector<InstanceDescription> children;
};

struct AssemblyDescription {
  std::string description;  // free text, for the reader of the file
  InstanceDescription root;
  // Instance names from the root down to the active object; absent: no editor.
  std::optional<std::vector<std::string>> active;
};

}  // namespace zot::tool
