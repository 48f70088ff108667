#include "old_sample_set/dense_json_value.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace orv::legacy {

namespace {

// JSON numbers decode to int or float; booleans are ints to Python but not numbers to JSON.
bool json_number(PyObject* o, double& out) {
  if (PyFloat_Check(o)) {
    out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  if (!PyLong_Check(o) || PyBool_Check(o)) return false;
  out = PyLong_AsDouble(o);
  if (out == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

bool json_count(PyObject* o, std::uint64_t& out) {
  if (!PyLong_Check(o) || PyBool_Check(o)) return false;
  out = PyLong_AsUnsignedLongLong(o);
  if (out == static_cast<std::uint64_t>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    return false;
  }
  return true;
}

// Lists nested to the depth of the first items, every list of a level as long as the first
// one, numbers at the bottom. Walked with a stack of its own: the depth is the data's.
std::optional<NdArray> nested_lists(PyObject* value) {
  NdArray a;
  for (PyObject* at = value; PyList_Check(at);) {
    const Py_ssize_t n = PyList_GET_SIZE(at);
    a.shape.push_back(static_cast<std::uint64_t>(n));
    if (n == 0) break;
    at = PyList_GET_ITEM(at, 0);
  }
  const std::size_t nd = a.shape.size();
  double x = 0.0;
  if (nd == 0) {
    if (!json_number(value, x)) return std::nullopt;
    a.data.push_back(x);
    return a;
  }
  std::vector<std::pair<PyObject*, Py_ssize_t>> open{{value, 0}};  // a list and its next item
  while (!open.empty()) {
    const std::size_t depth = open.size();
    auto [list, next] = open.back();
    if (next == PyList_GET_SIZE(list)) {
      open.pop_back();
      continue;
    }
    ++open.back().second;
    PyObject* item = PyList_GET_ITEM(list, next);
    if (depth == nd) {
      if (!json_number(item, x)) return std::nullopt;
      a.data.push_back(x);
    } else {
      if (!PyList_Check(item) || static_cast<std::uint64_t>(PyList_GET_SIZE(item)) != a.shape[depth])
        return std::nullopt;
      open.emplace_back(item, 0);
    }
  }
  return a;
}

// {"v": 1, "dim": [extents], "data": [elements in row-major order]}, nothing else.
std::optional<NdArray> versioned(PyObject* value) {
  if (PyDict_GET_SIZE(value) != 3) return std::nullopt;
  PyObject* v = PyDict_GetItemString(value, "v");
  PyObject* dim = PyDict_GetItemString(value, "dim");
  PyObject* data = PyDict_GetItemString(value, "data");
  std::uint64_t version = 0;
  if (v == nullptr || !json_count(v, version) || version != 1) return std::nullopt;
  if (dim == nullptr || !PyList_Check(dim) || data == nullptr || !PyList_Check(data)) return std::nullopt;
  NdArray a;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(dim); ++k) {
    std::uint64_t extent = 0;
    if (!json_count(PyList_GET_ITEM(dim, k), extent)) return std::nullopt;
    a.shape.push_back(extent);
  }
  const std::optional<std::uint64_t> count = shape_element_count(a.shape);
  if (!count || *count != static_cast<std::uint64_t>(PyList_GET_SIZE(data))) return std::nullopt;
  a.data.reserve(static_cast<std::size_t>(*count));
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(data); ++k) {
    double x = 0.0;
    if (!json_number(PyList_GET_ITEM(data, k), x)) return std::nullopt;
    a.data.push_back(x);
  }
  return a;
}

}  // namespace

std::optional<NdArray> nd_array_from_json_value(PyObject* value) {
  if (PyDict_Check(value)) return versioned(value);
  return nested_lists(value);
}

}  // namespace orv::legacy
