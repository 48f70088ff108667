#pragma once
// NumPy arrays through NumPy's C API, loaded on first use.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <vector>

#include "binding/ref.hpp"
#include "interpreter/instance_data/instance_data.hpp"

namespace orv {

// A copy of a NumPy array whose dtype is equivalent to int64 or float64 (any number of
// dimensions, any strides), as floats; none for every other object. NumPy is not imported
// for this: an object can only be an array once NumPy has been imported.
std::optional<DenseArray> dense_array_from_numpy(PyObject* obj);

// A new NumPy float64 array holding a copy of the values (imports NumPy if needed).
py::Ref dense_array_to_numpy(const DenseArray& a);

// A new one-dimensional NumPy float64 array holding a copy of the values. When NumPy's C API
// cannot be had: ImportError "Failed to access NumPy array API capsule".
py::Ref float_vector_to_numpy(const std::vector<double>& values);

}  // namespace orv
