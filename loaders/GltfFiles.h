// The files a glTF file's buffers and images name, for tinygltf. Every URI of the
// file is checked before tinygltf runs (CheckGltfUris): a buffer's must name a
// regular file of its byteLength inside the glTF file's folder tree, and only the
// files so checked exist for tinygltf. Images are checked alike but never read: the
// importer reads no material, so an image of any size costs a stat.
#pragma once

#include <tiny_gltf.h>

#include <optional>
#include <set>
#include <string>

#include "AssemblyFile.h"
#include "GltfSchema.h"

namespace zot::tool {

// The canonical paths of the buffers that tinygltf may read.
struct AllowedFiles {
  std::set<std::string> paths;
};

// Checks every URI of `outline` against the folder `baseDir` ("" for the current
// one) of the glTF file named `source`; fills `allowed` with the buffers' canonical
// paths.
std::optional<AssemblyError> CheckGltfUris(const GltfOutline& outline, const std::string& source,
                                           const std::string& baseDir, AllowedFiles& allowed);

// tinygltf's file system: only the files of `allowed` exist and are read, and nothing
// is written; null `allowed`: no file exists (a buffer with a file URI is missing).
tinygltf::FsCallbacks GltfFileCallbacks(AllowedFiles* allowed);

}  // namespace zot::tool
