// The loaders behind one call: an assembly file of any supported format to its
// description (and, where the format carries it, its geometry), or an error value
// that names the file and the place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "AssemblyDescription.h"
#include "AssemblyFile.h"
#include "AssemblyGeometry.h"
#include "Expected.h"

namespace zot::tool {

enum class InputFormat { Json };

struct LoadedAssembly {
  AssemblyDescription description;
  AssemblyGeometry geometry;  // empty for formats without geometry
};

using LoadResult = Expected<LoadedAssembly, AssemblyError>;

// Loads the file at `path`; `format` absent: recognised from the file's content.
LoadResult LoadAssembly(const std::string& path, std::optional<InputFormat> format = {});

}  // namespace zot::tool
