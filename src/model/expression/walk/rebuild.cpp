#include "model/expression/walk/rebuild.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/structural.hpp"

namespace orv::walk {

namespace {

// The nodes of term lists, out of line: the frame of a rebuild that waits for its terms holds
// only the list.
[[gnu::noinline]] Expression commutative_node(CommutativeOpKind kind, std::vector<Expression>&& terms) {
  return Expression(CommutativeOp{kind, TermList(std::move(terms)), std::nullopt});
}

[[gnu::noinline]] ConditionalExpr logical_node(LogicalOpKind kind, std::vector<ConditionalExpr>&& terms) {
  return ConditionalExpr(LogicalOp{kind, std::move(terms), std::nullopt});
}

}  // namespace

namespace detail {

Expression rebuild_unary(const UnaryOp& u, Parts& parts) {
  return Expression(unary_op_new(u.kind, parts.expression(u.operand)));
}

Expression rebuild_binary(const BinaryOp& b, Parts& parts) {
  Expression left = parts.expression(b.left);
  Expression right = parts.expression(b.right);
  return Expression(binary_node_new(b.kind, std::move(left), std::move(right)));
}

// The terms exactly as they come back: no flattening, folding or reordering.
Expression rebuild_commutative(const CommutativeOp& c, Parts& parts) {
  std::vector<Expression> terms;
  terms.reserve(c.terms.size());
  for (const Expression& t : c.terms) terms.push_back(parts.expression(t));
  return commutative_node(c.kind, std::move(terms));
}

Expression rebuild_reduction(const ReductionOp& r, Parts& parts) {
  Element index = parts.index(r.index);
  std::optional<ConditionalExpr> condition;
  if (r.condition) condition = parts.condition(*r.condition);
  Expression operand = parts.expression(r.operand);
  return Expression(reduction_op_new(r.kind, std::move(index), std::move(condition), std::move(operand)));
}

Expression rebuild_subscript(const Subscript& s, Parts& parts) {
  SubscriptedVariable variable = parts.variable(s.variable);
  std::vector<Expression> subscripts;
  subscripts.reserve(s.subscripts.size());
  for (const Expression& x : s.subscripts) subscripts.push_back(parts.expression(x));
  subscripts = check_subscripts(std::move(subscripts));
  return subscript_as_expression(make_subscript(std::move(variable), std::move(subscripts)));
}

Expression rebuild_array_length(const Expression& node, Parts& parts) {
  const ArrayLength& old = node.array_length();
  ArrayOperand array = parts.array(old.array);
  if (array_operand_eq(array, old.array)) return node;
  return Expression(array_length_new(std::move(array), old.axis, std::nullopt, std::nullopt));
}

ConditionalExpr rebuild_comparison(const ComparisonOp& c, Parts& parts) {
  Expression left = parts.expression(c.left);
  Expression right = parts.expression(c.right);
  return ConditionalExpr(comparison_node_new(c.kind, std::move(left), std::move(right)));
}

ConditionalExpr rebuild_logical(const LogicalOp& l, Parts& parts) {
  std::vector<ConditionalExpr> terms;
  terms.reserve(l.terms.size());
  for (const ConditionalExpr& t : l.terms) terms.push_back(parts.condition(t));
  return logical_node(l.kind, std::move(terms));
}

}  // namespace detail

}  // namespace orv::walk
