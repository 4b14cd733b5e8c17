// The shapes of an XCAF document as the XCAF host asks them: each shape label once,
// with its entry, name, kind and components, read from the document on first use.
// Free of Open CASCADE's headers and of the platform's, so that the host's components
// (which see the platform's GUID) and the document's reader (which sees Open CASCADE's
// headers) each include it in their own translation unit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zot::xcaf {

using Coefficients = std::array<double, 12>;

// One occurrence of a shape inside another: a component label, or (for the document's
// top) a free shape's own label. A component's label is a child of its assembly's, so
// that its entry is the assembly's, ':' and the tag ("0:1:1:2" and 3: "0:1:1:2:3"); a
// top label's entry is its shape's own.
struct ShapeComponent {
  std::uint32_t shape;  // the shape it refers to, an index of DocumentShapes
  std::int32_t tag;     // the component label's tag below its assembly's label
};

struct ShapeInfo {
  std::string entry;
  std::string name;  // empty: none, or XCAF's "=>[...]" placeholder
  bool assembly = false;
  const std::string* externalFile;  // the file of a split assembly the shape tops, or null
};

class DocumentShapes {
 public:
  struct Impl;
  explicit DocumentShapes(std::unique_ptr<Impl> impl);
  ~DocumentShapes();
  DocumentShapes(const DocumentShapes&) = delete;
  DocumentShapes& operator=(const DocumentShapes&) = delete;

  // The occurrences below the document's root: its free shapes, or the one label asked.
  const std::vector<ShapeComponent>& Top() const;
  const ShapeInfo& Shape(std::uint32_t shape) const;
  std::size_t ShapeCount() const;
  // The components of an assembly shape (none for a part), read on first use; a
  // component that refers to no shape is left out.
  const std::vector<ShapeComponent>& ComponentsOf(std::uint32_t shape);
  // The location of component `index` of `shape` (of Top() for kTop), read from the
  // document at each call until it is asked a second time, then kept: a component of a
  // shared assembly is read twice, one of a single occurrence costs no room.
  static constexpr std::uint32_t kTop = 0xffffffffu;
  Coefficients Placement(std::uint32_t shape, std::size_t index) const;
  // Whether that component is shown, read on first use, then kept.
  bool Shown(std::uint32_t shape, std::size_t index) const;

  // Every call above raises the platform's error when Open CASCADE raises one.

  // For tests: while on, every read from the document raises Open CASCADE's
  // Standard_Failure before it reads anything, as a damaged document would.
  void SimulateFaults(bool on);

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace zot::xcaf
