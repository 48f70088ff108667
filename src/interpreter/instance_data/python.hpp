#pragma once
// Instance data from and back to Python objects.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/ref.hpp"
#include "interpreter/instance_data/instance_data.hpp"

namespace orv {

// Tried in order: a NumPy int64 or float64 array, anything float() of the C API accepts, a
// JaggedArray object, a nested list (a number, a dense array or a jagged array). TypeError
// "Unsupported type for instance data: <type repr>" when nothing fits; InterpreterError
// "Depth cannot determined in JaggedArray" for ragged lists without a depth.
InstanceDataValue instance_data_from_py(PyObject* value);

// A float, a new NumPy float64 array or a new JaggedArray object.
py::Ref instance_data_value_to_py(const InstanceDataValue& value);

}  // namespace orv
