/*
 * Gives Python an export's tree as classes over C++ data that stays where it is. TreeOf builds a
 * PyTree once into the export's ExportData; the node, part and mesh objects are small handles,
 * each a shared pointer to that PyTree and an index into it, so one handle keeps the whole tree in
 * memory. Mesh arrays are read-only numpy views based on the tree's Python object, while matrices,
 * bounds and placed positions are new arrays. PlacementsOf works the same way for the placements,
 * with the Export object as the base.
 */
#include "TreeBindings.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace zot::python {
namespace {

// Bytes from a file as str, losslessly (surrogateescape, as os.fsdecode does).
py::str Text(const std::string& bytes) {
  // The length is passed, so a NUL inside the bytes does not end the text. A lone byte 0xE9, which
  // is not UTF-8, becomes the code point U+DCE9.
  PyObject* text =
      PyUnicode_DecodeUTF8(bytes.data(), static_cast<Py_ssize_t>(bytes.size()), "surrogateescape");
  if (text == nullptr) throw py::error_already_set();
  // The decoder returned a new reference, which the str takes over; borrowing it here would leak
  // one string per call.
  return py::reinterpret_steal<py::str>(text);
}

// A read-only array of `shape` over `data`, which `base` keeps alive.
template <typename T>
py::array View(const T* data, std::vector<py::ssize_t> shape, py::handle base) {
  // Empty strides mean tightly packed rows, so data must hold as many elements as the product of
  // shape. Passing a base makes pybind11 point at the memory; without one it would copy it.
  py::array array(py::dtype::of<T>(), std::move(shape), {}, data, base);
  // pybind11 marks an array over such a base as writable, so the flag is cleared by hand. Without
  // this a script could change vertices that every other handle to the tree shares.
  py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
  return array;
}

// A node of a tree: the tree and its index there.
struct PyNode {
  std::shared_ptr<PyTree> owner;
  std::size_t index = 0;

  // The index is not checked here, so whoever makes a PyNode must take it from this tree. The
  // reference lasts as long as owner does.
  const files::TreeNode& node() const { return owner->tree.nodes()[index]; }
};

// A part of a tree.
struct PyPart {
  std::shared_ptr<PyTree> owner;
  std::size_t index = 0;

  const files::Part& part() const { return owner->tree.parts()[index]; }
};

// The mesh of a part of a tree. REQUIRES: the part has one.
struct PyMesh {
  std::shared_ptr<PyTree> owner;
  std::size_t index = 0;

  // Dereferences the mesh without a test. Part's mesh property makes the test and gives None, so
  // no PyMesh is made for a part without a mesh.
  const files::Mesh& mesh() const { return *owner->tree.parts()[index].mesh; }
};

// What placed_mesh returns for one entry. Positions and normals are copied out of mesh at each
// read, while the indices are viewed in place with the tree as the base.
struct PyPlacedMesh {
  std::shared_ptr<PyTree> owner;  // keeps the indices' memory alive
  files::PlacedMesh mesh;
};

// Turns a search result into Python: null becomes None, another pointer becomes an index by its
// distance from the first node. REQUIRES: node points into owner's own nodes(), since subtracting
// pointers of two different arrays is undefined.
py::object NodeOrNone(const std::shared_ptr<PyTree>& owner, const files::TreeNode* node) {
  if (node == nullptr) return py::none();
  return py::cast(PyNode{owner, static_cast<std::size_t>(node - owner->tree.nodes().data())});
}

py::list Nodes(const std::shared_ptr<PyTree>& owner, const std::vector<std::size_t>& indices) {
  // A list made with a size starts with null slots, which Python code must not see, so the loop
  // fills each one before the list is returned.
  py::list nodes(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    nodes[i] = py::cast(PyNode{owner, indices[i]});
  }
  return nodes;
}

// The 4x4 form as a new array, which the caller may change without touching the tree.
py::object Matrix4(const files::Placement& placement) {
  const files::Matrix4 matrix = files::ToMatrix4(placement);
  py::array_t<double> array({4, 4});
  // The new array is laid out row by row, so value k lands in row k / 4, column k % 4: value 7 in
  // row 1, column 3.
  std::copy(matrix.begin(), matrix.end(), array.mutable_data());
  return std::move(array);
}

// None when there are no bounds, else a new 2x3 array: min fills offsets 0 to 2, the first row,
// and max fills 3 to 5, the second.
py::object BoundsOf(const std::optional<files::Bounds>& bounds) {
  if (!bounds) return py::none();
  py::array_t<double> array({2, 3});
  double* out = array.mutable_data();
  std::copy(bounds->min.begin(), bounds->min.end(), out);
  std::copy(bounds->max.begin(), bounds->max.end(), out + 3);
  return std::move(array);
}

// Casting a const reference makes pybind11 copy the primitive, so the list's items stay valid
// after the tree is gone.
py::list Primitives(const std::vector<files::MeshPrimitive>& primitives) {
  py::list list;
  for (const files::MeshPrimitive& primitive : primitives) list.append(py::cast(primitive));
  return list;
}

}  // namespace

std::shared_ptr<PyTree> TreeOf(ExportData& data, const files::Sequence& sequence,
                               const std::shared_ptr<const files::Assembly>& assembly,
                               void (*raise)(const files::Error&)) {
  if (!data.tree) {
    auto tree = files::Tree::Make(sequence.bytes(), assembly.get());
    // The function passed as raise must not return: the next line takes the tree out of the
    // result, which holds none after an error.
    if (!tree) raise(tree.error());
    // Tree::Make gets only a raw pointer, so the shared pointer is stored beside the tree to keep
    // the assembly as long. It is null for an export decoded from bytes.
    data.tree = std::make_shared<PyTree>(PyTree{std::move(tree.value()), assembly});
  }
  return data.tree;
}

// Fills 12 doubles per entry on the first call and returns a new view of the block each time.
// Views already handed out point into the vector, so it must not be resized once they exist, and
// entries must be the same list at each call.
py::object PlacementsOf(ExportData& data, const std::vector<files::Entry>& entries,
                        py::handle owner) {
  // A flag and not a test for an empty vector, since an export without entries has a block that is
  // empty and yet made. The result is then a 0 x 3 x 4 array.
  if (!data.placementsMade) {
    data.placements.resize(entries.size() * 12);
    double* out = data.placements.data();
    for (const files::Entry& entry : entries) {
      for (int i = 0; i < 3; ++i) {
        // An entry's placement is stored by columns of three values, the block by rows. Value (i,
        // j) of entry n goes from placement[3 * j + i] to offset 12 * n + 4 * i + j: for entry 2,
        // row 1, column 3, from placement[10] to offset 31.
        for (int j = 0; j < 4; ++j) *out++ = entry.placement[static_cast<std::size_t>(3 * j + i)];
      }
    }
    data.placementsMade = true;
  }
  return View(data.placements.data(), {static_cast<py::ssize_t>(entries.size()), 3, 4}, owner);
}

// Needs the GIL and an importable numpy, since npy_api::get loads numpy's C API. The array
// returned is writable and independent of the entry.
py::object PlacementMatrix(const std::array<double, 12>& placement) {
  // Straight through numpy's C API, with the float64 descriptor looked up once: an
  // entry's placement is read once per entry, and pybind11's array_t costs twice as
  // much to make.
  const py::detail::npy_api& api = py::detail::npy_api::get();
  // The static keeps a reference of its own for the life of the process, so the descriptor
  // outlives the arrays made with it.
  static PyObject* const descriptor = api.PyArray_DescrFromType_(py::detail::npy_api::NPY_DOUBLE_);
  Py_INCREF(descriptor);  // the array takes a reference
  Py_intptr_t shape[2] = {3, 4};
  // With null data numpy allocates the memory itself, and with null strides it packs the rows,
  // which the fill below counts on when it writes at 4 * i + j.
  PyObject* made = api.PyArray_NewFromDescr_(api.PyArray_Type_, descriptor, 2, shape, nullptr,
                                             nullptr, 0, nullptr);
  if (made == nullptr) throw py::error_already_set();
  py::object array = py::reinterpret_steal<py::object>(made);
  double* out = reinterpret_cast<double*>(py::detail::array_proxy(made)->data);
  for (int i = 0; i < 3; ++i) {
    // From column order to row order: row 0, column 1 comes from placement[3], and the
    // translation's x, in row 0, column 3, from placement[9].
    for (int j = 0; j < 4; ++j) out[4 * i + j] = placement[static_cast<std::size_t>(3 * j + i)];
  }
  return array;
}

// Must run before a handle is cast to Python, since pybind11 cannot convert a type it has no
// registration for. Docstrings that open with a signature and a line "--" have to be changed
// together with the arguments they name.
void BindTree(py::module_& m) {
  py::class_<files::Material>(m, "Material",
                              "How a surface looks, in glTF's metallic-roughness terms.")
      .def_property_readonly("name",
                             [](const files::Material& material) { return Text(material.name); })
      .def_readonly("base_colour", &files::Material::baseColour,
                    "linear red, green, blue, alpha in [0, 1]")
      .def_readonly("metallic", &files::Material::metallic)
      .def_readonly("roughness", &files::Material::roughness)
      .def_readonly("alpha_mode", &files::Material::alphaMode, "'OPAQUE', 'MASK' or 'BLEND'")
      .def_readonly("alpha_cutoff", &files::Material::alphaCutoff)
      .def_readonly("double_sided", &files::Material::doubleSided);

  py::class_<files::MeshPrimitive>(m, "Primitive", "Triangles of a mesh drawn with one material.")
      .def_readonly("first_triangle", &files::MeshPrimitive::firstTriangle)
      .def_readonly("triangle_count", &files::MeshPrimitive::triangleCount)
      .def_readonly("material", &files::MeshPrimitive::material,
                    "an index into Tree.materials; None: the source gives none")
      .def("__repr__", [](const files::MeshPrimitive& p) {
        // A half-open range: a first triangle of 12 and a count of 4 print as 12..16, and triangle
        // 16 is not part of it.
        return "<zotprs.Primitive triangles " + std::to_string(p.firstTriangle) + ".." +
               std::to_string(p.firstTriangle + p.triangleCount) + ">";
      });

  py::class_<PyMesh>(m, "Mesh",
                     "A part's triangle mesh in its own frame and the source's unit, shared by "
                     "every entry of the part. Its arrays are read-only views into the tree, "
                     "which they keep alive.")
      .def_property_readonly(
          "positions",
          [](const PyMesh& p) {
            const files::Mesh& mesh = p.mesh();
            // Casting the owner gives the Python Tree that becomes the array's base, so the array
            // holds the tree even when the Mesh and the Export are gone.
            return View(mesh.positions.data(), {static_cast<py::ssize_t>(mesh.vertexCount()), 3},
                        py::cast(p.owner));
          },
          "float32, one row x, y, z per vertex")
      .def_property_readonly(
          "normals",
          [](const PyMesh& p) {
            const files::Mesh& mesh = p.mesh();
            // Rows are counted from the normals and not from the vertices, so a mesh without
            // normals gives a 0 x 3 array instead of a view past the end of an empty vector.
            return View(mesh.normals.data(), {static_cast<py::ssize_t>(mesh.normals.size() / 3), 3},
                        py::cast(p.owner));
          },
          "float32, one row per vertex; no rows when the source has none")
      .def_property_readonly(
          "indices",
          [](const PyMesh& p) {
            const files::Mesh& mesh = p.mesh();
            return View(mesh.indices.data(), {static_cast<py::ssize_t>(mesh.triangleCount()), 3},
                        py::cast(p.owner));
          },
          "uint32, one row of three vertex indices per triangle")
      .def_property_readonly(
          "primitives", [](const PyMesh& p) { return Primitives(p.mesh().primitives); },
          "the triangles by material (Primitive), in order")
      .def("__repr__", [](const PyMesh& p) {
        return "<zotprs.Mesh of " + std::to_string(p.mesh().vertexCount()) + " vertices, " +
               std::to_string(p.mesh().triangleCount()) + " triangles>";
      });

  py::class_<PyPlacedMesh>(m, "PlacedMesh",
                           "A part's mesh placed by one entry, in the exported product's frame.")
      .def_property_readonly(
          "positions",
          [](const PyPlacedMesh& p) {
            // A new writable array at each read, so a script that loops over vertices should keep
            // it in a variable. Changing it leaves the PlacedMesh as it was.
            py::array_t<double> array({static_cast<py::ssize_t>(p.mesh.positions.size() / 3),
                                       static_cast<py::ssize_t>(3)});
            std::copy(p.mesh.positions.begin(), p.mesh.positions.end(), array.mutable_data());
            return array;
          },
          "float64, one row x, y, z per vertex")
      .def_property_readonly(
          "normals",
          [](const PyPlacedMesh& p) {
            py::array_t<float> array(
                {static_cast<py::ssize_t>(p.mesh.normals.size() / 3), static_cast<py::ssize_t>(3)});
            std::copy(p.mesh.normals.begin(), p.mesh.normals.end(), array.mutable_data());
            return array;
          },
          "float32 unit normals, one row per vertex")
      .def_property_readonly(
          "indices",
          [](const PyPlacedMesh& p) {
            // The base is the tree and not this PlacedMesh, so the view stays valid when the
            // PlacedMesh goes first.
            return View(p.mesh.indices.data(),
                        {static_cast<py::ssize_t>(p.mesh.indices.size() / 3), 3},
                        py::cast(p.owner));
          },
          "uint32, the part's triangles")
      .def_property_readonly("primitives",
                             [](const PyPlacedMesh& p) { return Primitives(p.mesh.primitives); });

  py::class_<PyPart>(m, "Part", "A document of the export; its entries share its mesh.")
      .def_property_readonly(
          "document", [](const PyPart& p) { return Text(p.part().document); },
          "the document identifier")
      .def_property_readonly("tag", [](const PyPart& p) { return Text(p.part().tag); })
      .def_property_readonly(
          "name", [](const PyPart& p) { return Text(p.part().name); },
          "the source's name for it; '' when it names it nowhere")
      .def_property_readonly(
          "mesh",
          [](const PyPart& p) -> py::object {
            // The test PyMesh relies on; past it the part's index serves for the mesh too.
            if (!p.part().mesh) return py::none();
            return py::cast(PyMesh{p.owner, p.index});
          },
          "its Mesh; None without geometry or without triangles")
      .def_property_readonly(
          "material", [](const PyPart& p) { return p.part().material; },
          "the part's own material, an index into Tree.materials; None: none given")
      .def_property_readonly(
          "entries", [](const PyPart& p) { return p.part().entries; },
          "its entries, indices into Export.entries")
      .def("__repr__", [](const PyPart& p) { return "<zotprs.Part " + p.part().document + ">"; });

  // Two reads of one node make two Python objects, so __eq__ compares owner and index. __hash__
  // uses the index alone: equal nodes hash alike, and nodes of different trees with the same index
  // merely collide.
  py::class_<PyNode>(m, "TreeNode", "A node of the export's tree.")
      .def_property_readonly(
          "number", [](const PyNode& n) { return n.node().number; }, "its number in the node table")
      .def_property_readonly(
          "name", [](const PyNode& n) { return Text(n.node().name); },
          "the instance's name; its number in decimal when the source is unknown")
      .def_property_readonly(
          "parent",
          [](const PyNode& n) -> py::object {
            // The parent is an index into the same tree, so the new handle shares this one's
            // owner.
            if (!n.node().parent) return py::none();
            return py::cast(PyNode{n.owner, *n.node().parent});
          },
          "None for the root")
      .def_property_readonly(
          "children", [](const PyNode& n) { return Nodes(n.owner, n.node().children); },
          "in listing order")
      .def_property_readonly(
          "entry", [](const PyNode& n) { return n.node().entry; },
          "the entry it owns, an index into Export.entries; None when it owns none")
      .def_property_readonly(
          "path", [](const PyNode& n) { return Text(n.owner->tree.PathOf(n.node())); },
          "names from the root down, joined by '/', as Tree.find takes it")
      .def_property_readonly(
          "local", [](const PyNode& n) { return PlacementMatrix(n.node().local); },
          "3x4 float64: its placement in its parent's frame")
      .def_property_readonly(
          "world", [](const PyNode& n) { return PlacementMatrix(n.node().world); },
          "3x4 float64: its placement in the exported product's frame (an owner's is its "
          "entry's)")
      .def_property_readonly(
          "local_matrix", [](const PyNode& n) { return Matrix4(n.node().local); },
          "4x4 float64 of local")
      .def_property_readonly(
          "world_matrix", [](const PyNode& n) { return Matrix4(n.node().world); },
          "4x4 float64 of world")
      .def("__eq__", [](const PyNode& a,
                        const PyNode& b) { return a.owner == b.owner && a.index == b.index; })
      .def("__hash__", [](const PyNode& n) { return std::hash<std::size_t>()(n.index); })
      .def("__repr__", [](const PyNode& n) {
        return "<zotprs.TreeNode " + std::to_string(n.node().number) + " " + n.node().name + ">";
      });

  // Held by shared_ptr, as the handles hold it, so that casting an owner back to Python shares the
  // tree instead of copying it.
  py::class_<PyTree, std::shared_ptr<PyTree>>(
      m, "Tree",
      "The export's node tree in pre-order, its parts with their meshes, its bounds and the "
      "source's unit and up axis.")
      .def_property_readonly(
          "root",
          [](const std::shared_ptr<PyTree>& t) -> py::object {
            // Index 0 is the root because the nodes are in pre-order.
            if (t->tree.nodes().empty()) return py::none();
            return py::cast(PyNode{t, 0});
          },
          "None for an export without entries")
      .def_property_readonly(
          "nodes",
          [](const std::shared_ptr<PyTree>& t) {
            py::list nodes(t->tree.nodes().size());
            for (std::size_t i = 0; i < t->tree.nodes().size(); ++i) {
              nodes[i] = py::cast(PyNode{t, i});
            }
            return nodes;
          },
          "every node in pre-order: each before its children, the root first")
      .def("__iter__",
           [](const std::shared_ptr<PyTree>& t) { return py::iter(py::cast(t).attr("nodes")); })
      .def("__len__", [](const PyTree& t) { return t.tree.nodes().size(); })
      .def(
          "find",
          [](const std::shared_ptr<PyTree>& t, std::int32_t number) {
            // find has two overloads, tried in order of registration: a str does not convert to
            // this one's number and goes on to the path search.
            return NodeOrNone(t, t->tree.FindNumber(number));
          },
          py::arg("key"),
          "find(self, key)\n--\n\nThe node numbered `key` (an int); None when there is none.")
      .def(
          "find",
          [](const std::shared_ptr<PyTree>& t, const std::string& path) {
            return NodeOrNone(t, t->tree.FindPath(path));
          },
          py::arg("key"),
          "The node at path `key` (a str): names from the root down joined by '/', the root's "
          "name first or left out ('as1/rod-assembly_1/nut_1'); None when there is none.")
      .def(
          "owner",
          [](const std::shared_ptr<PyTree>& t, std::size_t entry) {
            // Guards the unchecked index on the next line. A negative number does not convert to
            // std::size_t, so pybind11 raises TypeError and does not count from the end.
            if (entry >= t->tree.entries().size()) throw py::index_error("no such entry");
            return PyNode{t, t->tree.entries()[entry].node};
          },
          py::arg("entry"),
          "owner(self, entry)\n--\n\nThe node that owns entry `entry` (an index into "
          "Export.entries).")
      .def_property_readonly(
          "parts",
          [](const std::shared_ptr<PyTree>& t) {
            py::list parts(t->tree.parts().size());
            for (std::size_t i = 0; i < t->tree.parts().size(); ++i) {
              parts[i] = py::cast(PyPart{t, i});
            }
            return parts;
          },
          "one Part per document, in order of first appearance")
      .def(
          "part",
          [](const std::shared_ptr<PyTree>& t, std::size_t entry) {
            if (entry >= t->tree.entries().size()) throw py::index_error("no such entry");
            return PyPart{t, t->tree.entries()[entry].part};
          },
          py::arg("entry"), "part(self, entry)\n--\n\nThe part entry `entry` places.")
      .def(
          "placed_mesh",
          [](const std::shared_ptr<PyTree>& t, std::size_t entry) -> py::object {
            if (entry >= t->tree.entries().size()) throw py::index_error("no such entry");
            // The mesh is placed at each call and not kept here, so a script that needs it twice
            // should hold on to the PlacedMesh.
            auto placed = t->tree.PlaceMesh(entry);
            if (!placed) return py::none();
            return py::cast(PyPlacedMesh{t, std::move(*placed)});
          },
          py::arg("entry"),
          "placed_mesh(self, entry)\n--\n\nThe mesh of entry `entry`'s part placed by the entry "
          "(PlacedMesh); None when it has none.")
      .def_property_readonly(
          "materials", [](const PyTree& t) { return t.tree.materials(); },
          "the source's materials, which parts and primitives name by index")
      .def_property_readonly(
          "bounds", [](const PyTree& t) { return BoundsOf(t.tree.bounds()); },
          "2x3 float64, the rows min and max of every placed vertex in the source's unit; "
          "None without a mesh")
      .def_property_readonly(
          "bounds_in_metres", [](const PyTree& t) { return BoundsOf(t.tree.boundsInMetres()); },
          "the same in metres; None also when the unit is unknown")
      .def_property_readonly(
          "length_unit",
          [](const PyTree& t) -> py::object {
            if (t.tree.lengthUnit().empty()) return py::none();
            return Text(t.tree.lengthUnit());
          },
          "the source's unit ('mm'); None when unknown")
      .def_property_readonly(
          "metres_per_unit",
          [](const PyTree& t) -> py::object {
            // Written as a negation so that NaN, like zero and negative values, counts as unknown.
            if (!(t.tree.metresPerUnit() > 0)) return py::none();
            return py::float_(t.tree.metresPerUnit());
          },
          "None when unknown")
      .def_property_readonly(
          "up_axis", [](const PyTree& t) { return t.tree.up() == files::UpAxis::kZ ? "z" : "y"; },
          "the source's up axis: 'y' or 'z'")
      .def("__repr__", [](const PyTree& t) {
        return "<zotprs.Tree of " + std::to_string(t.tree.nodes().size()) + " nodes, " +
               std::to_string(t.tree.parts().size()) + " parts>";
      });
}

}  // namespace zot::python
