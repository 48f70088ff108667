// The replacement walk over expressions and conditions: every node is offered to the replacer
// first; a node with children that comes back unchanged (or not as an expression at all) is
// rebuilt from its replaced children through the constructor of its kind.
#include <utility>
#include <vector>

#include "binding/error.hpp"
#include "model/attempt.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion.hpp"
#include "model/expression/operand/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/expression/structural.hpp"
#include "replace/replacer.hpp"
#include "util/stack_guard.hpp"

namespace orv {

py::Ref Replacer::call(const py::Ref& node) const { return py::Ref::check(PyObject_CallOneArg(fn_, node.get())); }

namespace {

// The rebuilders and the offers are kept out of line so that each level of a deep tree only pays
// the stack of what its node needs.

// The replacer's result for a position that only an Element may take.
Element replace_element(Replacer& r, const Element& e) { return extract_element(r.call(element_into_py(e)).get()); }

DecisionVar decision_var_from_result(PyObject* result) {
  for (DecisionVar (*extract)(PyObject*) : {&extract_binary_var, &extract_integer_var, &extract_continuous_var,
                                            &extract_semi_integer_var, &extract_semi_continuous_var})
    if (auto d = attempt([&] { return extract(result); })) return std::move(*d);
  py::type_error("failed to convert into decision var");
}

SubscriptedVariable replace_subscripted_variable(Replacer& r, const SubscriptedVariable& v) {
  switch (v.kind()) {
    case SubscriptedVariable::Kind::Placeholder:
      return placeholder_as_subscripted(extract_placeholder(r.call(placeholder_into_py(v.placeholder())).get()));
    case SubscriptedVariable::Kind::Element:
      return element_as_subscripted(extract_element(r.call(element_into_py(v.element())).get()));
    case SubscriptedVariable::Kind::Variable:
      return decision_var_as_subscripted(
          decision_var_from_result(r.call(decision_var_into_py(v.decision_var())).get()));
    case SubscriptedVariable::Kind::Subscript: break;
  }
  // Subscripting flattens nested subscripts, so no constructor makes this shape.
  py::raise(py::Exc::RuntimeError, "Subscripted variable with subscript is not supported");
}

[[gnu::noinline]] Expression rebuild_subscript(Replacer& r, const Subscript& s) {
  SubscriptedVariable variable = replace_subscripted_variable(r, s.variable);
  std::vector<Expression> subscripts;
  subscripts.reserve(s.subscripts.size());
  for (const Expression& x : s.subscripts) subscripts.push_back(replace_walk(r, x));
  subscripts = check_subscripts(std::move(subscripts));
  return subscript_as_expression(make_subscript(std::move(variable), std::move(subscripts)));
}

ArrayOperand replace_array_operand(Replacer& r, const ArrayOperand& a) {
  switch (a.kind()) {
    case ArrayOperand::Kind::Placeholder:
      return placeholder_as_array_operand(extract_placeholder(r.call(placeholder_into_py(a.placeholder())).get()));
    case ArrayOperand::Kind::Element:
      return element_as_array_operand(extract_element(r.call(element_into_py(a.element())).get()));
    case ArrayOperand::Kind::Subscript: break;
  }
  return subscript_as_array_operand(extract_subscript(r.call(subscript_into_py(a.subscript())).get()));
}

// An unchanged array keeps the node whole: axis, description and LaTeX.
[[gnu::noinline]] Expression rebuild_array_length(Replacer& r, const Expression& node) {
  const ArrayLength& old = node.array_length();
  ArrayOperand array = replace_array_operand(r, old.array);
  if (array_operand_eq(array, old.array)) return node;
  return Expression(array_length_new(std::move(array), old.axis, std::nullopt, std::nullopt));
}

[[gnu::noinline]] Expression rebuild_reduction(Replacer& r, const ReductionOp& red) {
  Element index = replace_element(r, red.index);
  std::optional<ConditionalExpr> condition;
  if (red.condition) condition = replace_condition(r, *red.condition);
  Expression operand = replace_walk(r, red.operand);
  return Expression(reduction_op_new(red.kind, std::move(index), std::move(condition), std::move(operand)));
}

[[gnu::noinline]] Expression rebuild_unary(Replacer& r, const UnaryOp& u) {
  return Expression(unary_op_new(u.kind, replace_walk(r, u.operand)));
}

[[gnu::noinline]] Expression rebuild_binary(Replacer& r, const BinaryOp& b) {
  Expression left = replace_walk(r, b.left);
  Expression right = replace_walk(r, b.right);
  return Expression(binary_node_new(b.kind, std::move(left), std::move(right)));
}

// The terms exactly as returned: no flattening, folding or reordering.
[[gnu::noinline]] Expression rebuild_commutative(Replacer& r, const CommutativeOp& c) {
  std::vector<Expression> terms;
  terms.reserve(c.terms.size());
  for (const Expression& t : c.terms) terms.push_back(replace_walk(r, t));
  return Expression(CommutativeOp{c.kind, TermList(std::move(terms)), std::nullopt});
}

// The node from its replaced children; rebuilt nodes carry no LaTeX.
Expression rebuild(Replacer& r, const Expression& node) {
  switch (node.kind()) {
    case ExprKind::UnaryOp: return rebuild_unary(r, node.unary());
    case ExprKind::BinaryOp: return rebuild_binary(r, node.binary());
    case ExprKind::CommutativeOp: return rebuild_commutative(r, node.commutative());
    case ExprKind::ReductionOp: return rebuild_reduction(r, node.reduction());
    case ExprKind::Subscript: return rebuild_subscript(r, node.subscript());
    case ExprKind::ArrayLength: return rebuild_array_length(r, node);
    default: break;
  }
  py::raise(py::Exc::SystemError, "a leaf has no children to rebuild");
}

bool is_leaf(ExprKind k) {
  return k == ExprKind::NumberLit || k == ExprKind::Placeholder || k == ExprKind::Element || k == ExprKind::DecisionVar;
}

// The replacer's result for a node with children when it differs from the node; none when the
// replacer failed, gave no expression or gave the node back.
[[gnu::noinline]] std::optional<Expression> offer(Replacer& r, const Expression& node) {
  auto result = attempt_replacement([&] { return expression_from_py(r.call(expression_into_py(node)).get()); });
  if (result && r.unchanged(*result, node)) result.reset();
  return result;
}

[[gnu::noinline]] Expression offer_leaf(Replacer& r, const Expression& node) {
  return expression_from_py(r.call(expression_into_py(node)).get());
}

}  // namespace

Expression replace_walk(Replacer& r, const Expression& node) {
  check_stack();
  // Whatever comes back for a leaf is used, and must be an expression.
  if (is_leaf(node.kind())) return offer_leaf(r, node);
  if (std::optional<Expression> changed = offer(r, node)) return std::move(*changed);
  return rebuild(r, node);
}

ConditionalExpr replace_condition(Replacer& r, const ConditionalExpr& condition) {
  check_stack();
  auto result = attempt_replacement([&] { return condition_from_py(r.call(condition_into_py(condition)).get()); });
  if (result && !r.unchanged(*result, condition)) return std::move(*result);
  if (condition.is_comparison()) {
    const ComparisonOp& c = condition.comparison();
    Expression left = replace_walk(r, c.left);
    Expression right = replace_walk(r, c.right);
    return ConditionalExpr(comparison_node_new(c.kind, std::move(left), std::move(right)));
  }
  const LogicalOp& l = condition.logical();
  std::vector<ConditionalExpr> terms;
  terms.reserve(l.terms.size());
  for (const ConditionalExpr& t : l.terms) terms.push_back(replace_condition(r, t));
  return ConditionalExpr(LogicalOp{l.kind, std::move(terms), std::nullopt});
}

ConditionalIndex replace_forall_entry(Replacer& r, const ConditionalIndex& entry) {
  Element element = replace_element(r, entry.element);
  std::optional<ConditionalExpr> condition;
  if (entry.condition) condition = replace_condition(r, *entry.condition);
  return ConditionalIndex{std::move(element), std::move(condition)};
}

}  // namespace orv
