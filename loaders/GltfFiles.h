// The files a glTF file's buffers and images name, for tinygltf. Every URI of the
// file is checked before tinygltf runs (CheckGltfUris): a buffer's must name a
// regular file of its byteLength inside the glTF file's folder tree, and only the
// files so checked exist for tinygltf, read from the very file opened for the check.
// Images are checked alike, and read only when asked for (the geometry's textures)
// and no larger than kMaxImageFileBytes; a larger one is not read, and its texture
// is not carried.
#pragma once

#include <tiny_gltf.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "AssemblyFile.h"
#include "FileDescriptor.h"
#include "GltfSchema.h"

namespace zot::tool {

// The largest image file read: an image is drawn, not searched, so a larger one is
// taken for a fault rather than held in memory.
constexpr std::uint64_t kMaxImageFileBytes = std::uint64_t{256} << 20;

// The buffer and image files that tinygltf may read, each open since its check, by the path
// tinygltf asks for (the glTF file's folder joined with the decoded URI).
struct AllowedFiles {
  struct File {
    FileDescriptor fd;
    std::size_t size = 0;
  };
  std::map<std::string, File> files;
};

// Checks every URI of `outline` against the folder `baseDir` ("" for the current
// one) of the glTF file named `source`, opening each confined to that folder's tree
// (ConfinedFile.h); fills `allowed` with the buffers opened, and with the images when
// `readImages`.
std::optional<AssemblyError> CheckGltfUris(const GltfOutline& outline, const std::string& source,
                                           const std::string& baseDir, AllowedFiles& allowed,
                                           bool readImages = false);

// tinygltf's file system: only the files of `allowed` exist and are read, and nothing
// is written; null `allowed`: no file exists (a buffer with a file URI is missing).
tinygltf::FsCallbacks GltfFileCallbacks(AllowedFiles* allowed);

}  // namespace zot::tool
