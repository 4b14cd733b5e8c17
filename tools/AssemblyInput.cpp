/*
 * Turns a command's input choice into a loaded assembly. Text from standard input or the embedded
 * sample is parsed in memory, while a named file is checked for readability and then handed to the
 * loaders. A step that fails ends the function with its message as the error.
 */
#include "AssemblyInput.h"

#include <optional>
#include <string_view>
#include <utility>

#include "InputFile.h"
#include "SampleAssembly.h"

namespace zot::tool {

Expected<LoadedAssembly, std::string> LoadAssemblyInput(const AssemblyInput& input,
                                                        std::istream& in,
                                                        const LoadOptions& options) {
  if (!input.given || input.path == "-") {
    std::string text;
    std::string source = kSampleAssemblySource;
    if (input.given) {
      auto read = ReadInput("-", in);
      if (!read) return read.error().message;
      text = std::move(read.value());
      source = InputName("-");
    }
    // `text` is declared in the outer block because the view passed here points into it.
    AssemblyResult parsed =
        ParseAssembly(input.given ? std::string_view(text) : SampleAssemblyText(), source);
    if (!parsed) return parsed.error().ToString();
    return LoadedAssembly{std::move(parsed.value()), {}};
  }
  auto readable = CheckInput(input.path);
  if (!readable) return readable.error().message;
  std::optional<InputFormat> format;
  if (!input.format.empty()) format = InputFormatFromName(input.format);
  LoadResult loaded = LoadAssembly(input.path, format, options);
  if (!loaded) return loaded.error().ToString();
  return std::move(loaded.value());
}

}  // namespace zot::tool
