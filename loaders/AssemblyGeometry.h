// The geometry an assembly file carries besides its structure, for the writers that
// draw an export (glTF scenes, pictures). Keyed by document identifier: every entry of
// an export names its document, so the entries of one part share one mesh and name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zot::tool {

// Where a material samples a texture: which texture, which set of texture
// coordinates, and the KHR_texture_transform of those coordinates.
struct TextureSlot {
  std::size_t texture = 0;  // index into AssemblyGeometry::textures
  std::size_t texCoord = 0;
  // A normal texture's scale, an occlusion texture's strength; 1 for the others.
  double scale = 1;
  bool transformed = false;  // the transform below is the source's, else none
  std::array<double, 2> offset{0, 0};
  double rotation = 0;  // radians
  std::array<double, 2> transformScale{1, 1};
  std::optional<std::size_t> transformTexCoord;  // overrides texCoord when present

  bool operator==(const TextureSlot& other) const {
    return texture == other.texture && texCoord == other.texCoord && scale == other.scale &&
           transformed == other.transformed && offset == other.offset &&
           rotation == other.rotation && transformScale == other.transformScale &&
           transformTexCoord == other.transformTexCoord;
  }
};

// How a surface looks, in glTF's metallic-roughness terms: colours are linear (not
// sRGB), every factor in [0, 1]. The defaults are glTF's. The textures, where the
// source has them, multiply the factors as glTF defines.
struct SurfaceMaterial {
  enum class AlphaMode { kOpaque, kMask, kBlend };

  std::string name;                              // as the source names it; may be empty
  std::array<double, 4> baseColour{1, 1, 1, 1};  // red, green, blue, alpha
  double metallic = 1;
  double roughness = 1;
  AlphaMode alphaMode = AlphaMode::kOpaque;
  double alphaCutoff = 0.5;  // read for kMask only
  bool doubleSided = false;
  std::array<double, 3> emissive{0, 0, 0};  // red, green, blue
  double emissiveStrength = 1;              // KHR_materials_emissive_strength; 0 or more
  std::optional<TextureSlot> baseColourTexture;
  std::optional<TextureSlot> metallicRoughnessTexture;
  std::optional<TextureSlot> normalTexture;
  std::optional<TextureSlot> occlusionTexture;
  std::optional<TextureSlot> emissiveTexture;

  bool operator==(const SurfaceMaterial& other) const {
    return name == other.name && baseColour == other.baseColour && metallic == other.metallic &&
           roughness == other.roughness && alphaMode == other.alphaMode &&
           alphaCutoff == other.alphaCutoff && doubleSided == other.doubleSided &&
           emissive == other.emissive && emissiveStrength == other.emissiveStrength &&
           baseColourTexture == other.baseColourTexture &&
           metallicRoughnessTexture == other.metallicRoughnessTexture &&
           normalTexture == other.normalTexture && occlusionTexture == other.occlusionTexture &&
           emissiveTexture == other.emissiveTexture;
  }
};

// How a texture's image is sampled, in glTF's codes; -1: the viewer chooses.
struct TextureSampler {
  int magFilter = -1;
  int minFilter = -1;
  int wrapS = 10497;  // REPEAT
  int wrapT = 10497;
};

// An image as the source holds it, encoded (PNG, JPEG, ...), not decoded.
struct TextureImage {
  std::string name;
  std::string mimeType;  // "image/png", "image/jpeg"; may be empty
  std::vector<unsigned char> bytes;
};

// A texture: an image and how it is sampled. A texture whose image the source does
// not hold in a form carried on (a missing file, an image only an extension names)
// has none, and the materials that use it keep their factors alone.
struct SurfaceTexture {
  std::optional<std::size_t> sampler;  // index into AssemblyGeometry::samplers
  std::optional<std::size_t> image;    // index into AssemblyGeometry::images
};

// The triangles indices[first, first + count) of a mesh, drawn with one material.
struct MaterialRun {
  std::size_t first = 0;
  std::size_t count = 0;
  // An index into AssemblyGeometry::materials; absent: the source gives these
  // triangles no material of their own (the part's, partMaterials, applies).
  std::optional<std::size_t> material;
};

// A triangle mesh in its part's own frame, in the source file's units, with the
// line segments and points the part draws besides (a glTF source's line and point
// primitives, a STEP part's edges that bound no face and vertices that bound no
// edge), on the same vertices.
struct TriangleMesh {
  std::vector<float> positions;        // x, y, z per vertex
  std::vector<float> normals;          // x, y, z per vertex; empty when the source has none
  std::vector<std::uint32_t> indices;  // three per triangle, into the vertices
  // The materials of the triangles, in index order, each run a whole number of
  // triangles; empty when the mesh is of one look (its part's, AssemblyGeometry::
  // partMaterials).
  std::vector<MaterialRun> runs;
  std::vector<std::uint32_t> lines;    // two per segment, into the vertices
  std::vector<MaterialRun> lineRuns;   // as `runs`, in whole segments
  std::vector<std::uint32_t> points;   // one per point, into the vertices
  std::vector<MaterialRun> pointRuns;  // as `runs`
  // Texture coordinate set n (TEXCOORD_n) in element n: u, v per vertex; a vertex
  // whose source gives it none in a set has 0, 0 there.
  std::vector<std::vector<float>> texcoords;
};

// The source's axes: which of its axes points up.
enum class UpAxis { kY, kZ };

struct AssemblyGeometry {
  // Document identifier -> the mesh of the part that document holds.
  std::map<std::string, TriangleMesh> meshes;
  // Document identifier -> the part's name as the source gives it (a STEP product's
  // shape name, a glTF mesh's name), for legends; raw bytes, as the file holds them.
  // Absent when the source names the part nowhere.
  std::map<std::string, std::string> names;
  // The length unit of positions and placements, as the source names it ("mm", "m");
  // empty when the source names none.
  std::string lengthUnit;
  // Metres per length unit (0.001 for "mm"); 0 when unknown.
  double metresPerUnit = 0;
  UpAxis up = UpAxis::kY;
  // The source file's name, without its folder; empty when unknown.
  std::string sourceFile;

  // The source's materials, referred to by index from the maps below and from the
  // meshes' runs.
  std::vector<SurfaceMaterial> materials;
  // What the materials' texture slots refer to.
  std::vector<SurfaceTexture> textures;
  std::vector<TextureSampler> samplers;
  std::vector<TextureImage> images;
  // Document identifier -> the material of the whole part (a STEP shape's colour).
  std::map<std::string, std::size_t> partMaterials;
  // Instance identifier bytes (InstanceDescription::identifier) of an instance that
  // carries a part -> the material of that occurrence of the part (in XCAF, the
  // nearest coloured component on its path); it wins over the part's own.
  std::map<std::string, std::size_t> occurrenceMaterials;
};

}  // namespace zot::tool
