/*
 * Holds the module's single NumPy function table and its int64 and float64 descriptors. load fills
 * them once, and the accessors read them afterwards. load_if_imported fills them only when NumPy
 * already sits in the module table, so it never imports NumPy itself. copyable_size turns an
 * array's shape into an element count that is checked against memory before a copy.
 */
#define ORV_NUMPY_API_DEFINE_TABLE
#include "binding/numpy_api.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include "binding/python_error.hpp"
#include "binding/ref.hpp"
#include "util/memory_capacity.hpp"

namespace orv::numpy_api {

namespace {

bool g_loaded = false;
PyArray_Descr* g_int64 = nullptr;
PyArray_Descr* g_float64 = nullptr;

}  // namespace

void load() {
  // g_loaded is set only after the import and both descriptors succeed, so a failed load runs
  // again in full on the next call.
  if (g_loaded) return;
  if (_import_array() < 0) py::throw_python_error();
  g_int64 = PyArray_DescrFromType(NPY_INT64);
  g_float64 = PyArray_DescrFromType(NPY_FLOAT64);
  if (g_int64 == nullptr || g_float64 == nullptr) py::throw_python_error();
  g_loaded = true;
}

bool load_if_imported() {
  if (g_loaded) return true;
  py::Ref name = py::Ref::check(PyUnicode_FromString("numpy"));
  PyObject* numpy = PyImport_GetModule(name.get());
  // A null result with no error set means NumPy was never imported, which is not a failure.
  if (numpy == nullptr) {
    if (PyErr_Occurred()) py::throw_python_error();
    return false;
  }
  Py_DECREF(numpy);
  load();
  return true;
}

PyArray_Descr* int64_descr() { return g_int64; }
PyArray_Descr* float64_descr() { return g_float64; }

std::size_t copyable_size(PyArrayObject* arr, const char* copy) {
  std::vector<std::uint64_t> shape(static_cast<std::size_t>(PyArray_NDIM(arr)));
  for (std::size_t k = 0; k < shape.size(); ++k) shape[k] = static_cast<std::uint64_t>(PyArray_DIM(arr, static_cast<int>(k)));
  return static_cast<std::size_t>(dense_element_count(std::string(copy) + " of a NumPy array", shape, sizeof(double)));
}

}  // namespace orv::numpy_api
