/*
 * Reads a STEP file into a new XCAF document, walks it with Open CASCADE's explorer and copies
 * each visited node into a plain ExploredNode. The node's label gives its entry and kind, its
 * location the placement, its style the colour. A failed read or transfer skips the walk, so the
 * result is empty.
 */
#include "XcafExplorer.h"

#include <STEPCAFControl_Reader.hxx>
#include <TDF_Tool.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>

namespace zot::testsupport {

std::vector<ExploredNode> ExploreStep(const std::string& path) {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  STEPCAFControl_Reader reader;
  reader.SetNameMode(true);
  reader.SetLayerMode(false);  // as the importer reads
  std::vector<ExploredNode> nodes;
  if (reader.ReadFile(path.c_str()) == IFSelect_RetDone && reader.Transfer(document)) {
    for (XCAFPrs_DocumentExplorer explorer(document, XCAFPrs_DocumentExplorerFlags_None);
         explorer.More(); explorer.Next()) {
      const XCAFPrs_DocumentNode& current = explorer.Current();
      ExploredNode node;
      // "0:1:1:1./0:1:1:1:2./" becomes "0:1:1:1/0:1:1:1:2". Looking at c[1] stays inside the
      // string, as *c is not yet the terminator.
      for (const char* c = current.Id.ToCString(); *c != '\0'; ++c) {
        if (*c == '.' && (c[1] == '/' || c[1] == '\0')) continue;
        if (*c == '/' && c[1] == '\0') continue;
        node.pathId += *c;
      }
      TCollection_AsciiString entry;
      TDF_Tool::Entry(current.RefLabel, entry);
      node.refEntry = entry.ToCString();
      node.depth = explorer.CurrentDepth();
      node.leaf = !XCAFDoc_ShapeTool::IsAssembly(current.RefLabel);
      node.occurrence = node.depth == 0 || XCAFDoc_ShapeTool::IsReference(current.Label);
      const gp_Trsf trsf = current.Location.Transformation();
      // Column by column, three rows each: the translation fills elements 9 to 11. Row 1, column 3
      // is element 10, read as Value(2, 4) because gp_Trsf counts from 1.
      for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 3; ++row) {
          node.placement[3 * column + row] = trsf.Value(row + 1, column + 1);
        }
      }
      if (current.Style.IsSetColorSurf()) {
        const Quantity_ColorRGBA& colour = current.Style.GetColorSurfRGBA();
        node.coloured = true;
        node.colour = {colour.GetRGB().Red(), colour.GetRGB().Green(), colour.GetRGB().Blue(),
                       colour.Alpha()};
      }
      nodes.push_back(node);
    }
  }
  XCAFApp_Application::GetApplication()->Close(document);
  return nodes;
}

}  // namespace zot::testsupport
