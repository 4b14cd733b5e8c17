// zot::files: text made safe to print, input names and formats, the version.
#include <ZOTPrsExport/Files.h>

#include "AssemblyLoader.h"
#include "Conversions.h"
#include "ExportRun.h"
#include "InputFile.h"
#include "LoadedAssembly.h"
#include "SvgPictureWriter.h"
#include "TextEscape.h"

namespace zot::files {

// The library's defaults are the road's.
static_assert(kDefaultMaxActiveNumbers == tool::kDefaultMaxActiveNumbers);
static_assert(kDefaultMaxStepInstances == tool::kDefaultMaxStepInstances);
static_assert(kDefaultStepTimeoutSeconds == tool::kDefaultStepTimeoutSeconds);
static_assert(kDefaultMaxSvgTriangles == writers::kDefaultMaxSvgTriangles);
static_assert(kQuoteLimit == zot::kQuoteLimit);

std::string QuoteText(std::string_view bytes, std::size_t limit) {
  return zot::QuoteText(bytes, limit);
}

std::string EscapeMessage(std::string_view message, std::size_t limit) {
  return zot::EscapeMessage(message, limit);
}

std::string InputName(const std::string& path) { return tool::InputName(path); }

bool SameFile(const std::string& a, const std::string& b) { return tool::SameFile(a, b); }

std::optional<InputFormat> InputFormatFromName(std::string_view name) {
  return LibraryFormat(tool::InputFormatFromName(name));
}

const char* InputFormatName(InputFormat format) {
  switch (format) {
    case InputFormat::kStep:
      return "step";
    case InputFormat::kGltf:
      return "gltf";
    case InputFormat::kJson:
      break;
  }
  return "json";
}

std::optional<InputFormat> InputFormatFromContent(std::string_view head) {
  return LibraryFormat(tool::InputFormatFromContent(head));
}

// The macro is expanded when the library is compiled, so this gives the version of the built
// library, whichever headers the calling program was compiled with.
const char* Version() { return ZOTPRSEXPORT_VERSION_STRING; }

}  // namespace zot::files
