#include "SvgPictureWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "DepthRaster.h"
#include "TextEscape.h"

namespace zot::writers {
namespace {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

double Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vec3 Cross(const Vec3& a, const Vec3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Plus(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

Vec3 Minus(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The view's axes in the export's frame: right and up on the picture, and towards
// the viewer (depth grows towards the viewer). right x up = towards.
struct ViewFrame {
  Vec3 right, up, towards;
  const char* caption;
};

ViewFrame FrameOf(PictureView view) {
  const double r2 = 1 / std::sqrt(2.0), r3 = 1 / std::sqrt(3.0), r6 = 1 / std::sqrt(6.0);
  switch (view) {
    case PictureView::kX:
      return {{0, 1, 0}, {0, 0, 1}, {1, 0, 0}, "view from +x: y to the right, z up"};
    case PictureView::kY:
      return {{1, 0, 0}, {0, 0, 1}, {0, -1, 0}, "view from -y: x to the right, z up"};
    case PictureView::kZ:
      return {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, "view from +z: x to the right, y up"};
    case PictureView::kIso:
      break;
  }
  return {{-r2, r2, 0}, {-r6, -r6, 2 * r6}, {r3, r3, r3}, "isometric view from +x +y +z, z up"};
}

// Picture layout, in SVG user units (pixels).
constexpr double kDrawingSize = 960;  // the longer side of the drawing
constexpr double kMargin = 24;
constexpr double kMarkerRadius = 5;
constexpr char kMarkerLabelStyle[] =
    "font-family=\"sans-serif\" font-size=\"10\" fill=\"#333333\" stroke=\"none\"";
constexpr double kLegendRow = 20;
constexpr double kLegendSwatch = 12;
constexpr double kCharWidth = 7;        // of the 12-unit legend font, for the layout
constexpr double kMarkerCharWidth = 6;  // of the 10-unit marker label font
constexpr double kCaptionHeight = 24;
// Outlines of the triangles' own colour close the seams between neighbours.
constexpr double kOutlineWidth = 1;
// Corners are written as whole numbers of this fraction of a unit (the groups of
// triangles scale them back): an eighth of a unit off at most, which no rendering
// shows, in fewer digits than decimals take.
constexpr long kStepsPerUnit = 4;
// The spacing of the depth samples that find hidden triangles: two per unit, so that
// an outline's half width reaches a sample from anywhere (DepthRaster::Shows).
constexpr double kDepthSpacing = 0.5;
// Triangles that cover less than half this many square units (edge-on ones) add
// nothing to the picture. Slivers stay: a fan of them covers a face.
constexpr double kLeastArea = 1e-4;

struct Point {
  double x = 0, y = 0;
};

struct Triangle {
  double depth = 0;             // mean of the corners'
  ScreenTriangle at;            // on the picture, depths from the back of the scene
  double shade = 1;             // the share of the triangle's colour the light gives it
  std::array<double, 3> rgb{};  // its colour, sRGB
};

// An entry in painting order: its mean depth, and for an entry without mesh the
// marker's place.
struct DrawnEntry {
  std::size_t entry = 0;
  double depth = 0;
  Point origin;
};

struct DrawnPart {
  std::size_t part = 0;
  double depth = 0;
  std::vector<DrawnEntry> entries;  // back to front
};

// An entry's mesh vertices in view coordinates (right, up, towards).
std::vector<Vec3> ViewVertices(const tool::TriangleMesh& mesh, const Placement& p,
                               const ViewFrame& frame) {
  std::vector<Vec3> out(mesh.positions.size() / 3);
  for (std::size_t v = 0; v < out.size(); ++v) {
    const double x = mesh.positions[3 * v], y = mesh.positions[3 * v + 1],
                 z = mesh.positions[3 * v + 2];
    const Vec3 world{p[0] * x + p[3] * y + p[6] * z + p[9], p[1] * x + p[4] * y + p[7] * z + p[10],
                     p[2] * x + p[5] * y + p[8] * z + p[11]};
    out[v] = {Dot(world, frame.right), Dot(world, frame.up), Dot(world, frame.towards)};
  }
  return out;
}

// An entry's vertex normals in view coordinates, unscaled: normals go through the
// cofactors of the placement's linear part (its inverse transpose times its
// determinant), which keeps them at right angles to the placed surface. Empty when
// the mesh has none.
std::vector<Vec3> ViewNormals(const tool::TriangleMesh& mesh, const Placement& p,
                              const ViewFrame& frame) {
  const Vec3 a{p[0], p[1], p[2]}, b{p[3], p[4], p[5]}, c{p[6], p[7], p[8]};
  const Vec3 bc = Cross(b, c), ca = Cross(c, a), ab = Cross(a, b);
  std::vector<Vec3> out(mesh.normals.size() / 3);
  for (std::size_t v = 0; v < out.size(); ++v) {
    const double x = mesh.normals[3 * v], y = mesh.normals[3 * v + 1], z = mesh.normals[3 * v + 2];
    const Vec3 world{bc.x * x + ca.x * y + ab.x * z, bc.y * x + ca.y * y + ab.y * z,
                     bc.z * x + ca.z * y + ab.z * z};
    out[v] = {Dot(world, frame.right), Dot(world, frame.up), Dot(world, frame.towards)};
  }
  return out;
}

Vec3 ViewOrigin(const Placement& p, const ViewFrame& frame) {
  const Vec3 world{p[9], p[10], p[11]};
  return {Dot(world, frame.right), Dot(world, frame.up), Dot(world, frame.towards)};
}

// Per triangle of the mesh, whether its corners run counter-clockwise around the
// outside (+1) or the inside (-1), as its vertex normals tell; 0 when the mesh has no
// normals or they do not tell. Only a triangle whose outside is known can be left
// out for facing away.
std::vector<signed char> OutwardWinding(const tool::TriangleMesh& mesh) {
  std::vector<signed char> winding(mesh.indices.size() / 3, 0);
  if (mesh.normals.empty()) return winding;
  const auto at = [&](const std::vector<float>& values, std::uint32_t vertex) {
    return Vec3{values[3 * vertex], values[3 * vertex + 1], values[3 * vertex + 2]};
  };
  for (std::size_t t = 0; t < winding.size(); ++t) {
    const std::uint32_t* corner = &mesh.indices[3 * t];
    const Vec3 a = at(mesh.positions, corner[0]), b = at(mesh.positions, corner[1]),
               c = at(mesh.positions, corner[2]);
    const Vec3 w = Cross(Minus(b, a), Minus(c, a));
    const Vec3 n = Plus(Plus(at(mesh.normals, corner[0]), at(mesh.normals, corner[1])),
                        at(mesh.normals, corner[2]));
    const double agreement = Dot(w, n);
    if (std::fabs(agreement) > 0.5 * std::sqrt(Dot(w, w) * Dot(n, n))) {
      winding[t] = agreement > 0 ? 1 : -1;
    }
  }
  return winding;
}

// The sign of the placement's determinant: -1 for a mirror, which turns every
// winding round; 0 for a flattening.
int Handedness(const Placement& p) {
  const double det = p[0] * (p[4] * p[8] - p[7] * p[5]) - p[3] * (p[1] * p[8] - p[7] * p[2]) +
                     p[6] * (p[1] * p[5] - p[4] * p[2]);
  return det > 0 ? 1 : det < 0 ? -1 : 0;
}

// Maps view coordinates onto the picture: scaled to fit, y down, depths from the
// back of the scene in picture units.
struct Fit {
  double low_x = 0, high_y = 0, low_z = 0, scale = 1;
  Point Map(const Vec3& v) const {
    return {kMargin + (v.x - low_x) * scale, kMargin + (high_y - v.y) * scale};
  }
  ScreenTriangle Map(const Vec3& a, const Vec3& b, const Vec3& c) const {
    ScreenTriangle t;
    const Vec3* corner[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
      const Point p = Map(*corner[k]);
      t.x[k] = p.x;
      t.y[k] = p.y;
      t.depth[k] = (corner[k]->z - low_z) * scale;
    }
    return t;
  }
};

// The light a surface with `normal` (view coordinates, any length) gets from over
// the viewer's left shoulder; both sides of a triangle are lit alike, since
// triangulations do not all wind one way.
double Shade(const Vec3& normal) {
  const double length = std::sqrt(Dot(normal, normal));
  if (!(length > 0)) return 1;
  static const Vec3 kLight = [] {
    const Vec3 l{-0.4, 0.6, 1};
    const double s = 1 / std::sqrt(Dot(l, l));
    return Vec3{l.x * s, l.y * s, l.z * s};
  }();
  return 0.35 + 0.65 * std::fabs(Dot(normal, kLight)) / length;
}

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// The triangle as path data in steps of 1 / kStepsPerUnit: the first corner, then
// moves to the others, taken between rounded corners, so that nothing drifts.
std::string TrianglePath(const ScreenTriangle& t) {
  long x[3], y[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = std::lround(t.x[k] * kStepsPerUnit);
    y[k] = std::lround(t.y[k] * kStepsPerUnit);
  }
  const auto str = [](long v) { return std::to_string(v); };
  return "M" + str(x[0]) + " " + str(y[0]) + "l" + str(x[1] - x[0]) + " " + str(y[1] - y[0]) + " " +
         str(x[2] - x[1]) + " " + str(y[2] - y[1]) + "z";
}

// 1 / kStepsPerUnit, the scale of the triangles' groups.
std::string FractionOfUnit() {
  char text[32];
  std::snprintf(text, sizeof text, "%g", 1.0 / kStepsPerUnit);
  return text;
}

std::string Colour(const std::array<double, 3>& rgb, double shade) {
  char text[8];
  const auto channel = [&](double c) {
    return static_cast<unsigned>(std::lround(std::clamp(c * shade, 0.0, 1.0) * 255));
  };
  std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(rgb[0]), channel(rgb[1]),
                channel(rgb[2]));
  return text;
}

// Printable UTF-8 as XML text or attribute value. The two noncharacters XML forbids
// become U+FFFD.
std::string Xml(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else if (c == '"') {
      out += "&quot;";
    } else if (c == '\'') {
      out += "&apos;";
    } else if (text.compare(i, 2, "\xef\xbf") == 0 && i + 2 < text.size() &&
               (text[i + 2] == '\xbe' || text[i + 2] == '\xbf')) {
      out += "\xef\xbf\xbd";
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::size_t CodePoints(const std::string& text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  }));
}

// The part's name, with the number of its placements when there are several.
std::string LegendLabel(const ScenePart& part) {
  std::string label = CountedPartName(part);
  if (part.mesh == nullptr) label += " (no mesh: marker)";
  return label;
}

// Calls take(triangle, t) for each triangle t of the entry's mesh (its corners `v` in
// view coordinates) that faces the viewer and covers some area on the picture, with
// its corners mapped and its depth; the shade is left for the caller.
template <typename Take>
void ForEachShownTriangle(const tool::TriangleMesh& mesh, const std::vector<Vec3>& v,
                          const std::vector<signed char>& winding, int handedness, const Fit& fit,
                          Take take) {
  for (std::size_t t = 0; t + 2 < mesh.indices.size(); t += 3) {
    const Vec3& a = v[mesh.indices[t]];
    const Vec3& b = v[mesh.indices[t + 1]];
    const Vec3& c = v[mesh.indices[t + 2]];
    // Twice the signed area as seen, positive when the corners run counter-clockwise;
    // facing away when the outside turns the other way.
    const double turn = (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y);
    if (winding[t / 3] * handedness * turn < 0) continue;
    if (std::fabs(turn) * fit.scale * fit.scale < kLeastArea) continue;
    Triangle triangle;
    triangle.depth = (a.z + b.z + c.z) / 3;
    triangle.at = fit.Map(a, b, c);
    take(triangle, t);
  }
}

// The colour a surface is painted in: sRGB, and whether it is the part's palette
// colour (the source gives it none).
struct Look {
  std::array<double, 3> rgb{};
  bool palette = true;
};

// A source material's base colour, which glTF and the loaders keep linear, as the
// sRGB a picture is painted in; its alpha and textures are not drawn.
Look SourceLook(const ExportScene& scene, std::size_t material) {
  Look look;
  look.palette = false;
  for (std::size_t k = 0; k < 3; ++k) {
    const double c = scene.materials[material].baseColour[k];
    const double linear = std::isfinite(c) ? std::clamp(c, 0.0, 1.0) : 1.0;
    look.rgb[k] = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  }
  return look;
}

// What the part says of its own look: its material, else its palette colour.
Look PartLook(const ExportScene& scene, std::size_t part) {
  const std::optional<std::size_t> material = scene.parts[part].material;
  if (material && *material < scene.materials.size()) return SourceLook(scene, *material);
  Look look;
  look.rgb = PartColour(part);
  return look;
}

// The looks of an entry's triangles, as the glTF scene has them: the occurrence's
// material, else the material of the triangle's run, else the part's, else the
// palette's.
class EntryLooks {
 public:
  EntryLooks(const ExportScene& scene, const SceneEntry& entry) {
    const Look part = PartLook(scene, entry.part);
    if (entry.material && *entry.material < scene.materials.size()) {
      looks_.push_back(SourceLook(scene, *entry.material));
      return;
    }
    looks_.push_back(part);
    const tool::TriangleMesh* mesh = scene.parts[entry.part].mesh;
    if (mesh == nullptr) return;
    for (const tool::MaterialRun& run : mesh->runs) {
      firsts_.push_back(run.first);
      looks_.push_back(run.material && *run.material < scene.materials.size()
                           ? SourceLook(scene, *run.material)
                           : part);
    }
  }

  // The look of the triangle whose corners start at index `t` of the mesh.
  const Look& At(std::size_t t) const {
    const auto after = std::upper_bound(firsts_.begin(), firsts_.end(), t);
    return looks_[static_cast<std::size_t>(after - firsts_.begin())];
  }

  // Calls take(look, triangles) for each look and the number of triangles it covers.
  template <typename Take>
  void ForEachLook(std::size_t indices, Take take) const {
    if (firsts_.empty()) {
      take(looks_[0], indices / 3);
      return;
    }
    for (std::size_t r = 0; r < firsts_.size(); ++r) {
      const std::size_t end = r + 1 < firsts_.size() ? firsts_[r + 1] : indices;
      take(looks_[r + 1], (end - firsts_[r]) / 3);
    }
  }

  // The look of a marker, or of a mesh without runs.
  const Look& Whole() const { return looks_[0]; }

 private:
  std::vector<std::size_t> firsts_;  // of the runs, ascending; empty: one look
  std::vector<Look> looks_;          // [0] the entry's own; then one per run
};

}  // namespace

std::optional<PictureView> ParsePictureView(const std::string& name) {
  if (name == "x") return PictureView::kX;
  if (name == "y") return PictureView::kY;
  if (name == "z") return PictureView::kZ;
  if (name == "iso") return PictureView::kIso;
  return std::nullopt;
}

Expected<std::monostate, DrawingError> WriteSvgPicture(std::ostream& out, const ExportScene& scene,
                                                       PictureView view,
                                                       std::uint64_t maxTriangles) {
  std::uint64_t triangleCount = 0;
  for (const SceneEntry& entry : scene.entries) {
    const tool::TriangleMesh* mesh = scene.parts[entry.part].mesh;
    if (mesh != nullptr) triangleCount += mesh->indices.size() / 3;
  }
  if (triangleCount > maxTriangles) {
    return DrawingError{"the picture would draw " + std::to_string(triangleCount) +
                        " triangles (every placement of every mesh), more than the " +
                        std::to_string(maxTriangles) + " allowed (--max-triangles)"};
  }
  const ViewFrame frame = FrameOf(view);

  // The bounds of every entry in view coordinates, and each entry's mean depth. Each
  // entry's vertices are made again where they are needed, so that only one entry's
  // are held at a time.
  std::vector<double> entryDepth(scene.entries.size(), 0);
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  Vec3 low{kInfinity, kInfinity, kInfinity};
  Vec3 high{-kInfinity, -kInfinity, -kInfinity};
  const auto widen = [&](const Vec3& v) {
    low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
    high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
  };
  for (std::size_t i = 0; i < scene.entries.size(); ++i) {
    const SceneEntry& entry = scene.entries[i];
    const tool::TriangleMesh* mesh = scene.parts[entry.part].mesh;
    if (mesh == nullptr) {
      const Vec3 origin = ViewOrigin(entry.placement, frame);
      widen(origin);
      entryDepth[i] = origin.z;
      continue;
    }
    const std::vector<Vec3> v = ViewVertices(*mesh, entry.placement, frame);
    for (std::uint32_t index : mesh->indices) widen(v[index]);
    double depthSum = 0;
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
      depthSum +=
          (v[mesh->indices[t]].z + v[mesh->indices[t + 1]].z + v[mesh->indices[t + 2]].z) / 3;
    }
    entryDepth[i] = depthSum / static_cast<double>(mesh->indices.size() / 3);
  }
  if (scene.entries.empty()) low = high = Vec3{};

  Fit fit;
  const double extent = std::max(high.x - low.x, high.y - low.y);
  fit.scale = extent > 0 ? kDrawingSize / extent : 1;
  fit.low_x = low.x;
  fit.high_y = high.y;
  fit.low_z = low.z;
  // Room on the right for the labels of markers at the far edge.
  double markerLabelWidth = 0;
  for (const SceneEntry& entry : scene.entries) {
    if (scene.parts[entry.part].mesh != nullptr) continue;
    markerLabelWidth =
        std::max(markerLabelWidth,
                 kMarkerRadius + 3 +
                     static_cast<double>(CodePoints(EntryOwner(scene, entry))) * kMarkerCharWidth);
  }
  const double drawingWidth = (high.x - low.x) * fit.scale + 2 * kMargin + markerLabelWidth;
  const double drawingHeight = (high.y - low.y) * fit.scale + 2 * kMargin;

  // Parts and their entries, back to front.
  std::vector<DrawnPart> parts(scene.parts.size());
  std::vector<std::vector<signed char>> windings(scene.parts.size());
  for (std::size_t p = 0; p < scene.parts.size(); ++p) {
    DrawnPart& drawn = parts[p];
    drawn.part = p;
    const tool::TriangleMesh* mesh = scene.parts[p].mesh;
    if (mesh != nullptr) windings[p] = OutwardWinding(*mesh);
    double depthSum = 0;
    for (std::size_t i : scene.parts[p].entries) {
      DrawnEntry entry;
      entry.entry = i;
      entry.depth = entryDepth[i];
      if (mesh == nullptr) entry.origin = fit.Map(ViewOrigin(scene.entries[i].placement, frame));
      depthSum += entry.depth;
      drawn.entries.push_back(entry);
    }
    std::sort(drawn.entries.begin(), drawn.entries.end(),
              [](const DrawnEntry& x, const DrawnEntry& y) { return x.depth < y.depth; });
    drawn.depth = drawn.entries.empty() ? 0 : depthSum / static_cast<double>(drawn.entries.size());
  }
  entryDepth = std::vector<double>();

  // The nearest surface everywhere, from every triangle that faces the viewer, so that
  // the triangles that nearer ones hide wholly can be left out: they cost bytes, and
  // where painting order goes wrong (parts that interlock) they would show through
  // what hides them.
  std::optional<DepthRaster> raster;
  if (triangleCount > 0) {
    raster.emplace((high.x - low.x) * fit.scale + 2 * kMargin, drawingHeight, kDepthSpacing);
    for (const SceneEntry& entry : scene.entries) {
      const tool::TriangleMesh* mesh = scene.parts[entry.part].mesh;
      if (mesh == nullptr) continue;
      ForEachShownTriangle(*mesh, ViewVertices(*mesh, entry.placement, frame), windings[entry.part],
                           Handedness(entry.placement), fit,
                           [&](const Triangle& t, std::size_t) { raster->Cover(t.at); });
    }
  }
  // Markers go over the meshes, so that a mesh never hides one.
  std::stable_sort(parts.begin(), parts.end(), [&](const DrawnPart& x, const DrawnPart& y) {
    const bool xMarks = scene.parts[x.part].mesh == nullptr;
    const bool yMarks = scene.parts[y.part].mesh == nullptr;
    if (xMarks != yMarks) return yMarks;
    return x.depth < y.depth;
  });

  std::vector<std::string> labels;
  double labelWidth = 0;
  for (const ScenePart& part : scene.parts) {
    labels.push_back(Xml(LegendLabel(part)));
    labelWidth = std::max(labelWidth, static_cast<double>(CodePoints(labels.back())) * kCharWidth);
  }
  // Each part's swatch: the look of most of its first entry's triangles. The heading
  // says whose colours the picture shows: the source's, the palette's, or both.
  std::vector<Look> swatches(scene.parts.size());
  bool anyPalette = false;
  bool anySource = false;
  for (std::size_t p = 0; p < scene.parts.size(); ++p) {
    const tool::TriangleMesh* mesh = scene.parts[p].mesh;
    std::size_t most = 0;
    swatches[p] = PartLook(scene, p);
    for (std::size_t i : scene.parts[p].entries) {
      const EntryLooks looks(scene, scene.entries[i]);
      if (mesh == nullptr) {
        anyPalette = anyPalette || looks.Whole().palette;
        anySource = anySource || !looks.Whole().palette;
        if (i == scene.parts[p].entries.front()) swatches[p] = looks.Whole();
        continue;
      }
      looks.ForEachLook(mesh->indices.size(), [&](const Look& look, std::size_t triangles) {
        if (triangles == 0) return;
        anyPalette = anyPalette || look.palette;
        anySource = anySource || !look.palette;
        if (i == scene.parts[p].entries.front() && triangles > most) {
          most = triangles;
          swatches[p] = look;
        }
      });
    }
  }
  const char* const kLegendHeading = !anySource   ? "parts (palette colours)"
                                     : anyPalette ? "parts (source colours, else palette)"
                                                  : "parts (source colours)";
  labelWidth = std::max(labelWidth, static_cast<double>(std::strlen(kLegendHeading)) * kCharWidth -
                                        kLegendSwatch - 8);
  const double legendX = drawingWidth;
  const double legendWidth = kLegendSwatch + 8 + labelWidth + kMargin;
  const double legendHeight = kMargin + kLegendRow * static_cast<double>(labels.size() + 1);
  const double width = drawingWidth + legendWidth;
  const double height = std::max(drawingHeight, legendHeight) + kCaptionHeight;

  // Only the triangles of the entry being drawn are held.
  std::vector<Triangle> triangles;
  out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(width) + "\" height=\"" +
             Number(height) + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">\n";
  out << "<title>export: " + std::to_string(scene.entries.size()) + " entries of " +
             std::to_string(scene.parts.size()) + " parts</title>\n";
  out << "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";

  // Paths take their colour from `color`, so that fill and an outline of the same
  // colour (which closes the seams between neighbouring triangles) cost one attribute.
  for (const DrawnPart& drawn : parts) {
    const ScenePart& part = scene.parts[drawn.part];
    const std::array<double, 3> rgb = PartLook(scene, drawn.part).rgb;
    out << "<g class=\"part\" id=\"part-" + std::to_string(drawn.part + 1) + "\"";
    if (part.mesh != nullptr) {
      out << " transform=\"scale(" + FractionOfUnit() +
                 ")\" fill=\"currentColor\" stroke=\"currentColor\" stroke-width=\"" +
                 std::to_string(std::lround(kOutlineWidth * kStepsPerUnit)) +
                 "\" stroke-linejoin=\"round\">\n";
    } else {
      out << " fill=\"" + Colour(rgb, 1) + "\" stroke=\"#333333\" stroke-width=\"1\">\n";
    }
    out << "<title>" + Xml(PartLabel(part)) + "</title>\n";
    for (const DrawnEntry& entry : drawn.entries) {
      out << "<g class=\"entry\"><title>" + Xml(EntryName(scene, scene.entries[entry.entry])) +
                 "</title>\n";
      const EntryLooks looks(scene, scene.entries[entry.entry]);
      if (part.mesh == nullptr) {
        // An occurrence of its own colour fills its marker so.
        const std::array<double, 3>& own = looks.Whole().rgb;
        out << "<circle cx=\"" + Number(entry.origin.x) + "\" cy=\"" + Number(entry.origin.y) +
                   "\" r=\"" + Number(kMarkerRadius) +
                   (own != rgb ? "\" fill=\"" + Colour(own, 1) : std::string()) + "\"/><text x=\"" +
                   Number(entry.origin.x + kMarkerRadius + 3) + "\" y=\"" +
                   Number(entry.origin.y - kMarkerRadius) + "\" " + kMarkerLabelStyle + ">" +
                   Xml(EntryOwner(scene, scene.entries[entry.entry])) + "</text>\n";
      }
      if (part.mesh != nullptr) {
        const SceneEntry& placed = scene.entries[entry.entry];
        const std::vector<Vec3> v = ViewVertices(*part.mesh, placed.placement, frame);
        const std::vector<Vec3> normals = ViewNormals(*part.mesh, placed.placement, frame);
        triangles.clear();
        ForEachShownTriangle(
            *part.mesh, v, windings[drawn.part], Handedness(placed.placement), fit,
            [&](Triangle triangle, std::size_t t) {
              if (!raster->Shows(triangle.at, kOutlineWidth / 2)) return;
              // The source's normals shade a flat face evenly; a normal made from the
              // corners of a sliver would not.
              const std::uint32_t* corner = &part.mesh->indices[t];
              Vec3 normal;
              if (!normals.empty()) {
                normal = Plus(Plus(normals[corner[0]], normals[corner[1]]), normals[corner[2]]);
              }
              if (!(Dot(normal, normal) > 0)) {
                normal =
                    Cross(Minus(v[corner[1]], v[corner[0]]), Minus(v[corner[2]], v[corner[0]]));
              }
              triangle.shade = Shade(normal);
              triangle.rgb = looks.At(t).rgb;
              triangles.push_back(triangle);
            });
        std::sort(triangles.begin(), triangles.end(),
                  [](const Triangle& x, const Triangle& y) { return x.depth < y.depth; });
        for (const Triangle& t : triangles) {
          out << "<path color=\"" << Colour(t.rgb, t.shade) << "\" d=\"" << TrianglePath(t.at)
              << "\"/>\n";
        }
      }
      out << "</g>\n";
    }
    out << "</g>\n";
  }

  out << "<g class=\"legend\" font-family=\"sans-serif\" font-size=\"12\">\n";
  out << "<text x=\"" << Number(legendX) << "\" y=\"" << Number(kMargin + 12)
      << "\" font-weight=\"bold\">" << kLegendHeading << "</text>\n";
  for (std::size_t p = 0; p < labels.size(); ++p) {
    const double y = kMargin + kLegendRow * static_cast<double>(p + 1);
    out << "<g class=\"legend-item\"><title>" + Xml(PartLabel(scene.parts[p])) +
               "</title><rect x=\"" + Number(legendX) + "\" y=\"" + Number(y) + "\" width=\"" +
               Number(kLegendSwatch) + "\" height=\"" + Number(kLegendSwatch) + "\" fill=\"" +
               Colour(swatches[p].rgb, 1) + "\" stroke=\"#333333\"/><text x=\"" +
               Number(legendX + kLegendSwatch + 8) + "\" y=\"" + Number(y + 10.5) + "\">" +
               labels[p] + "</text></g>\n";
  }
  out << "</g>\n";

  std::string caption = frame.caption;
  caption += scene.lengthUnit.empty() ? "; length unit not named"
                                      : "; lengths in " + EscapeText(scene.lengthUnit);
  out << "<text x=\"" + Number(kMargin) + "\" y=\"" + Number(height - 8) +
             "\" font-family=\"sans-serif\" font-size=\"12\" fill=\"#555555\">" + Xml(caption) +
             "</text>\n";
  out << "</svg>\n";
  return std::monostate{};
}

std::string WriteSvgPicture(const ExportScene& scene, PictureView view) {
  std::ostringstream out;
  (void)WriteSvgPicture(out, scene, view, std::numeric_limits<std::uint64_t>::max());
  return out.str();
}

}  // namespace zot::writers
