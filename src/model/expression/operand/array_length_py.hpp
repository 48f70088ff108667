#pragma once
// Array lengths: the number of entries of an array along one axis, known with the instance data.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "model/expression/tree.hpp"

namespace orv {

// A copy of the record of an ArrayLength object; the binding layer's errors otherwise.
// (array_length_new, the record's constructor, is with the shared checks.)
ArrayLength extract_array_length(PyObject* obj);

}  // namespace orv
