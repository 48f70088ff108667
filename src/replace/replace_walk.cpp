// The replacement walk over expressions and conditions: every node is offered to the replacer
// first; a node with children that comes back unchanged (or not as an expression at all) is
// rebuilt from its replaced parts by the rebuilding walk.
#include <optional>
#include <type_traits>
#include <utility>

#include "binding/attempt.hpp"
#include "binding/error.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/decision_var_py.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/element_py.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/placeholder_py.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operand/subscript_py.hpp"
#include "replace/replacer.hpp"

namespace orv {

py::Ref Replacer::call(const py::Ref& node) const { return py::Ref::check(PyObject_CallOneArg(fn_, node.get())); }

namespace {

DecisionVar decision_var_from_result(PyObject* result) {
  for (DecisionVar (*extract)(PyObject*) : {&extract_binary_var, &extract_integer_var, &extract_continuous_var,
                                            &extract_semi_integer_var, &extract_semi_continuous_var})
    if (auto d = py::attempt([&] { return extract(result); })) return std::move(*d);
  type_error("failed to convert into decision var");
}

bool is_leaf(ExprKind k) {
  return k == ExprKind::NumberLit || k == ExprKind::Placeholder || k == ExprKind::Element || k == ExprKind::DecisionVar;
}

// The replacer's result for a node with parts (an expression or a condition) when it differs
// from the node; none when the replacer failed, gave nothing of the node's sort or gave the node
// back. Out of line, like the offer of a leaf, so that each level of a deep tree only pays the
// stack of what its node needs.
template <class Node>
[[gnu::noinline]] std::optional<Node> offer(Replacer& r, const Node& node) {
  auto result = attempt_replacement([&] {
    if constexpr (std::is_same_v<Node, Expression>)
      return expression_from_py(r.call(expression_into_py(node)).get());
    else
      return condition_from_py(r.call(condition_into_py(node)).get());
  });
  if (result && r.unchanged(*result, node)) result.reset();
  return result;
}

[[gnu::noinline]] Expression offer_leaf(Replacer& r, const Expression& node) {
  return expression_from_py(r.call(expression_into_py(node)).get());
}

// The replacer's result for a record at a position that takes one class only: read as that class
// by `extract`, then made into the part of the position by `as`.
template <class R, class Extract, class As>
auto taken_as(Replacer& r, const R& record, Extract extract, As as) {
  return as(extract(r.call(RecordIntoPy{}(record)).get()));
}

}  // namespace

// Whatever comes back for a leaf is used, and must be an expression.
Expression Replacer::expression(const Expression& node) {
  if (is_leaf(node.kind())) return offer_leaf(*this, node);
  if (std::optional<Expression> changed = offer(*this, node)) return std::move(*changed);
  return walk::rebuild(node, *this);
}

ConditionalExpr Replacer::condition(const ConditionalExpr& node) {
  if (std::optional<ConditionalExpr> changed = offer(*this, node)) return std::move(*changed);
  return walk::rebuild(node, *this);
}

Element Replacer::index(const Element& e) { return extract_element(call(element_into_py(e)).get()); }

SubscriptedVariable Replacer::variable(const SubscriptedVariable& v) {
  return walk::visit(
      v, walk::overloaded{
             [&](const Placeholder& p) { return taken_as(*this, p, extract_placeholder, placeholder_as_subscripted); },
             [&](const Element& e) { return taken_as(*this, e, extract_element, element_as_subscripted); },
             [&](const DecisionVar& d) {
               return taken_as(*this, d, decision_var_from_result, decision_var_as_subscripted);
             },
             // Subscripting flattens nested subscripts, so no constructor makes this shape.
             [&](const Subscript&) -> SubscriptedVariable {
               raise(ErrorKind::RuntimeError, "Subscripted variable with subscript is not supported");
             },
         });
}

// A subscript is offered whole: its parts are not walked.
ArrayOperand Replacer::array(const ArrayOperand& a) {
  return walk::visit(
      a, walk::overloaded{
             [&](const Placeholder& p) { return taken_as(*this, p, extract_placeholder, placeholder_as_array_operand); },
             [&](const Element& e) { return taken_as(*this, e, extract_element, element_as_array_operand); },
             [&](const Subscript& s) { return taken_as(*this, s, extract_subscript, subscript_as_array_operand); },
         });
}

ConditionalIndex replace_forall_entry(Replacer& r, const ConditionalIndex& entry) {
  Element element = r.index(entry.element);
  std::optional<ConditionalExpr> condition;
  if (entry.condition) condition = replace_condition(r, *entry.condition);
  return ConditionalIndex{std::move(element), std::move(condition)};
}

}  // namespace orv
