#pragma once
// NumPy arrays of the legacy result classes.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "binding/ref.hpp"
#include "old_sample_set/record.hpp"

namespace orv::legacy {

// A copy of a NumPy array whose dtype is equivalent to float64 (any shape, any strides);
// none for every other object. NumPy is not imported for the test: an object can only be
// an array once NumPy has been imported.
std::optional<NdArray> nd_array_from_numpy(PyObject* obj);

// The elements of a one-dimensional float64 array, copied in one block; none for every
// other object (the caller then reads the object as a sequence).
std::optional<std::vector<double>> f64_vector_from_numpy(PyObject* obj);

// New NumPy arrays holding copies (NumPy is imported if needed).
py::Ref nd_array_to_numpy(const NdArray& a);
py::Ref f64_array_to_numpy(std::span<const double> values);
// A rows × cols uint64 array filled row by row from `lists` (each of length `cols`).
py::Ref u64_matrix_to_numpy(const std::vector<std::vector<std::uint64_t>>& lists, std::size_t cols);

}  // namespace orv::legacy
