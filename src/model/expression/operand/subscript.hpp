#pragma once
// Subscripting: what may be subscripted, how a key is read, the subscript list checks, the
// dimension count and the flattening of a subscripted subscript; and the array operands of
// array lengths, which share the scalar and decision-variable refusals.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "binding/error.hpp"
#include "binding/ref.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// The record as a subscripted variable; ModelingError when it has no dimension.
SubscriptedVariable placeholder_as_subscripted(Placeholder p);
SubscriptedVariable element_as_subscripted(Element e);
SubscriptedVariable decision_var_as_subscripted(DecisionVar d);
SubscriptedVariable subscript_as_subscripted(Subscript s);

// The list unchanged; ModelingError when it is empty or an item holds a decision variable.
std::vector<Expression> check_subscripts(std::vector<Expression> subscripts);
// The key of []: one scalar expression or a sequence of them, checked.
std::vector<Expression> extract_subscripts(PyObject* key);
// [the element as an expression], checked.
std::vector<Expression> single_element_subscripts(Element e);
// ModelingError when there are more subscripts than dimensions; a subscript of a subscript
// becomes one subscript of the innermost variable.
Subscript make_subscript(SubscriptedVariable variable, std::vector<Expression> subscripts);

py::Ref subscripted_variable_into_py(SubscriptedVariable v);
// A copy of the record of a Subscript object; the binding layer's errors otherwise.
Subscript extract_subscript(PyObject* obj);
// ModelingError for a scalar subscript or a subscripted decision variable, or an axis out of bounds.
ArrayLength subscript_len_at(Subscript s, std::uint64_t axis);

// Array operands of array lengths: ModelingError for a scalar or a subscripted decision variable.
ArrayOperand placeholder_as_array_operand(Placeholder p);
ArrayOperand element_as_array_operand(Element e);
ArrayOperand subscript_as_array_operand(Subscript s);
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

}  // namespace orv
