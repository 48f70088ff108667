/*
 * Converts NumPy arrays to DenseArray and back. dense_array_from_numpy accepts only dtypes
 * equivalent to int64 or float64, reads the shape, and copy_elements turns every element into a
 * double in row-major order. There are three paths: aligned contiguous, unaligned contiguous and
 * arbitrary strides. The outgoing functions create fresh float64 arrays and fill them with one
 * memcpy, because a DenseArray's elements lie contiguously from data().
 */
#include "interpreter/instance_data/numpy_array_py.hpp"

#include <cstring>
#include <vector>

#include "binding/python_error.hpp"
#include "binding/numpy_api.hpp"
#include "exchange_format/page_populator.hpp"

namespace orv {

namespace {

// T is the source element type (int64 or double), and n is the number of elements, the product of
// dims.
template <class T>
std::vector<double> copy_elements(PyArrayObject* arr, std::size_t n) {
  const int nd = PyArray_NDIM(arr);
  const npy_intp* dims = PyArray_DIMS(arr);
  const npy_intp* strides = PyArray_STRIDES(arr);
  const char* base = static_cast<const char*>(PyArray_DATA(arr));
  // An empty array gives an empty vector before any element is read.
  if (n == 0) return {};
  // Reading through a typed pointer needs alignment as well as contiguity; insert converts each T
  // to double as it appends.
  if (PyArray_IS_C_CONTIGUOUS(arr) && PyArray_ISALIGNED(arr)) {
    // Converted as they are read, without filling the copy with zeros first, into pages that
    // helpers map meanwhile.
    const T* first = reinterpret_cast<const T*>(base);
    std::vector<double> out;
    out.reserve(n);
    // The range is the reserved but still empty capacity, which insert fills next.
    xf::PagePopulator::populate(reinterpret_cast<char*>(out.data()), reinterpret_cast<char*>(out.data() + n));
    out.insert(out.end(), first, first + n);
    return out;
  }
  std::vector<double> out(n);
  // The array is contiguous but not aligned, so each element is copied into a local T to avoid a
  // misaligned read.
  if (PyArray_IS_C_CONTIGUOUS(arr)) {
    for (std::size_t i = 0; i < n; ++i) {
      T v;
      std::memcpy(&v, base + i * sizeof(T), sizeof(T));
      out[i] = static_cast<double>(v);
    }
    return out;
  }
  // Any strides: walk the indices in row-major order (an odometer).
  std::vector<npy_intp> idx(static_cast<std::size_t>(nd), 0);
  const char* p = base;
  for (std::size_t i = 0; i < n; ++i) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    out[i] = static_cast<double>(v);
    // For dims {2,3} at index (0,2): axis 1 reaches 3, so p steps back 2*strides[1] and idx[1]
    // becomes 0; axis 0 then becomes 1 and p += strides[0] lands on (1,0).
    for (int k = nd - 1; k >= 0; --k) {
      if (++idx[k] < dims[k]) {
        p += strides[k];
        break;
      }
      p -= strides[k] * (dims[k] - 1);
      idx[k] = 0;
    }
  }
  return out;
}

}  // namespace

std::optional<DenseArray> dense_array_from_numpy(PyObject* obj) {
  if (!numpy_api::load_if_imported() || !PyArray_Check(obj)) return std::nullopt;
  auto* arr = reinterpret_cast<PyArrayObject*>(obj);
  PyArray_Descr* d = PyArray_DESCR(arr);
  // int64 is tested first, so float64 is checked only for a non-int dtype.
  const bool is_int = PyArray_EquivTypes(d, numpy_api::int64_descr());
  const bool is_float = !is_int && PyArray_EquivTypes(d, numpy_api::float64_descr());
  if (!is_int && !is_float) return std::nullopt;

  const int nd = PyArray_NDIM(arr);
  std::vector<Index> shape(static_cast<std::size_t>(nd));
  for (int k = 0; k < nd; ++k) shape[static_cast<std::size_t>(k)] = static_cast<Index>(PyArray_DIM(arr, k));
  const std::size_t count = numpy_api::copyable_size(arr, "The instance-data copy");
  // int64 values above 2^53 in magnitude lose precision when cast to double.
  std::vector<double> data = is_int ? copy_elements<std::int64_t>(arr, count) : copy_elements<double>(arr, count);
  return DenseArray::make(std::move(shape), std::move(data));
}

py::Ref dense_array_to_numpy(const DenseArray& a) {
  numpy_api::load();
  std::vector<npy_intp> dims(a.ndim());
  for (std::size_t k = 0; k < dims.size(); ++k) dims[k] = static_cast<npy_intp>(a.len(k));
  // The new array is C-contiguous float64 with the same dims, so a.size() doubles fill it exactly.
  py::Ref arr = py::Ref::check(PyArray_SimpleNew(static_cast<int>(dims.size()), dims.data(), NPY_FLOAT64));
  if (a.size() > 0)
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), a.data(), a.size() * sizeof(double));
  return arr;
}

py::Ref float_vector_to_numpy(const std::vector<double>& values) {
  try {
    numpy_api::load();
  } catch (const py::PythonError& e) {
    // A MemoryError propagates unchanged, and every other load failure becomes an ImportError.
    if (e.is_exactly(PyExc_MemoryError)) throw;
    raise(ErrorKind::ImportError, "Failed to access NumPy array API capsule");
  }
  npy_intp dims[1] = {static_cast<npy_intp>(values.size())};
  py::Ref arr = py::Ref::check(PyArray_SimpleNew(1, dims, NPY_FLOAT64));
  if (!values.empty())
    std::memcpy(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())), values.data(), values.size() * sizeof(double));
  return arr;
}

}  // namespace orv
