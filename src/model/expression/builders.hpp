#pragma once
// The arithmetic builders behind every operator: they fold literals, drop neutral operands,
// merge sums into sums and products into products, and refuse what models cannot hold.
// Operands are consumed; the surviving operand's record is reused.
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

Expression expression_add(Expression lhs, Expression rhs);
Expression expression_sub(Expression lhs, Expression rhs);
Expression expression_mul(Expression lhs, Expression rhs);
Expression expression_div(Expression dividend, Expression divisor);
Expression expression_pow(Expression base, Expression exponent);
Expression expression_mod(Expression dividend, Expression divisor);
// -1 * e for any node but a literal, which is negated directly.
Expression expression_neg(Expression e);

BinaryOp binary_node_new(BinaryOpKind kind, Expression left, Expression right);
ComparisonOp comparison_node_new(ComparisonOpKind kind, Expression left, Expression right);
CommutativeOp add_op_from_terms(TermList terms);
CommutativeOp mul_op_from_terms(TermList terms);

}  // namespace orv
