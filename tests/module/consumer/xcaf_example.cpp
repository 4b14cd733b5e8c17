// Builds a small XCAF document as an Open CASCADE application does (a cell of two
// bolts, placed twice in a line) and exports it with the cell's second occurrence
// active: the export running inside the application's own document.
#include <BRepPrimAPI_MakeBox.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <cstdio>
#include <exception>
#include <vector>

#include <ZOTPrsExport/platform/xcaf/XcafExport.h>

static TopLoc_Location Moved(double x) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, 0, 0));
  return TopLoc_Location(trsf);
}

int main() {
  Handle(TDocStd_Document) document;
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", document);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(document->Main());
  const TDF_Label bolt = shapes->AddShape(BRepPrimAPI_MakeBox(1, 1, 4).Shape(), Standard_False);
  const TDF_Label cell = shapes->NewShape();
  shapes->AddComponent(cell, bolt, Moved(0));
  shapes->AddComponent(cell, bolt, Moved(2));
  const TDF_Label line = shapes->NewShape();
  shapes->AddComponent(line, cell, Moved(0));
  const TDF_Label second = shapes->AddComponent(line, cell, Moved(10));
  shapes->UpdateAssemblies();

  zot::xcaf::ExportOptions options;
  options.fileName = "line.stp";
  options.active = std::vector<TDF_Label>{line, second};
  try {
    const std::vector<unsigned char> bytes = zot::xcaf::ExportDocument(document, options);
    std::printf("export sequence of %zu bytes\n", bytes.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  XCAFApp_Application::GetApplication()->Close(document);
  return 0;
}
