/*
 * Loads NumPy's C API once per process and keeps its int64 and float64 descriptors, which the
 * getters return and which stay null until a load succeeds. load_if_imported loads only when numpy
 * already sits in sys.modules.
 */
#define ORV_NUMPY_API_DEFINE_TABLE
#include "util/numpy_api.hpp"

#include "binding/error.hpp"
#include "binding/ref.hpp"

namespace orv::numpy_api {

namespace {

bool g_loaded = false;
PyArray_Descr* g_int64 = nullptr;
PyArray_Descr* g_float64 = nullptr;

}  // namespace

void load() {
  if (g_loaded) return;
  if (_import_array() < 0) py::throw_python_error();
  g_int64 = PyArray_DescrFromType(NPY_INT64);
  g_float64 = PyArray_DescrFromType(NPY_FLOAT64);
  if (g_int64 == nullptr || g_float64 == nullptr) py::throw_python_error();
  // The flag is set last, so a load that throws is tried again on the next call.
  g_loaded = true;
}

bool load_if_imported() {
  if (g_loaded) return true;
  py::Ref name = py::Ref::check(PyUnicode_FromString("numpy"));
  PyObject* numpy = PyImport_GetModule(name.get());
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

}  // namespace orv::numpy_api
