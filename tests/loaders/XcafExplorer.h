// What Open CASCADE's own XCAFPrs_DocumentExplorer makes of a STEP file: a second,
// independent composition of its occurrences for the importer's tests. Free of the
// platform's headers, as the STEP importer's interface is.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zot::testsupport {

struct ExploredNode {
  // The explorer's path id with the '.' after each entry and the final '/' dropped:
  // "0:1:1:1/0:1:1:1:2/...".
  std::string pathId;
  std::string refEntry;  // the label entry of the shape the occurrence refers to
  int depth = 0;         // 0 for a free shape
  bool leaf = false;     // a part, no assembly
  // A free shape or a component. The explorer also visits the other sub-labels of an
  // assembly (sub-shapes that carry colours or layers), which are no occurrences.
  bool occurrence = false;
  std::array<double, 12> placement{};  // composed location, ZOTMathTransformation order
  // The surface colour the explorer's style gives the occurrence (inherited down the
  // assembly as Open CASCADE's presentations do): linear red, green, blue, alpha.
  bool coloured = false;
  std::array<double, 4> colour{};
};

// Every occurrence of the STEP file at `path`, assemblies and parts, in the explorer's
// order; empty when the file cannot be read.
std::vector<ExploredNode> ExploreStep(const std::string& path);

// A surface colour: linear red, green, blue, alpha; absent: none.
using ExploredColour = std::optional<std::array<double, 4>>;

// For each part of the STEP file at `path` (a shape label that is no assembly, by
// its entry) that colours some of its faces: how many triangles of its mesh (as
// the importer meshes it) each colour covers. A face's colour is what
// XCAFDoc_ColorTool gives for the face itself, else for the shell or solid holding
// it; faces with neither count under no colour. Empty when the file cannot be read.
std::map<std::string, std::map<ExploredColour, std::size_t>> ExploreFaceColours(
    const std::string& path);

// For each part of the STEP file at `path` with edges that bound no face (a
// wireframe's): the colours of those edges. An edge's colour is the curve (else
// generic) colour XCAFDoc_ColorTool gives the edge itself, else the first wire, then
// compound, of the part holding it, else the part's own; absent when none has one.
std::map<std::string, std::set<ExploredColour>> ExploreEdgeColours(const std::string& path);

// The same for the vertices that bound no edge (construction points): a vertex's
// own curve (else generic) colour, else the first compound of the part holding it,
// else the part's own.
std::map<std::string, std::set<ExploredColour>> ExploreVertexColours(const std::string& path);

}  // namespace zot::testsupport
