/*
 * Translates between entry tags and document types, and renders arbitrary bytes as printable ASCII
 * for messages.
 */
#include "DocumentTags.h"

#include "ExportFormat.h"

namespace zot::reader {

// The whole tag must match, including length and case.
std::optional<DocumentType> DocumentTypeOfTag(std::string_view tag) {
  if (tag == format::kTagPart) return DocumentType::kPart;
  if (tag == format::kTagFile) return DocumentType::kFile;
  if (tag == format::kTagDbms) return DocumentType::kDbms;
  return std::nullopt;
}

const char* TagOf(DocumentType type) {
  switch (type) {
    case DocumentType::kPart:
      return format::kTagPart;
    case DocumentType::kFile:
      return format::kTagFile;
    case DocumentType::kDbms:
      return format::kTagDbms;
  }
  // Reached only for a value outside the enumerators, so callers still get a valid string.
  return "";
}

const char* DocumentTypeName(DocumentType type) {
  switch (type) {
    case DocumentType::kPart:
      return "part";
    case DocumentType::kFile:
      return "file";
    case DocumentType::kDbms:
      return "database";
  }
  return "";
}

std::string EscapeBytes(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size());
  for (char c : bytes) {
    // Plain char may be signed, and a negative value would index kHex out of range. Byte 0xe9
    // gives digits 14 and 9, written \xe9.
    auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && byte != '\\') {
      text += c;
    } else {
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 0xf];
    }
  }
  return text;
}

}  // namespace zot::reader
