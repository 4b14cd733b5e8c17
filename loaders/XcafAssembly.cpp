#include "XcafAssembly.h"

#include <NCollection_DataMap.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_ChildIterator.hxx>
#include <TDF_Label.hxx>
#include <TDF_LabelMapHasher.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <TDataStd_TreeNode.hxx>
#include <XCAFDoc.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "ShapeMesh.h"
#include "SiblingNames.h"
#include "StepModelCheck.h"
#include "XcafDocument.h"
#include "XcafMaterials.h"

namespace zot::tool {
namespace {

using Coefficients = std::array<double, 12>;

// Raised inside this file only; DescribeXcafDocument returns its message.
struct Refusal {
  std::string message;
};

std::string Entry(const TDF_Label& label) {
  TCollection_AsciiString entry;
  TDF_Tool::Entry(label, entry);
  return entry.ToCString();
}

// The label's name as UTF-8; empty when it has none, or only the placeholder
// "=>[0:1:1:2]" that XCAF gives a component the file left unnamed.
std::string NameOf(const TDF_Label& label) {
  Handle(TDataStd_Name) name;
  if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
  std::string text = TCollection_AsciiString(name->Get()).ToCString();
  if (text.rfind("=>[", 0) == 0) return {};
  return text;
}

// The transformation's 12 coefficients in ZOTMathTransformation's order: the linear
// part (scale factor included) column by column, then the translation.
Coefficients ToCoefficients(const gp_Trsf& trsf) {
  Coefficients coef{};
  for (int column = 0; column < 3; ++column) {
    for (int row = 0; row < 3; ++row) coef[3 * column + row] = trsf.Value(row + 1, column + 1);
  }
  for (int row = 0; row < 3; ++row) coef[9 + row] = trsf.Value(row + 1, 4);
  return coef;
}

// The coefficients of `label`'s location; refuses one that is not finite (a number
// beyond the range of double in the file, which the reader takes as infinite).
Coefficients FinitePlacement(const TDF_Label& label) {
  const Coefficients coef = ToCoefficients(XCAFDoc_ShapeTool::GetLocation(label));
  for (double c : coef) {
    if (!std::isfinite(c)) {
      throw Refusal{"the placement of " + Entry(label) + " is not finite (the file has a number " +
                    "beyond the range of double, or one that overflows when composed)"};
    }
  }
  return coef;
}

// The check's reading of the same, the location read in place: refuses as
// FinitePlacement.
void RequireFinitePlacement(const TDF_Label& label) {
  gp_Trsf copy;
  for (double c : ToCoefficients(xcaf::LocationOf(label, copy))) {
    if (!std::isfinite(c)) FinitePlacement(label);
  }
}

// What the check reads of a component; small, as the check holds one per component
// label of the document.
struct Component {
  TDF_Label label;
  std::size_t shape;  // what it refers to, an index into Describer::shapes_
  bool shown = true;
};

// What the description reads of a component besides.
struct ComponentDetails {
  std::string name;   // empty: none of its own
  std::string entry;  // the component label's
  Coefficients placement;
};

struct Shape {
  TDF_Label label;
  std::string entry;
  std::string name;
  bool assembly;
  const std::string* externalFile;  // the file of a split assembly it tops, or null
  bool componentsRead = false;
  std::vector<Component> components;
  std::vector<ComponentDetails> details;  // by component, when described
  // Measured by Describer::Measure: the instances below one occurrence of the shape
  // (at most options_.step.maxInstances + 1), and how many levels of components it nests.
  enum class Measuring { kNot, kUnderway, kDone } measuring = Measuring::kNot;
  std::size_t instancesBelow = 0;
  int height = 0;
};

class Describer {
 public:
  Describer(const Handle(TDocStd_Document) & document, const XcafSource& source,
            const LoadOptions& options, AssemblyGeometry& geometry)
      : shapeTool_(XCAFDoc_DocumentTool::ShapeTool(document->Main())),
        colorTool_(XCAFDoc_DocumentTool::ColorTool(document->Main())),
        source_(source),
        options_(options),
        geometry_(geometry) {}

  // Refuses what describing would refuse (nesting, cycles, the instance cap, a
  // placement that is not finite) without building an instance; returns the instances
  // the description would hold, the root included. Reads each shape's components once;
  // with `read`, leaves there what it read for the XCAF host.
  std::size_t Check(xcaf::ShapesRead* read) {
    checkOnly_ = true;
    keepVisibility_ = read != nullptr;
    TDF_LabelSequence free;
    shapeTool_->GetFreeShapes(free);
    const std::size_t instances = MeasureFree(free);
    for (Standard_Integer i = 1; i <= free.Length(); ++i) RequireFinitePlacement(free.Value(i));
    if (read != nullptr) Keep(free, *read);
    return 1 + instances;
  }

  InstanceDescription Root() {
    InstanceDescription root;
    root.name = source_.fileName;
    root.reference = "#root";  // label entries never start with '#'
    root.identifier = source_.fileName;
    root.document = source_.fileName;
    TDF_LabelSequence free;
    shapeTool_->GetFreeShapes(free);
    MeasureFree(free);
    SiblingNames names;
    for (Standard_Integer i = 1; i <= free.Length(); ++i) {
      const std::size_t shape = ShapeAt(free.Value(i));
      InstanceDescription child;
      child.name = names.Take(DisplayName(shapes_[shape].name, shapes_[shape].entry));
      child.reference = shapes_[shape].entry;
      child.identifier = shapes_[shape].entry;
      child.document = source_.fileName;
      child.placement = FinitePlacement(free.Value(i));
      child.shown = colorTool_->IsVisible(free.Value(i)) != Standard_False;
      Describe(child, shape, nullptr);
      root.children.push_back(std::move(child));
    }
    return root;
  }

 private:
  static std::string DisplayName(const std::string& name, const std::string& entry) {
    return name.empty() ? entry : name;
  }

  // Hands the shapes read over, in the order they were met (the host's indexes). Ends
  // the describer's use.
  void Keep(const TDF_LabelSequence& free, xcaf::ShapesRead& read) {
    const auto component = [](const Component& c) {
      return xcaf::ReadComponent{c.label, static_cast<std::uint32_t>(c.shape), c.shown};
    };
    // Moved out and freed shape by shape, so that the table and what it is made from
    // never both hold the whole document; the shapes are left for no further use.
    read.shapes.reserve(shapes_.size());
    for (Shape& shape : shapes_) {
      xcaf::ReadShape kept;
      kept.label = shape.label;
      kept.entry = std::move(shape.entry);
      kept.name = std::move(shape.name);
      kept.assembly = shape.assembly;
      kept.componentsRead = shape.componentsRead;
      kept.components.reserve(shape.components.size());
      for (const Component& c : shape.components) kept.components.push_back(component(c));
      std::vector<Component>().swap(shape.components);
      read.shapes.push_back(std::move(kept));
    }
    for (Standard_Integer i = 1; i <= free.Length(); ++i) {
      const std::size_t shape = ShapeAt(free.Value(i));
      read.top.push_back({free.Value(i), static_cast<std::uint32_t>(shape),
                          colorTool_->IsVisible(free.Value(i)) != Standard_False});
    }
  }

  // The instances below the root, measured before anything is built so that a refused
  // document costs no memory.
  std::size_t MeasureFree(const TDF_LabelSequence& free) {
    std::size_t instances = 0;
    for (Standard_Integer i = 1; i <= free.Length(); ++i) {
      instances = Saturated(instances, 1 + Measure(ShapeAt(free.Value(i)), 2));
    }
    if (instances > options_.step.maxInstances) {
      throw Refusal{StepInstanceCapProblem(options_.step.maxInstances)};
    }
    return instances;
  }

  std::size_t Saturated(std::size_t a, std::size_t b) const {
    const std::size_t cap = options_.step.maxInstances;
    return a > cap || b > cap - a ? cap + 1 : a + b;
  }

  // The instances below one occurrence of `shape` at nesting depth `depth` (the root
  // is 1), saturated at options_.step.maxInstances + 1. Refuses nesting deeper than
  // kMaxInstanceDepth and an assembly that contains itself. Recursion stays within
  // kMaxInstanceDepth levels; each shape is measured once.
  std::size_t Measure(std::size_t shape, int depth) {
    const auto tooDeep = [&] {
      return Refusal{"assemblies nest deeper than " + std::to_string(kMaxInstanceDepth) +
                     " levels (at " + shapes_[shape].entry + ")"};
    };
    if (depth > kMaxInstanceDepth) throw tooDeep();
    switch (shapes_[shape].measuring) {
      case Shape::Measuring::kDone:
        if (depth + shapes_[shape].height > kMaxInstanceDepth) throw tooDeep();
        return shapes_[shape].instancesBelow;
      case Shape::Measuring::kUnderway:
        throw Refusal{"the assembly " + shapes_[shape].entry + " contains itself"};
      case Shape::Measuring::kNot:
        break;
    }
    shapes_[shape].measuring = Shape::Measuring::kUnderway;
    std::size_t below = 0;
    int height = 0;
    if (shapes_[shape].assembly) {
      for (const Component& component : ComponentsOf(shape)) {
        below = Saturated(below, 1 + Measure(component.shape, depth + 1));
        height = std::max(height, shapes_[component.shape].height + 1);
      }
    }
    shapes_[shape].instancesBelow = below;
    shapes_[shape].height = height;
    shapes_[shape].measuring = Shape::Measuring::kDone;
    return below;
  }

  std::size_t ShapeAt(const TDF_Label& label) {
    if (const std::size_t* known = index_.Seek(label)) return *known;
    Shape shape;
    shape.label = label;
    shape.entry = Entry(label);
    shape.name = NameOf(label);
    shape.assembly = XCAFDoc_ShapeTool::IsAssembly(label) != Standard_False;
    auto external = source_.externalFiles.find(shape.entry);
    shape.externalFile = external == source_.externalFiles.end() ? nullptr : &external->second;
    shapes_.push_back(std::move(shape));
    index_.Bind(label, shapes_.size() - 1);
    return shapes_.size() - 1;
  }

  const std::vector<Component>& ComponentsOf(std::size_t shape) {
    if (!shapes_[shape].componentsRead) {
      std::vector<Component> components;
      std::vector<ComponentDetails> details;
      if (checkOnly_) {
        ReadComponentsChecked(shape, components);
      } else {
        TDF_LabelSequence labels;
        XCAFDoc_ShapeTool::GetComponents(shapes_[shape].label, labels, Standard_False);
        for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
          const TDF_Label& label = labels.Value(i);
          TDF_Label referred;
          if (!XCAFDoc_ShapeTool::GetReferredShape(label, referred)) continue;
          const std::size_t shape = ShapeAt(referred);
          details.push_back({NameOf(label), Entry(label), FinitePlacement(label)});
          components.push_back({label, shape, colorTool_->IsVisible(label) != Standard_False});
        }
      }
      shapes_[shape].components = std::move(components);
      shapes_[shape].details = std::move(details);
      shapes_[shape].componentsRead = true;
    }
    return shapes_[shape].components;
  }

  // The check's reading of an assembly's components: the ones GetComponents and
  // GetReferredShape give (the children with the shape tool's reference node, which
  // names the shape referred), one attribute lookup each instead of four, each label
  // read while it is at hand; kept for the XCAF host, also the visibility. The
  // description reads them through the shape tool, so that the two roads stay
  // independent.
  void ReadComponentsChecked(std::size_t shape, std::vector<Component>& components) {
    for (TDF_ChildIterator child(shapes_[shape].label); child.More(); child.Next()) {
      const TDF_Label label = child.Value();
      Handle(TDataStd_TreeNode) node;
      if (!label.FindAttribute(XCAFDoc::ShapeRefGUID(), node) || !node->HasFather()) continue;
      Component c;
      c.label = label;
      c.shape = ShapeAt(node->Father()->Label());
      RequireFinitePlacement(label);
      if (keepVisibility_) c.shown = colorTool_->IsVisible(label) != Standard_False;
      components.push_back(c);
    }
  }

  // The document of a part that lives in `file` (null: the loaded file).
  DocumentDescription PartDocument(const Shape& part, const std::string* file) const {
    const std::string key = part.name.empty() ? part.entry : part.name + "@" + part.entry;
    if (part.externalFile != nullptr) return {"model", *part.externalFile};
    if (file != nullptr) return {"model", *file + "#" + key};
    return {"ZOTPart", source_.fileName + "#" + key};
  }

  // Fills `instance`, an occurrence of `shape` inside `file` (null: the loaded file).
  // REQUIRES: Measure accepted the free shape above it.
  void Describe(InstanceDescription& instance, std::size_t shape, const std::string* file) {
    if (shapes_[shape].externalFile != nullptr) file = shapes_[shape].externalFile;
    if (!shapes_[shape].assembly) {
      DocumentDescription document = PartDocument(shapes_[shape], file);
      if (options_.withGeometry && geometry_.meshes.count(*document.id) == 0) {
        // Meshing is the long part of a load with geometry: it stops between parts.
        if (options_.step.interrupted && options_.step.interrupted()) {
          throw Refusal{"the load was interrupted"};
        }
        const TDF_Label& label = shapes_[shape].label;
        geometry_.meshes.emplace(
            *document.id, TriangulateShape(shapeTool_->GetShape(label),
                                           ReadXcafFaceMaterials(colorTool_, label, geometry_)));
        if (!shapes_[shape].name.empty())
          geometry_.names.emplace(*document.id, shapes_[shape].name);
      }
      instance.representation = std::vector<DocumentDescription>{std::move(document)};
      return;
    }
    // Stays valid below: shapes_ is a deque, and a shape's components are read once.
    const std::vector<Component>& components = ComponentsOf(shape);
    const std::vector<ComponentDetails>& details = shapes_[shape].details;
    const std::string& document = file != nullptr ? *file : source_.fileName;
    SiblingNames names;
    instance.children.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
      const Component& component = components[i];
      const ComponentDetails& detail = details[i];
      const Shape& referred = shapes_[component.shape];
      InstanceDescription child;
      child.name = names.Take(detail.name.empty() ? DisplayName(referred.name, referred.entry)
                                                  : detail.name);
      child.reference = referred.entry;
      child.identifier = *instance.identifier + "/" + detail.entry;
      child.document = document;
      child.placement = detail.placement;
      child.shown = component.shown;
      Describe(child, component.shape, file);
      instance.children.push_back(std::move(child));
    }
  }

  Handle(XCAFDoc_ShapeTool) shapeTool_;
  Handle(XCAFDoc_ColorTool) colorTool_;
  const XcafSource& source_;
  const LoadOptions& options_;
  AssemblyGeometry& geometry_;
  std::deque<Shape> shapes_;  // a deque: references stay valid while it grows
  // Check: components are read for their shape and placement only, and their
  // visibility when kept for the XCAF host.
  bool checkOnly_ = false;
  bool keepVisibility_ = false;
  NCollection_DataMap<TDF_Label, std::size_t, TDF_LabelMapHasher> index_;
};

}  // namespace

Expected<std::size_t, std::string> CheckXcafDocument(const Handle(TDocStd_Document) & document,
                                                     const XcafSource& source,
                                                     const LoadOptions& options,
                                                     std::shared_ptr<xcaf::ShapesRead>* read) {
  AssemblyGeometry unused;
  try {
    std::shared_ptr<xcaf::ShapesRead> kept;
    if (read != nullptr) kept = std::make_shared<xcaf::ShapesRead>();
    const std::size_t instances = Describer(document, source, options, unused).Check(kept.get());
    if (read != nullptr) *read = std::move(kept);
    return instances;
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
}

Expected<LoadedAssembly, std::string> DescribeXcafDocument(const Handle(TDocStd_Document) &
                                                               document,
                                                           const XcafSource& source,
                                                           const LoadOptions& options) {
  LoadedAssembly loaded;
  try {
    Describer describer(document, source, options, loaded.geometry);
    loaded.description.root = describer.Root();
    if (options.withGeometry) ReadXcafMaterials(document, loaded.description.root, loaded.geometry);
  } catch (const Refusal& refusal) {
    return refusal.message;
  }
  loaded.description.description = "imported from " + source.fileName;
  return loaded;
}

}  // namespace zot::tool
