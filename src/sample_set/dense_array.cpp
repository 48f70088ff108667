/*
 * Converts between NumPy float64 arrays and SparseVarValues, and accepts an array argument as
 * either a float64 array or a list. array_union_from_py only classifies the object and keeps a
 * reference to it; a list is handed to numpy.array later, in array_union_to_array.
 * sparse_var_values_from_array reads an array of any strides element by element.
 * sparse_var_values_to_dense allocates a zeroed C-ordered array and writes only the stored values
 * into it.
 */
#include "sample_set/dense_array.hpp"

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/numpy_api.hpp"
#include "util/value_text.hpp"

namespace orv::exp {

namespace {

constexpr const char* kArrayTarget = "PyArray<T, D>";

}  // namespace

bool is_float64_array(PyObject* o) {
  if (!numpy_api::load_if_imported() || !PyArray_Check(o)) return false;
  return PyArray_EquivTypes(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(o)), numpy_api::float64_descr()) != 0;
}

PyObject* extract_float64_array(PyObject* o) {
  if (!is_float64_array(o)) py::cannot_convert(o, kArrayTarget);
  return o;
}

ArrayUnion array_union_from_py(PyObject* o) {
  // The float64 test comes before the list test; any other object raises a TypeError naming both
  // variants it failed.
  if (is_float64_array(o)) return ArrayUnion{py::Ref::borrow(o), false};
  if (PyList_Check(o)) return ArrayUnion{py::Ref::borrow(o), true};
  const std::string type = py::type_name(o);
  type_error("failed to extract enum ArrayUnion ('NdArray | List')\n- variant NdArray (NdArray): TypeError: '" +
             type + "' object cannot be converted to '" + kArrayTarget +
             "'\n- variant List (List): TypeError: '" + type + "' object cannot be converted to 'PyList'");
}

py::Ref array_union_to_array(const ArrayUnion& a) {
  // A value already classified as a float64 array is returned as the same object.
  if (!a.is_list) return a.object;
  py::Ref numpy = py::Ref::check(PyImport_ImportModule("numpy"));
  py::Ref array_fn = py::Ref::check(PyObject_GetAttrString(numpy.get(), "array"));
  py::Ref arr = py::Ref::check(PyObject_CallOneArg(array_fn.get(), a.object.get()));
  // For example, [1.0, 2.5] passes here, while [1, 2] comes out of numpy.array with an integer
  // dtype and ends in the "type mismatch" error below.
  if (is_float64_array(arr.get())) return arr;
  if (!PyArray_Check(arr.get())) py::cannot_convert(arr.get(), kArrayTarget);
  py::Ref dtype = py::Ref::borrow(reinterpret_cast<PyObject*>(PyArray_DESCR(reinterpret_cast<PyArrayObject*>(arr.get()))));
  type_error("type mismatch:\n from=" + py::str_of(dtype.get()) + ", to=float64");
}

SparseVarValues sparse_var_values_from_array(std::string name, PyObject* array, VarType var_type) {
  auto* arr = reinterpret_cast<PyArrayObject*>(array);
  const int nd = PyArray_NDIM(arr);
  const npy_intp* dims = PyArray_DIMS(arr);
  const npy_intp* strides = PyArray_STRIDES(arr);
  SparseVarValues out;
  out.name = std::move(name);
  out.var_type = var_type;
  out.shape.resize(static_cast<std::size_t>(nd));
  for (int k = 0; k < nd; ++k) out.shape[static_cast<std::size_t>(k)] = static_cast<std::uint64_t>(dims[k]);
  const npy_intp n = PyArray_SIZE(arr);
  // An array with a zero-length axis, such as shape (3, 0), returns its shape with no values.
  if (n == 0) return out;

  // Row-major walk over any strides: an odometer over the index, moving a byte pointer.
  TupleKey idx(static_cast<std::size_t>(nd), 0);
  // The walk starts at the data pointer and moves by the array's own strides, so non-contiguous,
  // sliced or reversed views are read in index order.
  const char* p = static_cast<const char*>(PyArray_DATA(arr));
  for (npy_intp i = 0; i < n; ++i) {
    double v;
    // memcpy is used because a strided element need not be aligned for a direct double read.
    std::memcpy(&v, p, sizeof v);
    if (v != 0.0) out.values.emplace(idx, v);  // NaN compares unequal and is kept
    // An odometer that carries from the last axis. For dims (2, 3) at idx (0, 2): axis 1 becomes
    // 3, which is not below 3, so p rewinds by 2 strides and idx[1] is reset to 0. Axis 0 then
    // becomes 1, p advances one stride[0], and idx reads (1, 0). A 0-d array has n = 1 and reads
    // one value under the empty key.
    for (int k = nd - 1; k >= 0; --k) {
      const auto uk = static_cast<std::size_t>(k);
      if (static_cast<npy_intp>(++idx[uk]) < dims[k]) {
        p += strides[k];
        break;
      }
      // Rewinds p from the last element of axis k back to its first element before the carry moves
      // to the next axis out.
      p -= strides[k] * (dims[k] - 1);
      idx[uk] = 0;
    }
  }
  return out;
}

py::Ref sparse_var_values_to_dense(const SparseVarValues& v) {
  numpy_api::load();
  const std::size_t nd = v.shape.size();
  std::vector<npy_intp> dims(nd);
  std::uint64_t count = 1;
  bool too_big = false;
  for (std::size_t k = 0; k < nd; ++k) {
    const std::uint64_t d = v.shape[k];
    // Each axis must fit npy_intp before it is cast into dims below.
    if (d > static_cast<std::uint64_t>(std::numeric_limits<npy_intp>::max())) too_big = true;
    // Zero-length axes do not count: NumPy sizes the other axes the same way.
    if (d != 0 && !too_big) {
      // The division test avoids overflow in the product. For example, with shape (2^32, 2^32),
      // count is 2^32 after the first axis, and 2^32 exceeds (2^63 - 1) / 2^32, so the shape is
      // rejected. Once too_big is set, count is no longer updated.
      if (count > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) / d) too_big = true;
      count *= d;
    }
    dims[k] = static_cast<npy_intp>(d);
  }
  if (too_big)
    raise(ErrorKind::ValueError,
          "Cannot allocate a dense array of shape " + index_list_text(v.shape) + ": too many elements");

  py::Ref arr = py::Ref::check(PyArray_ZEROS(static_cast<int>(nd), dims.data(), NPY_FLOAT64, 0));
  auto* data = static_cast<char*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(arr.get())));
  const npy_intp* strides = PyArray_STRIDES(reinterpret_cast<PyArrayObject*>(arr.get()));
  for (const auto& [key, value] : v.values) {
    // A key whose length differs from the shape's rank counts as outside.
    bool inside = key.size() == nd;
    npy_intp offset = 0;
    for (std::size_t k = 0; inside && k < nd; ++k) {
      // Key parts are unsigned, so only the upper bound needs checking.
      if (key[k] >= v.shape[k]) {
        inside = false;
      } else {
        offset += static_cast<npy_intp>(key[k]) * strides[k];
      }
    }
    if (!inside)
      raise(ErrorKind::IndexError, "Failed to index dense array by sparse index " + tuple_key_debug(key) +
                                       ". This is likely due to a shape mismatch. Array shape was: " +
                                       index_list_text(v.shape));
    // The byte offset comes from the new array's strides, so the write does not assume a
    // particular element layout.
    std::memcpy(data + offset, &value, sizeof value);
  }
  return arr;
}

}  // namespace orv::exp
