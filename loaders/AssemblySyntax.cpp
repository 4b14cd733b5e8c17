/*
 * Turns the reader's enumerators into keys and wording: interface names, the keys each container
 * accepts, the slot of an array's elements, and the pieces of error messages. The key tables and
 * the interface table are constant, and the functions keep no state between calls, so they may be
 * called in any order. On a bad value, ExpectedIn gives what belonged in the slot and Found what
 * was there instead; ParserMessage rewords the parser's own exception text.
 */
#include "AssemblySyntax.h"

#include <utility>

#include "AssemblyDescription.h"
#include "TextEscape.h"

namespace zot::tool::assembly {
namespace {

// Read by both InterfaceNamed and InterfaceList, so a row added here is accepted in "without" and
// listed in the error messages at once.
constexpr std::pair<host::Interface, const char*> kInterfaceNames[] = {
    {host::Interface::Product, "ZOTIProduct"},
    {host::Interface::ProductRep, "ZOTIProductRep"},
    {host::Interface::Movable, "ZOTIMovable"},
    {host::Interface::LinkableObject, "ZOTILinkableObject"},
    {host::Interface::VisProperties, "ZOTIVisProperties"},
    {host::Interface::SpecObject, "ZOTISpecObject"},
    {host::Interface::SpecAttrAccess, "ZOTISpecAttrAccess"},
};

std::string InterfaceList() {
  std::string names;
  for (const auto& entry : kInterfaceNames) {
    names += names.empty() ? "" : ", ";
    names += entry.second;
  }
  return names;
}

constexpr Key kDocumentKeys[] = {
    {"description", Slot::kDescription}, {"root", Slot::kRoot}, {"active", Slot::kActive}};
// A key's index is its position here, "name" 0 up to "children" 10, so inserting or reordering
// rows moves the bits. "document" maps to kOwningDocument, since kDocument is the whole text.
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

// The KeySet only points at the array, so `keys` must outlive it; the tables above do, being at
// namespace scope.
template <std::size_t N>
constexpr KeySet Keys(const Key (&keys)[N]) {
  return {keys, N};
}

}  // namespace

// The match is exact, case included.
std::optional<host::Interface> InterfaceNamed(std::string_view name) {
  for (const auto& entry : kInterfaceNames) {
    if (name == entry.second) return entry.first;
  }
  return std::nullopt;
}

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
      // The 12 is spelled out here, apart from kPlacementCount; the two must change together.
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
    // Covers the slots that hold plain strings, such as names, ids and "hex". A new slot of
    // another type needs its own case, or its errors would ask for a string.
    default:
      return "a string";
  }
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
    // Arrays and kMismatch: a count of 0.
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
    // Meant for kActive, but object containers would land here too, so the answer means something
    // only for an array.
    default:
      return Slot::kActiveName;
  }
}

// One pass over the input, so the "~" written for a "/" is not escaped again: "a/b~c" becomes
// "a~1b~0c".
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

std::string QuotedString(std::string_view text) { return "the string \"" + QuoteText(text) + "\""; }

// `written` must be set for kFloat and `string` for kString, as both are dereferenced unchecked. A
// float is shown in the file's own spelling, so 1e2 stays "1e2".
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

std::string ParserMessage(const std::string& what, const std::string& token) {
  std::string_view rest(what);
  if (std::size_t tag = rest.find("] "); tag != std::string_view::npos) rest.remove_prefix(tag + 2);
  // Only a message starting with "parse error" has a position to drop; in others, a ": " may
  // belong to the text itself.
  if (rest.substr(0, 11) == "parse error") {
    if (std::size_t colon = rest.find(": "); colon != std::string_view::npos)
      rest.remove_prefix(colon + 2);
  }
  // The token is matched by its known length instead of by searching for the closing quote,
  // because it may contain quotes itself. With token 1e999, "number overflow parsing '1e999'" is
  // split around 1e999.
  for (std::string_view marker : {"; last read: '", "parsing '"}) {
    const std::size_t at = rest.find(marker);
    if (at == std::string_view::npos) continue;
    const std::size_t from = at + marker.size();
    // The order matters: once the token has matched, from + token.size() is within `rest`, so the
    // second substr cannot throw.
    if (rest.substr(from, token.size()) != token || rest.substr(from + token.size(), 1) != "'")
      continue;
    return EscapeText(rest.substr(0, from)) + QuoteText(token) +
           EscapeText(rest.substr(from + token.size()));
  }
  // No marker is followed by the token, so the whole remaining message is treated as quoted input.
  return QuoteText(rest);
}

// Reads an assembly file's events from nlohmann/json's SAX parser straight into an
// AssemblyDescription, in time and memory linear in the text. The first error in the
// file's order is kept and the rest of the text is only parsed, so that a syntax

}  // namespace zot::tool::assembly
