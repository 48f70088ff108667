#pragma once
// The Python class Placeholder.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "model/expression/tree.hpp"

namespace orv {

// A copy of the record of a Placeholder object; the binding layer's errors otherwise.
Placeholder extract_placeholder(PyObject* obj);

}  // namespace orv
