// The export as data in Python: its node tree, parts, meshes and placements as numpy
// arrays (<ZOTPrsExport/Tree.h>). Every array is a read-only view into memory the
// export or its tree keeps, never a copy per element.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <vector>

#include <ZOTPrsExport/Files.h>
#include <ZOTPrsExport/Tree.h>

namespace zot::python {

namespace py = pybind11;

// A tree with the assembly its meshes point into, which it keeps alive.
struct PyTree {
  files::Tree tree;
  std::shared_ptr<const files::Assembly> assembly;
};

// What an Export makes on first use and keeps: its tree, and its placements as one
// block of N x 3 x 4 doubles, row by row.
struct ExportData {
  std::shared_ptr<PyTree> tree;
  std::vector<double> placements;
  bool placementsMade = false;
};

// Registers Tree, Node, Part, Mesh, Primitive, Material and PlacedMesh on `m`.
void BindTree(py::module_& m);

// The tree of `sequence`, made once into `data`. Raises MalformedError through
// `raise` when the entries make no tree.
std::shared_ptr<PyTree> TreeOf(ExportData& data, const files::Sequence& sequence,
                               const std::shared_ptr<const files::Assembly>& assembly,
                               void (*raise)(const files::Error&));

// The placements of `entries` as one read-only N x 3 x 4 float64 array over `data`,
// which `owner` (the Export) keeps alive.
py::object PlacementsOf(ExportData& data, const std::vector<files::Entry>& entries,
                        py::handle owner);

// One placement as a new 3 x 4 float64 array, filled directly.
py::object PlacementMatrix(const std::array<double, 12>& placement);

}  // namespace zot::python
