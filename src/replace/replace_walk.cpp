// The replacement walk over expressions and conditions: every node is offered to the replacer
// first; a node with children that comes back unchanged (or not as an expression at all) is
// rebuilt from its replaced parts by the rebuilding walk.
#include <optional>
#include <utility>

#include "error/error.hpp"
#include "model/expression/operand/subscript.hpp"
#include "replace/replacer.hpp"

namespace orv {

namespace {

bool is_leaf(ExprKind k) {
  return k == ExprKind::NumberLit || k == ExprKind::Placeholder || k == ExprKind::Element || k == ExprKind::DecisionVar;
}

}  // namespace

Expression Replacer::expression(const Expression& node) {
  if (is_leaf(node.kind())) return offer_leaf(node);
  // The result is let go before the rebuild walks the parts.
  if (std::optional<Expression> changed = offer(node)) {
    if (!unchanged_(*changed, node)) return std::move(*changed);
  }
  return walk::rebuild(node, *this);
}

ConditionalExpr Replacer::condition(const ConditionalExpr& node) {
  if (std::optional<ConditionalExpr> changed = offer(node)) {
    if (!unchanged_(*changed, node)) return std::move(*changed);
  }
  return walk::rebuild(node, *this);
}

Element Replacer::index(const Element& e) { return offer_element(e); }

SubscriptedVariable Replacer::variable(const SubscriptedVariable& v) {
  return walk::visit(v, walk::overloaded{
                            [&](const Placeholder& p) { return placeholder_as_subscripted(offer_placeholder(p)); },
                            [&](const Element& e) { return element_as_subscripted(offer_element(e)); },
                            [&](const DecisionVar& d) { return decision_var_as_subscripted(offer_decision_var(d)); },
                            // Subscripting flattens nested subscripts, so no constructor makes this shape.
                            [&](const Subscript&) -> SubscriptedVariable {
                              raise(ErrorKind::RuntimeError, "Subscripted variable with subscript is not supported");
                            },
                        });
}

ArrayOperand Replacer::array(const ArrayOperand& a) {
  return walk::visit(a, walk::overloaded{
                            [&](const Placeholder& p) { return placeholder_as_array_operand(offer_placeholder(p)); },
                            [&](const Element& e) { return element_as_array_operand(offer_element(e)); },
                            [&](const Subscript& s) { return subscript_as_array_operand(offer_subscript(s)); },
                        });
}

ConditionalIndex replace_forall_entry(Replacer& r, const ConditionalIndex& entry) {
  Element element = r.index(entry.element);
  std::optional<ConditionalExpr> condition;
  if (entry.condition) condition = replace_condition(r, *entry.condition);
  return ConditionalIndex{std::move(element), std::move(condition)};
}

}  // namespace orv
