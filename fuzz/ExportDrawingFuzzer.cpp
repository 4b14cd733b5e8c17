// Fuzzes what zotprs decode --format gltf, glb and svg do with arbitrary bytes: the
// scene made of whatever decodes, written in both glTF containers and as a picture.
// Every second part gets a small mesh, so that hostile placements reach the meshes'
// writing, projection and hidden-triangle search too, and a name made of its tag's
// bytes, which the legends and mesh names escape.

#include <cstddef>
#include <cstdint>

#include "ExportDecoder.h"
#include "ExportScene.h"
#include "GltfSceneWriter.h"
#include "SvgPictureWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot;
  reader::DecodedExport decoded;
  if (!reader::DecodeExport(data, size, &decoded).ok()) return 0;
  tool::AssemblyGeometry geometry;
  for (std::size_t i = 0; i < decoded.entries.size(); i += 2) {
    geometry.meshes[decoded.entries[i].identifier] = {
        {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}, {}, {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3}, {}};
    geometry.names[decoded.entries[i].identifier] = decoded.entries[i].tag;
  }
  auto scene = writers::MakeExportScene(decoded.entries, {}, geometry);
  if (!scene) return 0;
  (void)writers::WriteGltfScene(scene.value(), writers::GltfContainer::kText);
  (void)writers::WriteGltfScene(scene.value(), writers::GltfContainer::kBinary);
  (void)writers::WriteSvgPicture(scene.value(), writers::PictureView::kIso);
  return 0;
}
