// Names for the document-type tags of export entries, for checks and renderings.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zot::reader {

enum class DocumentType { kPart, kFile, kDbms };

// The type a tag stands for: "PART", "FILE" or "DBMS"; nothing for other bytes.
std::optional<DocumentType> DocumentTypeOfTag(std::string_view tag);

// "PART", "FILE" or "DBMS".
const char* TagOf(DocumentType type);

// A short lower-case name: "part", "file" or "database".
const char* DocumentTypeName(DocumentType type);

// The bytes as printable ASCII, others (and the backslash) as \xNN: "PA\x00T".
std::string EscapeBytes(std::string_view bytes);

}  // namespace zot::reader
