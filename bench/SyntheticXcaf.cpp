/*
 * Builds an XCAF document in memory from one box shape and walks it in three ways. The constructor
 * fills the document with either one wide assembly or a stack of shared ones, and the destructor
 * closes it through the application. Describing and checking go through the importer with its
 * instance cap lifted and turn a failure into an exception, while exploring uses Open CASCADE's
 * own iterator.
 */
#include "SyntheticXcaf.h"

#include <BRepPrimAPI_MakeBox.hxx>
#include <TDF_Label.hxx>
#include <TDocStd_Document.hxx>
#include <XCAFApp_Application.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <XCAFPrs_DocumentExplorer.hxx>
#include <gp_Trsf.hxx>

#include <limits>
#include <stdexcept>

#include "XcafAssembly.h"
#include "XcafDocument.h"

namespace zot::bench {

// Complete only in this file, so the destructor that frees it through unique_ptr has to be defined
// here too.
struct SyntheticXcaf::Impl {
  Handle(TDocStd_Document) document;
};

namespace {

TopLoc_Location Moved(double x, double y, double z) {
  gp_Trsf trsf;
  trsf.SetTranslation(gp_Vec(x, y, z));
  return TopLoc_Location(trsf);
}

}  // namespace

SyntheticXcaf::SyntheticXcaf(Layout layout, std::size_t parts) : impl_(new Impl) {
  XCAFApp_Application::GetApplication()->NewDocument("MDTV-XCAF", impl_->document);
  Handle(XCAFDoc_ShapeTool) shapes = XCAFDoc_DocumentTool::ShapeTool(impl_->document->Main());
  const TDF_Label part = shapes->AddShape(BRepPrimAPI_MakeBox(1, 2, 3).Shape(), Standard_False);
  if (layout == Layout::kFlat) {
    const TDF_Label top = shapes->NewShape();
    for (std::size_t i = 0; i < parts; ++i) {
      shapes->AddComponent(top, part, Moved(static_cast<double>(i), 0, 0));
    }
    // Components were added to labels one by one; this rebuilds the assembly's compound shape from
    // them.
    shapes->UpdateAssemblies();
    return;
  }
  TDF_Label below = part;
  // Each pass puts ten placements of the previous tier under a new assembly, so 1000 parts take
  // three passes (level 1, 10, 100) and store 30 components. Offsets grow with the tier, 10 then
  // 100 then 1000 apart, so copies do not overlap.
  for (std::size_t level = 1; level < parts; level *= 10) {
    const TDF_Label assembly = shapes->NewShape();
    for (int i = 0; i < 10; ++i) {
      shapes->AddComponent(assembly, below, Moved(i * 10.0 * static_cast<double>(level), 1, 0));
    }
    below = assembly;
  }
  // With parts of 0 or 1 the loop never runs.
  if (below == part) throw std::invalid_argument("a balanced document needs 10 parts or more");
  shapes->UpdateAssemblies();
}

SyntheticXcaf::~SyntheticXcaf() { XCAFApp_Application::GetApplication()->Close(impl_->document); }

namespace {

// The load's options without its cap on instances, which guards against files that
// multiply beyond memory; the benchmark's sizes are its own.
tool::LoadOptions Uncapped() {
  tool::LoadOptions options;
  options.step.maxInstances = std::numeric_limits<std::size_t>::max();
  return options;
}

}  // namespace

tool::LoadedAssembly SyntheticXcaf::Describe() const {
  tool::XcafSource source;
  source.fileName = "synthetic.stp";
  auto described = tool::DescribeXcafDocument(impl_->document, source, Uncapped());
  if (!described) throw std::runtime_error(described.error());
  return std::move(described.value());
}

SyntheticXcaf::Checked SyntheticXcaf::Check() const {
  tool::XcafSource source;
  source.fileName = "synthetic.stp";
  std::shared_ptr<xcaf::ShapesRead> read;
  auto checked = tool::CheckXcafDocument(impl_->document, source, Uncapped(), &read);
  if (!checked) throw std::runtime_error(checked.error());
  return {checked.value(), xcaf::ReadShapes(impl_->document, {}, std::move(*read))};
}

std::size_t SyntheticXcaf::Explore() const {
  std::size_t visited = 0;
  double sum = 0;
  // Without a leaves-only flag assemblies count too: a balanced 1000 gives 1 + 10 + 100 + 1000 =
  // 1111.
  for (XCAFPrs_DocumentExplorer explorer(impl_->document, XCAFPrs_DocumentExplorerFlags_NoStyle);
       explorer.More(); explorer.Next()) {
    const XCAFPrs_DocumentNode& node = explorer.Current();
    sum += node.Location.Transformation().TranslationPart().X() + node.Id.Length();
    ++visited;
  }
  return sum < 0 ? 0 : visited;  // keeps the reads
}

}  // namespace zot::bench
