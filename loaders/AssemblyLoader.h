// The loaders behind one call: an assembly file of any supported format to its
// description (and, where the format carries it, its geometry), or an error value
// that names the file and the place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <ZOTPrsExport/Expected.h>
#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "InputSource.h"
#include "LoadedAssembly.h"

namespace zot::tool {

// json: the assembly file of docs/assembly-format.md; step: ISO 10303-21 (AP203,
// AP214, AP242); gltf: glTF 2.0, as JSON (.gltf) or binary (.glb).
enum class InputFormat { Json, Step, Gltf };

using LoadResult = Expected<LoadedAssembly, AssemblyError>;

// "json", "step" or "gltf"; absent for anything else.
std::optional<InputFormat> InputFormatFromName(std::string_view name);

// The format of a file whose first bytes are `head` (a few hundred are enough): STEP
// when it starts with "ISO-10303-21;", glTF when with the binary magic "glTF" or when it
// is a JSON object whose first key is not one of the assembly file's ("root",
// "description", "active"). Bytes that show no format fall back on the path's
// extension (.stp, .step, .gltf, .glb), then on the assembly file when they begin
// like JSON (or there are none), so that a broken file still gets its own format's
// error. Absent when nothing shows a format: an OBJ file, a picture, zeros.
std::optional<InputFormat> DetectInputFormat(std::string_view head, const std::string& path);

// Why a file that DetectInputFormat recognises as nothing is refused: the formats
// zotprs reads.
std::string UnrecognisedFormat();

// The format the first bytes `head` show by themselves, as DetectInputFormat tells it
// before it falls back on the path; absent when they show none.
std::optional<InputFormat> InputFormatFromContent(std::string_view head);

// Loads from the opened input (InputSource.h), reading its descriptor; `format`
// absent: recognised as DetectInputFormat says from input.head and input.path. A pipe
// or a device (a process substitution, /dev/stdin) is read once and must hold an
// assembly file: its first bytes are looked at before the rest is read, so that a
// stream that is not one (/dev/zero) is refused at once, and it is read up to
// kMaxStreamBytes (ChunkedFileInput.h). A STEP file's reader opens it again by its
// path, as it opens the files it references.
LoadResult LoadAssembly(InputSource& input, std::optional<InputFormat> format = {},
                        const LoadOptions& options = {});

// Opens the file at `path` (OpenInputFile) and loads from it; a failure to open it is
// an AssemblyError naming `path` ("cannot open: ...", a directory "cannot read: ...").
LoadResult LoadAssembly(const std::string& path, std::optional<InputFormat> format = {},
                        const LoadOptions& options = {});

}  // namespace zot::tool
