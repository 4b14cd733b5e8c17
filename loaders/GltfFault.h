// A fault found in a glTF file while tinygltf's model of it is checked and read:
// thrown inside the importer (GltfAssembly.cpp, GltfMeshes.cpp) and turned into an
// AssemblyError naming the place at the importer's entry.
#pragma once

#include <string>

namespace zot::tool::gltf {

struct Invalid {
  std::string pointer;  // JSON pointer of the faulty value
  std::string message;
};

[[noreturn]] inline void Fail(const std::string& pointer, const std::string& message) {
  throw Invalid{pointer, message};
}

}  // namespace zot::tool::gltf
