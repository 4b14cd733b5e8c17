// An export as an SVG picture (docs/gltf-and-svg.md): an orthographic view of the
// placed meshes as shaded triangles, for seeing at a glance that every part is where
// it belongs.
//
// One group (class "part") per part, holding one group (class "entry", titled with
// the entry's node path) per placement, each triangle in the colour the glTF scene
// gives it (the occurrence's, its run's, the part's material, else the part's palette
// colour); an entry of a part
// without a mesh is a marker at its origin. Triangles that nearer ones hide wholly
// are left out (DepthRaster.h); the rest are drawn back to front: parts by their mean
// depth, then each part's entries, then each entry's triangles, so that where a
// triangle shows in part, parts that interlock may still overlap wrongly. A legend
// (class "legend"), headed by whose colours are shown, names every part beside its
// colour, by the name the source gives it (titled with its document identifier).
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "ExportScene.h"

namespace zot::writers {

// The direction the picture looks from, in the export's frame.
enum class PictureView {
  kX,    // from +x: y to the right, z up
  kY,    // from -y: x to the right, z up
  kZ,    // from +z: x to the right, y up
  kIso,  // from +x +y +z: z up
};

// "x", "y", "z" or "iso"; nullopt for anything else.
std::optional<PictureView> ParsePictureView(const std::string& name);

// The most triangles a picture draws by default: 2^22 (4,194,304), about 200 MB of
// SVG. Triangles count once per placement of their mesh.
constexpr std::uint64_t kDefaultMaxSvgTriangles = std::uint64_t{1} << 22;

// Writes the picture as a standalone SVG document (UTF-8) to `out`, part by part:
// besides the scene, it holds one entry's placed vertices and triangles at a time and
// the depth raster (DepthRaster.h), never every instance's triangles. Fails before
// writing anything when the entries' meshes hold more than `maxTriangles` triangles.
Expected<std::monostate, DrawingError> WriteSvgPicture(
    std::ostream& out, const ExportScene& scene, PictureView view,
    std::uint64_t maxTriangles = kDefaultMaxSvgTriangles);

// The picture as a string, without a cap (for tests and small scenes).
std::string WriteSvgPicture(const ExportScene& scene, PictureView view);

}  // namespace zot::writers
