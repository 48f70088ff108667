#pragma once
// Getters shared by the operator-node classes: every read hands out new objects made from
// copies of the record's children.
#include "binding/ref.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/tree.hpp"

namespace orv {

py::Ref commutative_terms(const CommutativeOp& r);
py::Ref binary_left(const BinaryOp& r);
py::Ref binary_right(const BinaryOp& r);
py::Ref unary_operand(const UnaryOp& r);
py::Ref comparison_left(const ComparisonOp& r);
py::Ref comparison_right(const ComparisonOp& r);
py::Ref logical_terms(const LogicalOp& r);

// Receiver conversions of the operator-node classes (they never fail).
inline Expression commutative_as_expression(const CommutativeOp& r) { return Expression(r); }
inline Expression binary_as_expression(const BinaryOp& r) { return Expression(r); }
inline Expression unary_as_expression(const UnaryOp& r) { return Expression(r); }
inline Expression reduction_as_expression(const ReductionOp& r) { return Expression(r); }
inline Expression array_length_as_expression(const ArrayLength& r) { return Expression(r); }
inline ConditionalExpr comparison_as_condition(const ComparisonOp& r) { return ConditionalExpr(r); }
inline ConditionalExpr logical_as_condition(const LogicalOp& r) { return ConditionalExpr(r); }

// Receiver conversions of the scalar operand classes (they refuse dimensions).
inline Expression placeholder_receiver(const Placeholder& r) { return placeholder_as_expression(r); }
inline Expression element_receiver(const Element& r) { return element_as_expression(r); }
inline Expression subscript_receiver(const Subscript& r) { return subscript_as_expression(r); }
inline Expression decision_var_receiver(const DecisionVar& r) { return decision_var_as_expression(r); }

}  // namespace orv
