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

Expression part(Parts& parts, const Expression& e) { return parts.expression(e); }
ConditionalExpr part(Parts& parts, const ConditionalExpr& c) { return parts.condition(c); }

// The terms of a sum, product, minimum, maximum or connective, or the subscripts of a subscript,
// each replaced, in order.
template <class Term, class List>
std::vector<Term> replaced_terms(const List& terms, Parts& parts) {
  std::vector<Term> out;
  out.reserve(terms.size());
  for (const Term& t : terms) out.push_back(part(parts, t));
  return out;
}

// A power, remainder or comparison made by `make` from its sides, each replaced, in order.
template <class R, class Make>
auto sides_replaced(const R& r, Parts& parts, Make make) {
  Expression left = parts.expression(r.left);
  Expression right = parts.expression(r.right);
  return make(r.kind, std::move(left), std::move(right));
}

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
  return Expression(sides_replaced(b, parts, binary_node_new));
}

// The terms exactly as they come back: no flattening, folding or reordering.
Expression rebuild_commutative(const CommutativeOp& c, Parts& parts) {
  return commutative_node(c.kind, replaced_terms<Expression>(c.terms, parts));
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
  std::vector<Expression> subscripts = check_subscripts(replaced_terms<Expression>(s.subscripts, parts));
  return subscript_as_expression(make_subscript(std::move(variable), std::move(subscripts)));
}

Expression rebuild_array_length(const Expression& node, Parts& parts) {
  const ArrayLength& old = node.array_length();
  ArrayOperand array = parts.array(old.array);
  if (array_operand_eq(array, old.array)) return node;
  return Expression(array_length_new(std::move(array), old.axis, std::nullopt, std::nullopt));
}

ConditionalExpr rebuild_comparison(const ComparisonOp& c, Parts& parts) {
  return ConditionalExpr(sides_replaced(c, parts, comparison_node_new));
}

ConditionalExpr rebuild_logical(const LogicalOp& l, Parts& parts) {
  return logical_node(l.kind, replaced_terms<ConditionalExpr>(l.terms, parts));
}

}  // namespace detail

}  // namespace orv::walk
