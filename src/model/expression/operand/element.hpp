#pragma once
// Elements: index variables over a range or over the entries of an array.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>

#include "binding/ref.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// ndim is one less than the set's; callers pass a set of at least one dimension.
Element element_new(std::string name, BelongTo belong_to, OptString description, OptString latex);
Element element_new_from_str(std::string_view name, BelongTo belong_to, OptString description, OptString latex);

// The `belong_to` argument of Element: an integer, a 2-tuple or a scalar expression give a
// range from 0; a Placeholder, Element or Subscript with dimensions is the set itself;
// TypeError "failed to convert into a set" otherwise.
BelongTo extract_belong_to(PyObject* obj);

// A record with dimensions is the set; a scalar one is the end of a range from 0.
BelongTo placeholder_as_belong_to(Placeholder p);
BelongTo element_as_belong_to(Element e);
BelongTo subscript_as_belong_to(Subscript s);

py::Ref belong_to_into_py(BelongTo b);

// A copy of the record of an Element object; the binding layer's errors otherwise.
Element extract_element(PyObject* obj);

// (Element, condition or None), the entries of forall lists.
py::Ref conditional_element_into_py(Element e, std::optional<ConditionalExpr> condition);

}  // namespace orv
