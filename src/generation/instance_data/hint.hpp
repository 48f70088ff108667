#pragma once
// Instance-data hints: the size range that governs every array length not fixed by a shape
// and the value range that governs every drawn number, read from the Python forms users write.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "generation/range/range.hpp"

namespace orv {

struct InstanceDataHint {
  PySizeRange size;
  PyValueRange value;
};

// Sizes 1 to 5 and values -1.0 to 1.0, all ends included.
PySizeRange default_size_range();
PyValueRange default_value_range();
InstanceDataHint default_instance_data_hint();

// A dict with the optional keys "size" and "value" (missing or None: the built-in range).
// TypeError "Unsupported type for instance data hint: <type>" for anything but a dict.
InstanceDataHint instance_data_hint_from_py(PyObject* obj);

// An int n (n to n), a range object, a 2-tuple of ints or None, a 2-tuple of bound dicts or
// a range dict. ValueError for a step other than 1 and for a reversed range.
PySizeRange size_range_from_py(PyObject* x);
// The same forms with floats, and any number that converts to a float.
PyValueRange value_range_from_py(PyObject* x);

}  // namespace orv
