// The geometry an assembly file carries besides its structure, for the writers that
// draw an export (glTF scenes, pictures). Keyed by document identifier: every entry of
// an export names its document, so the entries of one part share one mesh and name.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zot::tool {

// A triangle mesh in its part's own frame, in the source file's units.
struct TriangleMesh {
  std::vector<float> positions;        // x, y, z per vertex
  std::vector<float> normals;          // x, y, z per vertex; empty when the source has none
  std::vector<std::uint32_t> indices;  // three per triangle, into the vertices
};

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
};

}  // namespace zot::tool
