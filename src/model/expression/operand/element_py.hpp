#pragma once
// The Python class Element and the conversions of its sets.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "binding/ref.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// The `belong_to` argument of Element: an integer, a 2-tuple or a scalar expression give a
// range from 0; a Placeholder, Element or Subscript with dimensions is the set itself;
// TypeError "failed to convert into a set" otherwise.
BelongTo extract_belong_to(PyObject* obj);

py::Ref belong_to_into_py(BelongTo b);

// A copy of the record of an Element object; the binding layer's errors otherwise.
Element extract_element(PyObject* obj);

// (Element, condition or None), the entries of forall lists.
py::Ref conditional_element_into_py(Element e, std::optional<ConditionalExpr> condition);

}  // namespace orv
