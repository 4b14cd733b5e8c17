// zot::files: an export sequence drawn as a glTF scene or an SVG picture.
#include <ZOTPrsExport/Files.h>

#include <ios>
#include <sstream>

#include "AssemblyState.h"
#include "Conversions.h"
#include "IndexedExport.h"
#include "OutputFile.h"
#include "OutputFormats.h"

namespace zot::files {
namespace {

// These names must match rows of the format table, because the lookup answers an unknown name with
// the text format instead of an error.
const char* FormatName(SceneFormat format) {
  switch (format) {
    case SceneFormat::kGltf:
      return "gltf";
    case SceneFormat::kGlb:
      return "glb";
    case SceneFormat::kSvg:
      return "svg";
  }
  return "gltf";
}

}  // namespace

Result<std::string> WriteScene(std::string_view bytes, const Assembly* assembly,
                               const SceneOptions& options) {
  IndexedExport indexed;
  if (auto error = IndexExport(bytes, "", assembly, indexed)) return *error;
  const tool::OutputFormat& format = tool::FindOutputFormat(FormatName(options.format));
  // Filled by position, so the order must follow ViewInput's fields. It points into `indexed`,
  // which therefore has to live until the writer returns. `maxTriangles` and `rewind` keep their
  // defaults.
  tool::ViewInput input{bytes, &indexed.index, &indexed.tree,
                        assembly != nullptr ? &Assembly::State::Of(*assembly).loaded : nullptr,
                        ToolView(options.view)};
  input.compression = ToolCompression(options.compression);
  std::ostringstream out;
  const std::string unwritable = format.write(out, input);
  if (!unwritable.empty()) {
    return Error{ErrorKind::kUnwritable,
                 std::string("cannot write the export as ") + format.name + ": " + unwritable};
  }
  return out.str();
}

// The scene is rendered whole in memory before the path is opened, so an export that cannot be
// drawn leaves the path untouched.
std::optional<Error> WriteSceneFile(const std::string& path, std::string_view bytes,
                                    const Assembly* assembly, const SceneOptions& options) {
  auto scene = WriteScene(bytes, assembly, options);
  if (!scene) return scene.error();
  auto opened = tool::OutputFile::Open(path);
  if (!opened) return Error{ErrorKind::kUnwritable, opened.error()};
  tool::OutputFile& file = *opened.value();
  try {
    file.stream().write(scene.value().data(), static_cast<std::streamsize>(scene.value().size()));
  } catch (const std::ios_base::failure&) {
    // Returning without Commit lets OutputFile's destructor close the output and remove the
    // temporary.
    return Error{ErrorKind::kUnwritable, file.Failure()};
  }
  // Needed even after a write that succeeded: buffered bytes may still fail here, and a temporary
  // replaces its target only now.
  auto committed = file.Commit();
  if (!committed) return Error{ErrorKind::kUnwritable, committed.error()};
  return std::nullopt;
}

}  // namespace zot::files
