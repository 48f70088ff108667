#pragma once
// The module's four exception types, each created once on first use.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace orv::py {

// Each returns a borrowed reference to the type, or null with a Python error set.
PyObject* modeling_error_type();
PyObject* interpreter_error_type();
PyObject* protobuf_serialization_error_type();
PyObject* protobuf_deserialization_error_type();

}  // namespace orv::py
