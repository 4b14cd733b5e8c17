#include "AssemblyLoader.h"

#include <utility>

namespace zot::tool {

LoadResult LoadAssembly(const std::string& path, std::optional<InputFormat> /*format*/) {
  AssemblyResult parsed = LoadAssemblyFile(path);
  if (!parsed) return parsed.error();
  return LoadedAssembly{std::move(parsed.value()), {}};
}

}  // namespace zot::tool
