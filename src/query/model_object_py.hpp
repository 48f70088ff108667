#pragma once
// The model objects of the node and variable queries, read from Python.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "query/model_object.hpp"

namespace orv {

// An expression, a condition, a problem, a constraint, a custom penalty term or a forall list,
// tried in that order; the failures of the attempts are dropped. TypeError "the type of obj
// (= <type>) is unsupported" when none fits.
ModelObject model_object_from_py(PyObject* obj);

// The name the type object records (module and class name for our classes). A name that is
// not UTF-8 raises the error of decoding it.
std::string recorded_type_name(PyTypeObject* type);

// "the type of obj (= <type>) is unsupported"; `lenient` writes "unknown type" for a name
// that cannot be decoded instead of raising.
[[noreturn]] void unsupported_object(PyObject* obj, bool lenient = false);

}  // namespace orv
