/*
 * Walks the instance tree once, depth first, turning label colours into entries of
 * geometry.materials and recording their indices by part document and by occurrence identifier.
 * The nearest component's colour travels down as an argument, so one sibling's colour never
 * reaches another, while the cache of label entries and the geometry are shared by the whole walk.
 * Materials are only appended here, so an index once recorded stays valid.
 */
#include "XcafMaterials.h"

#include <Quantity_ColorRGBA.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_Label.hxx>
#include <TDF_Tool.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>

#include <map>
#include <optional>
#include <string>

namespace zot::tool {
namespace {

// How rough a CAD colour's paint is; XCAF colours say nothing of it.
constexpr double kCadRoughness = 0.5;

class MaterialReader {
 public:
  MaterialReader(const Handle(TDocStd_Document) & document, AssemblyGeometry& geometry)
      : document_(document),
        colours_(XCAFDoc_DocumentTool::ColorTool(document->Main())),
        geometry_(geometry) {}

  // `inherited`: the material of the nearest coloured component above `instance`.
  void Read(const InstanceDescription& instance, std::optional<std::size_t> inherited,
            bool isRoot) {
    if (!isRoot && instance.identifier) {
      const std::string& identifier = *instance.identifier;
      const std::size_t slash = identifier.rfind('/');
      // Below the free shapes, the last step is the component's label.
      if (slash != std::string::npos) {
        // For "0:1:1:1/0:1:1:1:2" this looks up "0:1:1:1:2". A component without a colour leaves
        // `inherited` as it came from above.
        if (auto own = MaterialAt(identifier.substr(slash + 1))) inherited = own;
      }
      if (instance.representation && !instance.representation->empty() &&
          instance.representation->front().id) {
        const std::string& document = *instance.representation->front().id;
        // Placements that share a document need the shape's colour only once; while none is found,
        // the next placement asks again and byEntry_ answers.
        if (geometry_.partMaterials.count(document) == 0) {
          if (auto own = MaterialAt(instance.reference)) geometry_.partMaterials[document] = *own;
        }
        if (inherited) geometry_.occurrenceMaterials[identifier] = *inherited;
      }
    }
    for (const InstanceDescription& child : instance.children) Read(child, inherited, false);
  }

 private:
  // The material of the colour of the label at `entry`; absent when there is no such
  // label or it has no colour.
  std::optional<std::size_t> MaterialAt(const std::string& entry) {
    auto known = byEntry_.find(entry);
    // An empty optional counts as known too, so an entry without a colour is not searched for
    // again.
    if (known != byEntry_.end()) return known->second;
    std::optional<std::size_t> material;
    TDF_Label label;
    // The final false keeps the lookup from creating a missing label in the document; `label` then
    // stays null.
    TDF_Tool::Label(document_->GetData(), TCollection_AsciiString(entry.c_str()), label, false);
    Quantity_ColorRGBA colour;
    if (!label.IsNull() && (colours_->GetColor(label, XCAFDoc_ColorSurf, colour) ||
                            colours_->GetColor(label, XCAFDoc_ColorGen, colour))) {
      material = Add(colour);
    }
    byEntry_.emplace(entry, material);
    return material;
  }

  std::size_t Add(const Quantity_ColorRGBA& colour) {
    SurfaceMaterial material;
    // The name leaves out alpha, so an opaque and a half-transparent "#FF8000" are named alike.
    material.name = Quantity_Color::ColorToHex(colour.GetRGB()).ToCString();
    const Quantity_Color& rgb = colour.GetRGB();  // linear, as OCCT keeps colours
    material.baseColour = {rgb.Red(), rgb.Green(), rgb.Blue(), colour.Alpha()};
    material.metallic = 0;
    material.roughness = kCadRoughness;
    if (colour.Alpha() < 1) material.alphaMode = SurfaceMaterial::AlphaMode::kBlend;
    material.doubleSided = true;
    // The search also covers materials that were in the geometry before this walk.
    for (std::size_t i = 0; i < geometry_.materials.size(); ++i) {
      if (geometry_.materials[i] == material) return i;
    }
    geometry_.materials.push_back(std::move(material));
    return geometry_.materials.size() - 1;
  }

  // Refers to the caller's handle, which must outlive the reader.
  const Handle(TDocStd_Document) & document_;
  Handle(XCAFDoc_ColorTool) colours_;
  AssemblyGeometry& geometry_;
  std::map<std::string, std::optional<std::size_t>> byEntry_;
};

}  // namespace

void ReadXcafMaterials(const Handle(TDocStd_Document) & document, const InstanceDescription& root,
                       AssemblyGeometry& geometry) {
  MaterialReader reader(document, geometry);
  reader.Read(root, std::nullopt, true);
}

}  // namespace zot::tool
