#pragma once
// Dense float64 NumPy arrays of variable values: reading them into sparse values, making
// them from sparse values, and the accepted forms of an array argument (ArrayUnion).
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "binding/ref.hpp"
#include "sample_set/tuple_map.hpp"

namespace orv::exp {

// True for a NumPy array (any layout) whose dtype is equivalent to float64. NumPy is not
// imported for the test: an object can only be an array once NumPy has been imported.
bool is_float64_array(PyObject* o);

// The object itself when it is a float64 array; else TypeError "'<type>' object cannot be
// converted to 'PyArray<T, D>'".
PyObject* extract_float64_array(PyObject* o);

// An array argument: a float64 array as it is, or a list still to be handed to NumPy.
struct ArrayUnion {
  py::Ref object;
  bool is_list = false;
};

ArrayUnion array_union_from_py(PyObject* o);
// The float64 array of an ArrayUnion; a list goes through numpy.array and must come out as
// float64 ("type mismatch" otherwise).
py::Ref array_union_to_array(const ArrayUnion& a);

// The non-zero elements (NaN kept, zeros of either sign dropped) of a float64 array in
// row-major order, keyed by their index.
SparseVarValues sparse_var_values_from_array(std::string name, PyObject* array, VarType var_type);

// A new C-ordered float64 array of the variable's shape holding its values; IndexError for a
// key outside the shape.
py::Ref sparse_var_values_to_dense(const SparseVarValues& v);

}  // namespace orv::exp
