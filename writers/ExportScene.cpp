#include "ExportScene.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "TextEscape.h"

namespace zot::writers {
namespace {

std::string NodeName(std::int32_t number, const NodeNames& names) {
  auto named = names.find(number);
  return named != names.end() ? EscapeText(named->second) : std::to_string(number);
}

std::string PathName(const std::vector<std::int32_t>& numbers, const NodeNames& names) {
  std::string name;
  for (std::int32_t number : numbers) {
    if (!name.empty()) name += " > ";
    name += NodeName(number, names);
  }
  return name;
}

// "" when the mesh can be drawn as it is, else what is wrong with it.
std::string MeshFault(const tool::TriangleMesh& mesh) {
  if (mesh.positions.size() % 3 != 0) return "the position count is not a multiple of three";
  if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size()) {
    return "there are " + std::to_string(mesh.normals.size() / 3) + " normals for " +
           std::to_string(mesh.positions.size() / 3) + " vertices";
  }
  if (mesh.indices.size() % 3 != 0) return "the index count is not a multiple of three";
  const auto finite = [](float value) { return std::isfinite(value); };
  if (!std::all_of(mesh.positions.begin(), mesh.positions.end(), finite)) {
    return "a position is not finite";
  }
  if (!std::all_of(mesh.normals.begin(), mesh.normals.end(), finite)) {
    return "a normal is not finite";
  }
  const std::size_t vertices = mesh.positions.size() / 3;
  for (std::size_t i = 0; i < mesh.indices.size(); ++i) {
    if (mesh.indices[i] >= vertices) {
      return "index " + std::to_string(i) + " is " + std::to_string(mesh.indices[i]) +
             ", past the " + std::to_string(vertices) + " vertices";
    }
  }
  return "";
}

}  // namespace

tool::Expected<ExportScene, DrawingError> MakeExportScene(
    const std::vector<reader::ExportEntry>& entries, const NodeNames& names,
    const tool::AssemblyGeometry& geometry) {
  ExportScene scene;
  scene.lengthUnit = geometry.lengthUnit;
  std::map<std::string, std::size_t> partOf;  // identifier -> part index
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const reader::ExportEntry& entry = entries[i];
    for (double coef : entry.placement) {
      if (!std::isfinite(coef)) {
        return DrawingError{"entry " + std::to_string(i + 1) +
                            " has a placement coefficient that is not finite"};
      }
    }
    auto [known, added] = partOf.emplace(entry.identifier, scene.parts.size());
    if (added) {
      auto part = MakeScenePart(entry.identifier, entry.tag, geometry);
      if (!part) return part.error();
      scene.parts.push_back(std::move(part.value()));
    }
    scene.parts[known->second].entries.push_back(i);
    SceneEntry placed;
    placed.part = known->second;
    placed.node_numbers = entry.node_numbers;
    placed.name = PathName(entry.node_numbers, names);
    if (!entry.node_numbers.empty()) placed.owner = NodeName(entry.node_numbers.front(), names);
    std::copy(entry.placement.begin(), entry.placement.end(), placed.placement.begin());
    scene.entries.push_back(std::move(placed));
  }
  return scene;
}

tool::Expected<ScenePart, DrawingError> MakeScenePart(const std::string& identifier,
                                                      const std::string& tag,
                                                      const tool::AssemblyGeometry& geometry) {
  ScenePart part;
  part.identifier = identifier;
  part.tag = tag;
  if (auto name = geometry.names.find(identifier); name != geometry.names.end()) {
    part.name = QuoteText(name->second);
  }
  auto mesh = geometry.meshes.find(identifier);
  if (mesh != geometry.meshes.end() && !mesh->second.indices.empty()) {
    std::string fault = MeshFault(mesh->second);
    if (!fault.empty()) {
      return DrawingError{"the mesh of " + PartLabel(part) + " is malformed: " + fault};
    }
    part.mesh = &mesh->second;
  }
  return part;
}

std::string PartLabel(const ScenePart& part) { return "\"" + QuoteText(part.identifier) + "\""; }

std::string PartName(const ScenePart& part) {
  return part.name.empty() ? PartLabel(part) : part.name;
}

std::string CountedPartName(const ScenePart& part) {
  std::string name = PartName(part);
  if (part.entries.size() > 1) name += " \xc3\x97 " + std::to_string(part.entries.size());
  return name;
}

std::array<double, 3> PartColour(std::size_t part) {
  // Hues a golden angle apart never repeat and keep consecutive parts far apart on the
  // wheel; saturation and value stay where every hue reads on white and in light.
  constexpr double kGoldenTurn = 0.381966011250105;
  const double hue = std::fmod(0.58 + kGoldenTurn * static_cast<double>(part), 1.0) * 6.0;
  constexpr double kSaturation = 0.55;
  constexpr double kValue = 0.85;
  const int sector = static_cast<int>(hue) % 6;
  const double f = hue - std::floor(hue);
  const double p = kValue * (1 - kSaturation);
  const double q = kValue * (1 - kSaturation * f);
  const double t = kValue * (1 - kSaturation * (1 - f));
  switch (sector) {
    case 0:
      return {kValue, t, p};
    case 1:
      return {q, kValue, p};
    case 2:
      return {p, kValue, t};
    case 3:
      return {p, q, kValue};
    case 4:
      return {t, p, kValue};
    default:
      return {kValue, p, q};
  }
}

}  // namespace zot::writers
