// A file path argument as Python's open() takes it: str, bytes or any os.PathLike.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace zot::python {

// The path's bytes, as the file system sees them.
struct FilePath {
  std::string value;
};

}  // namespace zot::python

namespace pybind11::detail {

template <>
struct type_caster<zot::python::FilePath> {
  PYBIND11_TYPE_CASTER(zot::python::FilePath, const_name("os.PathLike[str] | str"));

  // A path holding a NUL byte raises ValueError, as open() does: the system would see
  // it cut at the NUL and open another file.
  bool load(handle source, bool) {
    PyObject* fspath = PyOS_FSPath(source.ptr());
    if (fspath == nullptr) {
      PyErr_Clear();
      return false;
    }
    PyObject* encoded = nullptr;
    const int converted = PyUnicode_FSConverter(fspath, &encoded);
    Py_DECREF(fspath);
    if (converted == 0) throw error_already_set();
    value.value.assign(PyBytes_AS_STRING(encoded),
                       static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    return true;
  }

  static handle cast(const zot::python::FilePath& path, return_value_policy, handle) {
    return PyUnicode_DecodeFSDefaultAndSize(path.value.data(),
                                            static_cast<Py_ssize_t>(path.value.size()));
  }
};

}  // namespace pybind11::detail
