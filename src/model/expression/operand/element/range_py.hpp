#pragma once
// The Python class Range.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "model/expression/tree.hpp"

namespace orv {

// A copy of the record of a Range object; the binding layer's errors otherwise.
Range extract_range(PyObject* obj);

}  // namespace orv
