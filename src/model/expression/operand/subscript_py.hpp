#pragma once
// The Python side of subscripting: how a key of [] is read, the [] of Placeholder, Element
// and Subscript, and the conversions of subscripted variables and array operands.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/python_error.hpp"
#include "binding/ref.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// The key of []: one scalar expression or a sequence of them, checked.
std::vector<Expression> extract_subscripts(PyObject* key);

py::Ref subscripted_variable_into_py(SubscriptedVariable v);
// A copy of the record of a Subscript object; the binding layer's errors otherwise.
Subscript extract_subscript(PyObject* obj);

// A Placeholder, Element or Subscript object that converts; TypeError "unsupported type" otherwise.
ArrayOperand array_operand_from_py(PyObject* obj);
py::Ref array_operand_into_py(ArrayOperand a);

// Runs `f`, raising its ModelingError as `kind` with the text "ModelingError: <message>".
template <class F>
auto reraise_modeling_error_as(ErrorKind kind, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const Error& e) {
    if (e.kind() != ErrorKind::ModelingError) throw;
    raise(kind, "ModelingError: " + e.message().value_or(""));
  }
}

// The [] of Placeholder, Element and Subscript: the receiver is tested first (a refusal is a
// TypeError), then the key is read, then the count is checked (a refusal is an IndexError).
py::Ref subscript_getitem_with(SubscriptedVariable variable, PyObject* key);

template <class F>
py::Ref subscript_getitem(F&& as_subscripted, PyObject* key) {
  SubscriptedVariable variable = reraise_modeling_error_as(ErrorKind::TypeError, std::forward<F>(as_subscripted));
  return subscript_getitem_with(std::move(variable), key);
}

// The length of a shape tuple of `ndim` entries; OverflowError when no tuple can be that long.
Py_ssize_t shape_tuple_length(std::uint64_t ndim);

// Fills the first `n` entries of a shape tuple with the array's lengths at those axes.
void fill_axis_lengths(const py::Ref& tuple, const ArrayOperand& array, Py_ssize_t n);

// The arguments of `len_at(axis, *, latex=None, description=None)` on Placeholder, Element and
// Subscript; `method` names it in argument errors.
struct LenAtArgs {
  std::uint64_t axis;
  OptString latex;
  OptString description;
};
LenAtArgs parse_len_at(const char* method, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// What `len_at` returns: the receiver's length at the axis, with the labels it was given.
py::Ref len_at_into_py(ArrayLength length, LenAtArgs a);

}  // namespace orv
