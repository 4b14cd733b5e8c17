/*
 * Builds small XCAF assemblies in memory and gives tests three views of one document: its shapes,
 * its export and the importer's description. The constructor fills the document held in Impl and
 * updates its assemblies; the const methods then work from that finished document. EntriesOf turns
 * a path of names in a Describe() result into label entries, the form in which ExportThroughApi
 * looks up its active labels.
 */
#include "XcafTestDocument.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <stdexcept>

#include "XcafAssembly.h"
#include "XcafDocument.h"
#include "XcafExport.h"

namespace zot::test {

struct XcafTestDocument::Impl {
  Handle(TDocStd_Document) document;
};

namespace {

TopLoc_Location Moved(double x, double y, double z) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, y, z));
  return TopLoc_Location(trsf);
}

void Name(const TDF_Label& label, const char* name) {
  TDataStd_Name::Set(label, TCollection_ExtendedString(name));
}

}  // namespace

XcafTestDocument::XcafTestDocument(Layout layout) : impl_(std::make_unique<Impl>()) {
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", impl_->document);
  const TDF_Label main = impl_->document->Main();
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(main);
  Handle(XCAFDoc_ColorTool) colors = XCAFDoc_DocumentTool::ColorTool(main);
  // Both layouts place this one bolt definition through components, so its label is shared and not
  // copied. Standard_False adds the box as a simple shape, not as an assembly.
  const TDF_Label bolt = shapes->AddShape(BRepPrimAPI_MakeBox(1, 1, 4).Shape(), Standard_False);
  Name(bolt, "bolt");
  if (layout == Layout::kChain) {
    const TDF_Label sub = shapes->NewShape();
    Name(sub, "sub");
    shapes->AddComponent(sub, bolt, Moved(1, 2, 3));
    shapes->UpdateAssemblies();
    return;
  }
  const TDF_Label plate = shapes->AddShape(BRepPrimAPI_MakeBox(5, 5, 1).Shape(), Standard_False);
  Name(plate, "plate");
  const TDF_Label cell = shapes->NewShape();
  Name(cell, "cell");
  shapes->AddComponent(cell, bolt, Moved(1, 1, 1));
  // AddComponent returns the label of the new occurrence, so this name belongs to that occurrence
  // alone and the shared part stays "bolt".
  Name(shapes->AddComponent(cell, bolt, Moved(3, 1, 1)), "left bolt");
  shapes->AddComponent(cell, plate, Moved(0, 0, 0));
  const TDF_Label line = shapes->NewShape();
  Name(line, "line");
  shapes->AddComponent(line, cell, Moved(0, 0, 0));
  // Placements compose: the second cell is shifted by 10 in x, so its bolts land at x = 11 and x =
  // 13, while those of the first stay at 1 and 3.
  shapes->AddComponent(line, cell, Moved(10, 0, 0));
  // Visibility is set on the component label, which hides this occurrence but not the plate inside
  // each cell.
  colors->SetVisibility(shapes->AddComponent(line, plate, Moved(0, 10, 0)), Standard_False);
  const TDF_Label spare = shapes->AddShape(BRepPrimAPI_MakeBox(2, 2, 2).Shape(), Standard_False);
  Name(spare, "spare");
  // AddComponent does not rebuild the compound shape of the assembly it changes; this call does,
  // so it must follow the last AddComponent.
  shapes->UpdateAssemblies();
}

XcafTestDocument::~XcafTestDocument() {
  XCAFApp_Application::GetApplication()->Close(impl_->document);
}

std::unique_ptr<xcaf::DocumentShapes> XcafTestDocument::Shapes() const {
  return xcaf::ReadShapes(impl_->document);
}

std::vector<unsigned char> XcafTestDocument::ExportThroughApi(
    const std::optional<std::vector<std::string>>& active) const {
  xcaf::ExportOptions options;
  options.fileName = kFileName;
  if (active) {
    // Set before the loop, so that an empty list still reaches the exporter as a present, empty
    // selection, distinct from an absent one.
    options.active.emplace();
    for (const std::string& entry : *active) {
      TDF_Label label;
      // Only looks up existing labels: an entry the document lacks leaves `label` null, and it is
      // still pushed, which keeps one label per entry.
      TDF_Tool::Label(impl_->document->GetData(), entry.c_str(), label);
      options.active->push_back(label);
    }
  }
  return xcaf::ExportDocument(impl_->document, options);
}

std::vector<std::string> EntriesOf(const tool::AssemblyDescription& description,
                                   const std::vector<std::string>& names) {
  const tool::InstanceDescription* at = &description.root;
  // Starts at 1 because names[0] stands for the root, which is not compared.
  for (std::size_t i = 1; i < names.size(); ++i) {
    // The range is bound to the children of the old `at`, so reassigning `at` inside the loop does
    // not disturb it. Among siblings of equal name the last one wins.
    for (const tool::InstanceDescription& child : at->children)
      if (child.name == names[i]) at = &child;
  }
  std::vector<std::string> entries;
  if (at == &description.root) return entries;
  std::string id = *at->identifier;
  // Cuts the identifier at its slashes: "0:1:1:3:1/0:1:1:2:1" yields "0:1:1:3:1" here, and the
  // rest, which has no slash left, is pushed after the loop.
  for (std::size_t slash; (slash = id.find('/')) != std::string::npos; id.erase(0, slash + 1))
    entries.push_back(id.substr(0, slash));
  entries.push_back(id);
  return entries;
}

tool::AssemblyDescription XcafTestDocument::Describe() const {
  tool::XcafSource source;
  // The same file name as in ExportThroughApi, so both routes work under one name.
  source.fileName = kFileName;
  auto described = tool::DescribeXcafDocument(impl_->document, source, {});
  if (!described) throw std::runtime_error(described.error());
  return std::move(described.value().description);
}

}  // namespace zot::test
