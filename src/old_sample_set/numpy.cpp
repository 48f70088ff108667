/*
 * Copies float64 NumPy arrays into C++ vectors and builds new NumPy arrays from C++ data. Input
 * first passes float64_array, which returns null instead of raising for anything that is not an
 * array with a float64-equivalent dtype, and which never imports NumPy itself. copy_elements then
 * copies the elements in row-major order. Output goes through new_array, which loads the NumPy API
 * and allocates the array, and then memcpy fills the array's buffer.
 */
#include "old_sample_set/numpy.hpp"

#include <cstring>

#include "binding/python_error.hpp"
#include "binding/numpy_api.hpp"

namespace orv::legacy {

namespace {

// Returns null when NumPy has not been imported, when obj is not an array, or when the dtype is
// not equivalent to float64, so callers can fall back to reading the object another way.
PyArrayObject* float64_array(PyObject* obj) {
  if (!numpy_api::load_if_imported() || !PyArray_Check(obj)) return nullptr;
  auto* arr = reinterpret_cast<PyArrayObject*>(obj);
  if (!PyArray_EquivTypes(PyArray_DESCR(arr), numpy_api::float64_descr())) return nullptr;
  return arr;
}

// Copies the elements in row-major order, whatever the strides. (Byte-swapped arrays are
// not equivalent to float64 and never get here.)
void copy_elements(PyArrayObject* arr, double* out, std::size_t n) {
  // An array with no elements, for example one of shape (0, 3), needs no copy.
  if (n == 0) return;
  if (PyArray_IS_C_CONTIGUOUS(arr)) {
    std::memcpy(out, PyArray_DATA(arr), n * sizeof(double));
    return;
  }
  // A strided or Fortran-ordered array is first copied into a new C-ordered array whose buffer is
  // contiguous; Ref::check raises if that copy fails.
  py::Ref copy = py::Ref::check(PyArray_NewCopy(arr, NPY_CORDER));
  std::memcpy(out, PyArray_DATA(reinterpret_cast<PyArrayObject*>(copy.get())), n * sizeof(double));
}

py::Ref new_array(int nd, npy_intp* dims, int type) {
  numpy_api::load();
  return py::Ref::check(PyArray_SimpleNew(nd, dims, type));
}

}  // namespace

std::optional<NdArray> nd_array_from_numpy(PyObject* obj) {
  PyArrayObject* arr = float64_array(obj);
  if (arr == nullptr) return std::nullopt;
  NdArray a;
  const int nd = PyArray_NDIM(arr);
  a.shape.resize(static_cast<std::size_t>(nd));
  for (int k = 0; k < nd; ++k) a.shape[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(PyArray_DIM(arr, k));
  // The vector is sized before copy_elements runs, so the n elements it writes fit into the
  // buffer.
  a.data.resize(numpy_api::copyable_size(arr, "The record's copy"));
  copy_elements(arr, a.data.data(), a.data.size());
  return a;
}

std::optional<std::vector<double>> f64_vector_from_numpy(PyObject* obj) {
  PyArrayObject* arr = float64_array(obj);
  if (arr == nullptr || PyArray_NDIM(arr) != 1) return std::nullopt;
  std::vector<double> v(numpy_api::copyable_size(arr, "The evaluation's copy"));
  copy_elements(arr, v.data(), v.size());
  return v;
}

py::Ref nd_array_to_numpy(const NdArray& a) {
  std::vector<npy_intp> dims(a.shape.size());
  for (std::size_t k = 0; k < dims.size(); ++k) dims[k] = static_cast<npy_intp>(a.shape[k]);
  // The array's size follows the shape, and memcpy copies a.data.size() doubles; for shape {2, 3}
  // that is 6 doubles.
  py::Ref arr = new_array(static_cast<int>(dims.size()), dims.data(), NPY_FLOAT64);
  if (!a.data.empty())
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), a.data.data(), a.data.size() * sizeof(double));
  return arr;
}

py::Ref f64_array_to_numpy(std::span<const double> values) {
  npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
  py::Ref arr = new_array(1, dims, NPY_FLOAT64);
  if (!values.empty())
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), values.data(), values.size() * sizeof(double));
  return arr;
}

py::Ref u64_matrix_to_numpy(const std::vector<std::vector<std::uint64_t>>& lists, std::size_t cols) {
  npy_intp dims[2] = {static_cast<npy_intp>(lists.size()), static_cast<npy_intp>(cols)};
  py::Ref arr = new_array(2, dims, NPY_UINT64);
  auto* p = static_cast<std::uint64_t*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
  for (const auto& row : lists) {
    // The pointer advances cols elements per row; for 3 rows and cols 2 it lands at offsets 0, 2
    // and 4. With cols zero the shape is (rows, 0) and nothing is copied.
    if (cols > 0) std::memcpy(p, row.data(), cols * sizeof(std::uint64_t));
    p += cols;
  }
  return arr;
}

}  // namespace orv::legacy
