/*
 * Ties the names of the output formats to the functions that write them, so that a caller looks up
 * a row and calls its `write` without knowing which format it holds. The text, JSON and dot
 * writers pass the decoded index and tree straight to a view. The glTF and SVG writers share one
 * path: a scene is made from the index, tree and geometry, and a callback then draws it. An empty
 * string means written; a scene or drawing error comes back as its message.
 */
#include "OutputFormats.h"

#include <algorithm>
#include <functional>

#include "ExportViews.h"
#include "GltfSceneWriter.h"

namespace zot::tool {
namespace {

// Touches neither `index` nor `tree`, which are null for this format since its row has `decodes`
// false.
std::string WriteRaw(std::ostream& out, const ViewInput& input) {
  out.write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
  return "";
}

// Dereferences `index` and `tree` unchecked, as the JSON and dot writers do, so their rows must
// keep `decodes` true.
std::string WriteText(std::ostream& out, const ViewInput& input) {
  WriteTextView(out, *input.index, *input.tree);
  return "";
}

std::string WriteJson(std::ostream& out, const ViewInput& input) {
  WriteJsonView(out, *input.index, *input.tree);
  return "";
}

std::string WriteDot(std::ostream& out, const ViewInput& input) {
  WriteDotView(out, *input.index, *input.tree);
  return "";
}

// The drawings: the entries paired with the assembly's geometry (none for a sequence
// read back). `draw` writes the scene to `out`, or says why it cannot.
std::string WriteDrawing(std::ostream& out, const ViewInput& input,
                         const std::function<Expected<std::monostate, writers::DrawingError>(
                             std::ostream&, const writers::ExportScene&)>& draw) {
  // Made before `draw` is called, so a failure here returns with `out` untouched.
  auto scene = MakeDrawingScene(*input.index, *input.tree, input.assembly);
  if (!scene) return scene.error().message;
  auto drawn = draw(out, scene.value());
  if (!drawn) return drawn.error().message;
  return "";
}

// The glTF scene is checked whole before its first byte, then streamed.
std::string WriteGltfContainer(std::ostream& out, const ViewInput& input,
                               writers::GltfContainer container) {
  return WriteDrawing(
      out, input, [&input, container](std::ostream& to, const writers::ExportScene& scene) {
        return writers::WriteGltfScene(to, scene, container, input.compression, input.rewind);
      });
}

std::string WriteGltf(std::ostream& out, const ViewInput& input) {
  return WriteGltfContainer(out, input, writers::GltfContainer::kText);
}

std::string WriteGlb(std::ostream& out, const ViewInput& input) {
  return WriteGltfContainer(out, input, writers::GltfContainer::kBinary);
}

// The picture is written part by part as it is drawn.
std::string WriteSvg(std::ostream& out, const ViewInput& input) {
  return WriteDrawing(out, input, [&input](std::ostream& to, const writers::ExportScene& scene) {
    return writers::WriteSvgPicture(to, scene, input.view, input.maxTriangles);
  });
}

}  // namespace

Expected<writers::ExportScene, writers::DrawingError> MakeDrawingScene(
    const reader::ExportIndex& index, const ExportTree& tree, const LoadedAssembly* assembly) {
  // Static because the scene points into the geometry it is given: a local one would be gone when
  // the scene is returned.
  static const AssemblyGeometry kNoGeometry;
  // Each node's source is looked up as the scene asks for it, not copied for every node.
  const auto sourceOf = [&tree](std::int32_t number) -> std::optional<writers::NodeSource> {
    const InstanceDescription* found = tree.InstanceOf(number);
    if (found == nullptr) return std::nullopt;
    const InstanceDescription& instance = *found;
    writers::NodeSource source;
    if (instance.placement) source.placement = *instance.placement;
    // Without a persistent object the identifier stays unset; with one that has no identifier, the
    // instance's name stands in.
    if (instance.hasPersistentObject)
      source.identifier = instance.identifier.value_or(instance.name);
    return source;
  };
  return writers::MakeExportScene(index, tree.names,
                                  assembly != nullptr ? assembly->geometry : kNoGeometry, sourceOf);
}

// The flags are positional: binary, decodes, exportOnly, geometry. So raw's true, false, true,
// false means bytes, no decoding, export only, no geometry. Text must stay first, as the lookup
// falls back to the front row.
const std::vector<OutputFormat>& OutputFormats() {
  static const std::vector<OutputFormat> kFormats = {
      {"text", "a readable view: node tree, node table, entries, active object (default)", false,
       true, false, false, WriteText},
      {"json", "the decoded structure, every field with its offset, one part a line", false, true,
       false, false, WriteJson},
      {"dot", "a Graphviz picture of the node tree (dot -Tsvg)", false, true, false, false,
       WriteDot},
      {"raw", "the export sequence's bytes as the library returned them", true, false, true, false,
       WriteRaw},
      {"gltf", "a glTF 2.0 scene of the export's tree in metres, +Y up, the source's colours",
       false, true, false, true, WriteGltf},
      {"glb", "the same glTF 2.0 scene in the binary container", true, true, false, true, WriteGlb},
      {"svg", "a picture of the placed parts from --view (a marker where there is no mesh)", false,
       true, false, true, WriteSvg},
  };
  return kFormats;
}

// An unknown name is not reported: "pdf" would give the text row. A caller that must refuse it has
// to compare the returned `name` itself.
const OutputFormat& FindOutputFormat(std::string_view name) {
  const auto& formats = OutputFormats();
  auto found = std::find_if(formats.begin(), formats.end(),
                            [&](const OutputFormat& format) { return format.name == name; });
  return found == formats.end() ? formats.front() : *found;
}

}  // namespace zot::tool
