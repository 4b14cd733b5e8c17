// The document's reader: shape labels, components, locations and visibility through
// XCAFDoc_ShapeTool and XCAFDoc_ColorTool. Every Open CASCADE exception raised here
// becomes the platform's error before it leaves the reader.
#include <NCollection_DataMap.hxx>
#include <Standard_Failure.hxx>
#include <TCollection_AsciiString.hxx>
#include <TDF_LabelMapHasher.hxx>
#include <TDF_LabelSequence.hxx>
#include <TDF_Tool.hxx>
#include <TDataStd_Name.hxx>
#include <XCAFDoc_ColorTool.hxx>
#include <XCAFDoc_DocumentTool.hxx>
#include <XCAFDoc_ShapeTool.hxx>
#include <gp_Trsf.hxx>

#include <deque>
#include <utility>
#include <vector>

#include "XcafDocument.h"
#include "ZOTPlatformError.h"

namespace zot::xcaf {

// Holds everything the public class answers from. A shape's number is its position in `shapes`;
// shapes are appended and none is removed, so a number once given out stays good. Each list of
// ShapeComponent has a list of ComponentData beside it in the same order, so one index serves
// both.
struct DocumentShapes::Impl {
  static constexpr std::uint32_t kUnplaced = 0xffffffffu;
  // A component (or top label) as the host reads it: its visibility is read once, on
  // first use; its location at each use until the second, then kept in `placements`.
  struct ComponentData {
    TDF_Label label;
    // An index and not a pointer, because `placements` is a vector and may move its elements as it
    // grows.
    std::uint32_t placement = kUnplaced;  // in `placements`; kUnplaced: not kept
    bool placedOnce = false;
    signed char shown = -1;  // -1: not read yet
  };
  struct ShapeData {
    ShapeInfo info;
    TDF_Label label;
    bool componentsRead = false;
    std::vector<ShapeComponent> components;
    std::vector<ComponentData> componentData;
  };

  Handle(TDocStd_Document) document;
  Handle(XCAFDoc_ShapeTool) shapeTool;
  Handle(XCAFDoc_ColorTool) colorTool;
  std::map<std::string, std::string> externalFiles;
  std::vector<ShapeComponent> top;
  std::vector<ComponentData> topData;
  std::vector<Coefficients> placements;  // of the components asked more than once
  std::deque<ShapeData> shapes;          // a deque: a shape's data stays in place as it grows
  NCollection_DataMap<TDF_Label, std::uint32_t, TDF_LabelMapHasher> index;
  bool faults = false;

  // Called at the start of the guarded lazy reads, so a simulated fault takes the same path as a
  // real Open CASCADE exception. Answers already kept are returned without it.
  void Check() const {
    if (faults) throw Standard_Failure("document fault (test)");
  }

  static std::string Entry(const TDF_Label& label) {
    TCollection_AsciiString entry;
    TDF_Tool::Entry(label, entry);
    return entry.ToCString();
  }

  // The label's name as UTF-8; empty when it has none, or only the placeholder
  // "=>[0:1:1:2]" that XCAF gives a component the file left unnamed.
  static std::string NameOf(const TDF_Label& label) {
    Handle(TDataStd_Name) name;
    if (!label.FindAttribute(TDataStd_Name::GetID(), name)) return {};
    std::string text = TCollection_AsciiString(name->Get()).ToCString();
    // Searching from position 0 matches the prefix only, so a name with "=>[" further on is kept.
    if (text.rfind("=>[", 0) == 0) return {};
    return text;
  }

  // The pointer leads into the map itself, so the map must stay unchanged once shapes have been
  // added.
  const std::string* ExternalFile(const std::string& entry) const {
    auto external = externalFiles.find(entry);
    return external == externalFiles.end() ? nullptr : &external->second;
  }

  std::uint32_t Add(ShapeData shape) {
    shape.info.externalFile = ExternalFile(shape.info.entry);
    // Copied first, since the next line moves the shape away and the label is still needed as the
    // index key.
    const TDF_Label label = shape.label;
    shapes.push_back(std::move(shape));
    const auto at = static_cast<std::uint32_t>(shapes.size() - 1);
    index.Bind(label, at);
    return at;
  }

  // Gives one number per label: if two components refer to the same label and the first call
  // stores it as shape 3, the second finds 3 in the index and adds nothing. Components are not
  // read here, so the call does not recurse into an assembly.
  std::uint32_t ShapeAt(const TDF_Label& label) {
    if (const std::uint32_t* known = index.Seek(label)) return *known;
    ShapeData shape;
    shape.label = label;
    shape.info.entry = Entry(label);
    shape.info.name = NameOf(label);
    shape.info.assembly = XCAFDoc_ShapeTool::IsAssembly(label) != Standard_False;
    return Add(std::move(shape));
  }

  // Reads one level only. ShapeAt may append to `shapes` while `shape` refers to an element of it,
  // which is sound because appending to a deque leaves references to its elements valid.
  void ReadComponents(ShapeData& shape) {
    TDF_LabelSequence labels;
    XCAFDoc_ShapeTool::GetComponents(shape.label, labels, Standard_False);
    // Filled as locals and moved in at the end: if Open CASCADE raises halfway, the shape keeps
    // its empty lists and componentsRead stays false, so the next request starts afresh.
    std::vector<ShapeComponent> components;
    std::vector<ComponentData> componentData;
    for (Standard_Integer i = 1; i <= labels.Length(); ++i) {
      const TDF_Label& label = labels.Value(i);
      TDF_Label referred;
      // A component without a referred shape is left out of both lists, which keeps them aligned.
      // An index is therefore a position among the components kept, not among the labels.
      if (!XCAFDoc_ShapeTool::GetReferredShape(label, referred)) continue;
      components.push_back({ShapeAt(referred), label.Tag()});
      componentData.push_back({label});
    }
    shape.components = std::move(components);
    shape.componentData = std::move(componentData);
    shape.componentsRead = true;
  }

  // Neither number is checked. For a shape other than kTop, its components must have been read
  // first, or componentData is still empty.
  ComponentData& Component(std::uint32_t shape, std::size_t i) {
    return shape == kTop ? topData[i] : shapes[shape].componentData[i];
  }
};

namespace {

// Runs read, raising the platform's error in place of an Open CASCADE exception.
template <class Read>
auto Guarded(const char* what, Read&& read) -> decltype(read()) {
  // Other exceptions pass through unchanged. A simulated fault while placing a component reads
  // "reading a location: Open CASCADE raised Standard_Failure: document fault (test)"; the last
  // part is dropped when the failure has no message.
  try {
    return read();
  } catch (const Standard_Failure& failure) {
    ZOTRaiseError((std::string(what) + ": Open CASCADE raised " + failure.DynamicType()->Name() +
                   (failure.GetMessageString() && *failure.GetMessageString()
                        ? std::string(": ") + failure.GetMessageString()
                        : std::string()))
                      .c_str());
  }
}

}  // namespace

DocumentShapes::DocumentShapes(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
DocumentShapes::~DocumentShapes() = default;

void DocumentShapes::SimulateFaults(bool on) { impl_->faults = on; }

const std::vector<ShapeComponent>& DocumentShapes::Top() const { return impl_->top; }

// Takes a number from a ShapeComponent, unchecked; kTop is not one of them.
const ShapeInfo& DocumentShapes::Shape(std::uint32_t shape) const {
  return impl_->shapes[shape].info;
}

std::size_t DocumentShapes::ShapeCount() const { return impl_->shapes.size(); }

// Reads on the first request, then answers from the kept list. A shape that is no assembly gives
// an empty list without touching the document. The reference stays valid while further shapes are
// added.
const std::vector<ShapeComponent>& DocumentShapes::ComponentsOf(std::uint32_t shape) {
  Impl::ShapeData& data = impl_->shapes[shape];
  if (!data.componentsRead && data.info.assembly) {
    Guarded("reading the components of a shape", [&] {
      impl_->Check();
      impl_->ReadComponents(data);
    });
  }
  return data.components;
}

// Const, yet it updates the component's state through impl_. The first call reads and sets
// placedOnce, the second reads again and stores the result, and the third returns the stored one,
// so a component asked once takes no room in `placements`.
Coefficients DocumentShapes::Placement(std::uint32_t shape, std::size_t index) const {
  Impl::ComponentData& component = impl_->Component(shape, index);
  if (component.placement != Impl::kUnplaced) return impl_->placements[component.placement];
  const Coefficients coef = Guarded("reading a location", [&] {
    impl_->Check();
    gp_Trsf copy;
    const gp_Trsf& trsf = LocationOf(component.label, copy);
    // ZOTMathTransformation's order: the linear part (scale factor included) column by
    // column, then the translation.
    // Straight from its parts, each as gp_Trsf::Value computes it.
    const double scale = trsf.ScaleFactor();
    // This matrix leaves the scale out, so it is multiplied in below: an identity matrix with
    // scale 2 gives 2 at positions 0, 4 and 8.
    const gp_Mat& linear = trsf.HVectorialPart();
    const gp_XYZ& translation = trsf.TranslationPart();
    Coefficients read;
    // Open CASCADE counts rows and columns from 1, the array from 0: row 0 of column 2 goes to
    // read[6] from linear(1, 3). The translation fills read[9] to read[11].
    for (int column = 0; column < 3; ++column) {
      for (int row = 0; row < 3; ++row)
        read[3 * column + row] = scale * linear(row + 1, column + 1);
    }
    for (int row = 0; row < 3; ++row) read[9 + row] = translation.Coord(row + 1);
    return read;
  });
  if (component.placedOnce) {
    component.placement = static_cast<std::uint32_t>(impl_->placements.size());
    impl_->placements.push_back(coef);
  }
  component.placedOnce = true;
  return coef;
}

bool DocumentShapes::Shown(std::uint32_t shape, std::size_t index) const {
  Impl::ComponentData& component = impl_->Component(shape, index);
  // If the read raises, `shown` stays -1 and the next call tries again.
  if (component.shown < 0) {
    component.shown = Guarded("reading a visibility", [&] {
      impl_->Check();
      return impl_->colorTool->IsVisible(component.label) != Standard_False;
    });
  }
  return component.shown != 0;
}

namespace {

// The document's tools, refusing a document without them.
void OpenTools(DocumentShapes::Impl& impl, const Handle(TDocStd_Document) & document) {
  // Must come before the document is dereferenced below.
  if (document.IsNull()) ZOTRaiseError("ReadShapes: a null document");
  impl.document = document;
  Guarded("reading the document's shapes", [&] {
    const TDF_Label main = document->Main();
    if (!XCAFDoc_DocumentTool::IsXCAFDocument(document))
      ZOTRaiseError("ReadShapes: the document has no XCAF shape tool");
    // Asked for only after the XCAF check, because these calls add the tool's attribute to a
    // document that lacks it.
    impl.shapeTool = XCAFDoc_DocumentTool::ShapeTool(main);
    impl.colorTool = XCAFDoc_DocumentTool::ColorTool(main);
  });
}

}  // namespace

// Reads just the top labels and their shapes; components follow when ComponentsOf asks for them.
std::unique_ptr<DocumentShapes> ReadShapes(const Handle(TDocStd_Document) & document,
                                           ShapeSource source) {
  auto impl = std::make_unique<DocumentShapes::Impl>();
  // Set before the first shape is added, since Add looks up a shape's external file only once.
  impl->externalFiles = std::move(source.externalFiles);
  OpenTools(*impl, document);
  Guarded("reading the document's shapes", [&] {
    TDF_LabelSequence top;
    if (source.top.IsNull()) {
      impl->shapeTool->GetFreeShapes(top);
    } else {
      if (!XCAFDoc_ShapeTool::IsShape(source.top))
        ZOTRaiseError("ReadShapes: the label asked for is no shape of the document");
      top.Append(source.top);
    }
    for (Standard_Integer i = 1; i <= top.Length(); ++i) {
      const TDF_Label& label = top.Value(i);
      impl->top.push_back({impl->ShapeAt(label), label.Tag()});
      impl->topData.push_back({label});
    }
  });
  return std::make_unique<DocumentShapes>(std::move(impl));
}

// Takes over shapes that a walk has already read, so that no component list it filled is read
// again.
std::unique_ptr<DocumentShapes> ReadShapes(const Handle(TDocStd_Document) & document,
                                           ShapeSource source, ShapesRead read) {
  if (!source.top.IsNull()) ZOTRaiseError("ReadShapes: a walk read the free shapes, not a label");
  auto impl = std::make_unique<DocumentShapes::Impl>();
  impl->externalFiles = std::move(source.externalFiles);
  OpenTools(*impl, document);
  using Impl = DocumentShapes::Impl;
  // A negative `shown` from the walk counts as not read, and Shown then asks the document.
  const auto data = [](const ReadComponent& read) {
    return Impl::ComponentData{read.label, Impl::kUnplaced, false,
                               static_cast<signed char>(read.shown)};
  };
  // Components name shapes by position in read.shapes. Adding them in that order to an empty
  // `shapes` gives each the same number, so those positions need no translation, even where a
  // component names a shape added later.
  for (ReadShape& shape : read.shapes) {
    Impl::ShapeData made;
    made.label = shape.label;
    made.info.entry = std::move(shape.entry);
    made.info.name = std::move(shape.name);
    made.info.assembly = shape.assembly;
    // If false, ComponentsOf reads the list later from the label, and the index leads it back to
    // shapes added here.
    made.componentsRead = shape.componentsRead;
    made.components.reserve(shape.components.size());
    made.componentData.reserve(shape.components.size());
    for (const ReadComponent& component : shape.components) {
      made.components.push_back({component.shape, component.label.Tag()});
      made.componentData.push_back(data(component));
    }
    // Swapping with an empty vector frees the memory at once, where clear() would keep the
    // capacity; the walk's lists and the new ones thus never all exist together.
    std::vector<ReadComponent>().swap(shape.components);
    impl->Add(std::move(made));
  }
  for (const ReadComponent& component : read.top) {
    impl->top.push_back({component.shape, component.label.Tag()});
    impl->topData.push_back(data(component));
  }
  return std::make_unique<DocumentShapes>(std::move(impl));
}

}  // namespace zot::xcaf
