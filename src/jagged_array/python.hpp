#pragma once
// The Python class JaggedArray and the reader of nested Python lists.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/object.hpp"
#include "jagged_array/jagged_array.hpp"

namespace orv {

extern py::Class<JaggedArray> jagged_array_class;

// Lists and tuples nest; int and float leaves. RuntimeError "invalid type: ..., expected a
// scalar or nested list of scalars" for dicts, strings, booleans and None, "Unsupported type:
// <type repr>" for any other type; OverflowError for ints beyond 64 bits.
JaggedArrayTree deserialize_py_jagged_value(PyObject* value);

// A copy of the record of a JaggedArray object (or of a subclass object); TypeError
// "'<type>' object cannot be converted to 'JaggedArray'" otherwise.
JaggedArray extract_jagged_array(PyObject* obj);

py::Ref jagged_array_into_py(JaggedArray a);

}  // namespace orv
