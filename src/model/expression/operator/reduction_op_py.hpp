#pragma once
// The Python forms of a reduction's indices.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "model/expression/operator/reduction_op.hpp"

namespace orv {

// The index argument of sum and prod: an Element, an (Element, condition) tuple, or a
// sequence (not a str) of these. TypeError listing why each form failed otherwise.
Index index_from_py(PyObject* obj);

}  // namespace orv
