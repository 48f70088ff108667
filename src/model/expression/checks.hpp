#pragma once
// Shared checks, scalar views and message texts of the expression tree.
#include <optional>
#include <string>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

bool expression_contains_decision_var(const Expression& e);
bool condition_contains_decision_var(const ConditionalExpr& c);

// For an expression that stands for the length of an array axis.
Expression check_dimension_expression(Expression e);

// Scalar views: the record as a node when it has zero dimensions, ModelingError otherwise.
Expression placeholder_as_expression(Placeholder p);
Expression element_as_expression(Element e);
Expression decision_var_as_expression(DecisionVar d);
Expression subscript_as_expression(Subscript s);

// The node's own LaTeX text; none for number literals and subscripts.
const OptString& expression_custom_latex(const Expression& e);

UnaryOp unary_op_new(UnaryOpKind kind, Expression operand);
ArrayLength array_length_new(ArrayOperand array, std::uint64_t axis, OptString latex, OptString description);

// "Binary", "Integer", "Continuous", "SemiInteger" or "SemiContinuous".
const char* decision_var_kind_word(DecisionVarKind kind);

}  // namespace orv
