// Fuzzes what zotprs decode --format gltf, glb and svg do with arbitrary bytes: the
// scene made of whatever decodes, written in both glTF containers and as a picture.
// Every second part gets a small mesh, so that hostile placements reach the meshes'
// writing, projection and hidden-triangle search too, and a name made of its tag's
// bytes, which the legends and mesh names escape; the scene converts millimetres and
// z up, so that hostile paths and placements reach the tree's placing.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "ExportDecoder.h"
#include "ExportScene.h"
#include "GltfSceneWriter.h"
#include "SvgPictureWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zot;
  reader::DecodedExport decoded;
  if (!reader::DecodeExport(data, size, &decoded).ok()) return 0;
  tool::AssemblyGeometry geometry;
  geometry.materials.resize(1);
  geometry.metresPerUnit = 0.001;
  geometry.up = tool::UpAxis::kZ;
  for (std::size_t i = 0; i < decoded.entries.size(); i += 2) {
    // Every fourth mesh in two looks: a material of the source's and the palette.
    std::vector<tool::MaterialRun> runs;
    if (i % 4 == 0) runs = {{0, 6, 0}, {6, 6, std::nullopt}};
    tool::TriangleMesh& mesh = geometry.meshes[decoded.entries[i].identifier];
    mesh.positions = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};
    mesh.indices = {0, 2, 1, 0, 1, 3, 0, 3, 2, 1, 2, 3};
    mesh.runs = runs;
    geometry.names[decoded.entries[i].identifier] = decoded.entries[i].tag;
  }
  auto scene = writers::MakeExportScene(decoded.entries, {}, geometry);
  if (!scene) return 0;
  (void)writers::WriteGltfScene(scene.value(), writers::GltfContainer::kText);
  (void)writers::WriteGltfScene(scene.value(), writers::GltfContainer::kBinary);
  (void)writers::WriteSvgPicture(scene.value(), writers::PictureView::kIso);
  return 0;
}
