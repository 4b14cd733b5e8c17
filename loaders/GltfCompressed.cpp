/*
 * Rewrites the JSON of a .gltf or .glb file where compression extensions are in use, then puts it
 * back into its container. RewrittenForTinygltf parses the JSON, lets MoveDracoIndices and
 * PointMeshoptViews edit that one document in place, each only when the outline reports its
 * extension, and serializes the result. For a .glb it rebuilds both length fields around the new
 * JSON and copies what follows that chunk unchanged.
 */
#include "GltfCompressed.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonRelease.h"

namespace zot::tool {
namespace {

using nlohmann::json;

void MoveDracoIndices(json& document) {
  auto meshes = document.find("meshes");
  if (meshes == document.end()) return;
  for (json& mesh : *meshes) {
    if (!mesh.contains("primitives")) continue;
    for (json& primitive : mesh["primitives"]) {
      if (!primitive.contains("extensions") || !primitive["extensions"].contains(kDracoExtension)) {
        continue;
      }
      json& draco = primitive["extensions"][kDracoExtension];
      // Erased before the test below, so that an "indices" found in the extension afterwards can
      // only be the primitive's own.
      draco.erase("indices");
      if (primitive.contains("indices")) {
        draco["indices"] = primitive["indices"];
        primitive.erase("indices");
      }
    }
  }
}

bool IsFallback(const json& buffer) {
  if (buffer.contains("uri") || !buffer.contains("extensions")) return false;
  const json& extensions = buffer["extensions"];
  if (!extensions.is_object() || !extensions.contains(kMeshoptExtension)) return false;
  const json& meshopt = extensions[kMeshoptExtension];
  return meshopt.is_object() && meshopt.value("fallback", false) == true;
}

void PointMeshoptViews(json& document) {
  auto views = document.find("bufferViews");
  auto buffers = document.find("buffers");
  if (views == document.end() || buffers == document.end()) return;
  for (json& view : *views) {
    if (!view.contains("extensions") || !view["extensions"].contains(kMeshoptExtension)) continue;
    json& meshopt = view["extensions"][kMeshoptExtension];
    meshopt.erase("decodedByteLength");
    if (!meshopt.contains("buffer") || !meshopt.contains("byteLength")) continue;
    // Saved before byteLength is overwritten below. A view of 1200 decoded bytes stored in 300
    // ends with decodedByteLength 1200 and byteLength 300.
    meshopt["decodedByteLength"] = view.value("byteLength", json(0));
    view["buffer"] = meshopt["buffer"];
    view["byteOffset"] = meshopt.value("byteOffset", json(0));
    view["byteLength"] = meshopt["byteLength"];
  }
  // The fallback buffers are dropped, the others renumbered; a view still on a
  // fallback buffer (one whose extension lacks its compressed bytes) is left on
  // buffer -1, which the importer refuses.
  constexpr std::int64_t kDropped = -1;
  // Maps old buffer numbers to new ones: with a fallback as the second of three buffers it holds
  // 0, -1, 1.
  std::vector<std::int64_t> renumbered(buffers->size());
  json kept = json::array();
  for (std::size_t i = 0; i < buffers->size(); ++i) {
    if (IsFallback((*buffers)[i])) {
      renumbered[i] = kDropped;
      continue;
    }
    renumbered[i] = static_cast<std::int64_t>(kept.size());
    kept.push_back(std::move((*buffers)[i]));
  }
  *buffers = std::move(kept);
  // Runs after the views were pointed at their compressed buffers, because those numbers are old
  // ones too and need the same mapping. A number past the table is left as it is.
  for (json& view : *views) {
    const std::uint64_t buffer = view.value("buffer", std::uint64_t{0});
    if (buffer < renumbered.size()) view["buffer"] = renumbered[buffer];
  }
}

}  // namespace

std::string RewrittenForTinygltf(std::string_view bytes, const GltfOutline& outline) {
  const bool binary = bytes.substr(0, 4) == "glTF";
  constexpr std::size_t kJsonAt = 20;  // after the file's and the JSON chunk's headers
  std::uint32_t chunkLength = 0;
  std::string_view text = bytes;
  if (binary) {
    for (int i = 3; i >= 0; --i) {
      // Little-endian, read from the highest byte down: 34 12 00 00 gives 0x1234.
      chunkLength = chunkLength << 8 | static_cast<unsigned char>(bytes[12 + i]);
    }
    text = bytes.substr(kJsonAt, chunkLength);
  }
  json document = json::parse(text.begin(), text.end());
  const JsonReleaser<json> released(document);
  if (outline.draco) MoveDracoIndices(document);
  if (outline.meshopt) PointMeshoptViews(document);
  std::string moved = document.dump();
  if (!binary) return moved;
  while (moved.size() % 4 != 0) moved += ' ';
  // Found by the old chunk length, while the header below carries the new, padded one. JSON of 61
  // bytes is padded to 64, so with 100 bytes of rest the file length is 20 + 64 + 100 = 184.
  const std::string_view rest = bytes.substr(kJsonAt + chunkLength);
  const std::uint64_t length = kJsonAt + moved.size() + rest.size();
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  const auto put32 = [&](std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  out.append(bytes.substr(0, 8));  // magic and version
  put32(length);
  put32(moved.size());
  out.append(bytes.substr(16, 4));  // the chunk type "JSON"
  out += moved;
  out.append(rest);
  return out;
}

}  // namespace zot::tool
