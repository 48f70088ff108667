/*
 * Python getters for the children of operator nodes: each converts a child expression, or every
 * term or condition of a multi-term operator, into a new Python object through the conversion
 * helpers.
 */
#include "model/expression/record_getters_py.hpp"

#include "binding/convert.hpp"
#include "model/expression/conversion_py.hpp"

namespace orv {

// Terms are read through TermList's pointer range, so only this list's own prefix of a shared
// buffer is converted.
py::Ref commutative_terms(const CommutativeOp& r) { return expressions_into_py_list(r.terms.begin(), r.terms.size()); }
py::Ref binary_left(const BinaryOp& r) { return expression_into_py(r.left); }
py::Ref binary_right(const BinaryOp& r) { return expression_into_py(r.right); }
py::Ref unary_operand(const UnaryOp& r) { return expression_into_py(r.operand); }
py::Ref comparison_left(const ComparisonOp& r) { return expression_into_py(r.left); }
py::Ref comparison_right(const ComparisonOp& r) { return expression_into_py(r.right); }
py::Ref logical_terms(const LogicalOp& r) {
  // The list is sized to the term count up front, and each slot is filled in term order.
  py::Ref list = py::new_list(r.terms.size());
  for (std::size_t i = 0; i < r.terms.size(); ++i) py::list_set(list, i, condition_into_py(r.terms[i]));
  return list;
}

}  // namespace orv
