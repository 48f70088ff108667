/*
 * Converts placeholders, elements, decision variables and subscripts into the two forms other
 * operations need. A SubscriptedVariable is what indexing targets, and an ArrayOperand is what
 * array lengths are taken of. Each conversion refuses a scalar with ModelingError.
 * check_subscripts validates subscript lists, and make_subscript counts dimensions and flattens
 * nesting. As a result, a Subscript built by make_subscript from another such Subscript targets
 * the innermost variable and holds the combined list.
 */
#include "model/expression/operand/subscript.hpp"

#include "error/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/display.hpp"

namespace orv {

// ---------------------------------------------------------------------------------------------
// Subscripted variables.

SubscriptedVariable placeholder_as_subscripted(Placeholder p) {
  if (p.ndim == 0) modeling_error("the scalar `Placeholder { name: " + p.name + " }` is not subscriptable");
  return SubscriptedVariable::of(std::move(p));
}

// Elements have scalar form when their set had one dimension, giving ndim 0.
SubscriptedVariable element_as_subscripted(Element e) {
  if (e.ndim == 0) modeling_error("the scalar `Element { name: " + e.name + " }` is not subscriptable");
  return SubscriptedVariable::of(std::move(e));
}

SubscriptedVariable decision_var_as_subscripted(DecisionVar d) {
  if (d.shape.empty())
    modeling_error(std::string("the scalar `") + decision_var_kind_word(d.kind) + "Var { name: " + d.name +
                   " }` is not subscriptable");
  return SubscriptedVariable::of(std::move(d));
}

// The message shows the subscript itself, since it has no name of its own.
SubscriptedVariable subscript_as_subscripted(Subscript s) {
  if (s.ndim == 0) modeling_error("the scalar `" + subscript_display(s) + "` is not subscriptable");
  return SubscriptedVariable::of(std::move(s));
}

// ---------------------------------------------------------------------------------------------
// Subscript lists.

std::vector<Expression> check_subscripts(std::vector<Expression> subscripts) {
  if (subscripts.empty()) modeling_error("the number of subscripts is zero");
  for (const Expression& e : subscripts)
    if (expression_contains_decision_var(e)) modeling_error("a subscript contains a decision variable");
  return subscripts;
}

std::vector<Expression> single_element_subscripts(Element e) {
  std::vector<Expression> one;
  one.push_back(element_as_expression(std::move(e)));
  return check_subscripts(std::move(one));
}

// The count test runs before the lists are joined, so m minus n cannot wrap. For a 3-dimensional
// x, x[i] has ndim 2, and indexing it with j, k gives m=2 and n=2. The result targets x with
// subscripts [i, j, k] and ndim 0.
Subscript make_subscript(SubscriptedVariable variable, std::vector<Expression> subscripts) {
  std::uint64_t m = variable.ndim();
  std::uint64_t n = subscripts.size();
  if (m < n)
    modeling_error("the number of subscripts (= " + std::to_string(n) +
                   ") is greater than the dimensionality of the variable `" +
                   subscripted_variable_display(variable) + "` (= " + std::to_string(m) + ")");
  if (variable.kind() != SubscriptedVariable::Kind::Subscript)
    return Subscript{std::move(variable), std::move(subscripts), m - n, std::nullopt};
  // Subscripting a subscript extends the inner subscript list; the outer LaTeX is dropped.
  const Subscript& inner = variable.subscript();
  std::vector<Expression> all;
  all.reserve(inner.subscripts.size() + subscripts.size());
  all.insert(all.end(), inner.subscripts.begin(), inner.subscripts.end());
  for (Expression& e : subscripts) all.push_back(std::move(e));
  // The joined list is checked again as a whole.
  all = check_subscripts(std::move(all));
  // `inner` refers into `variable`, so the innermost variable is copied out rather than moved.
  SubscriptedVariable innermost = inner.variable;
  return Subscript{std::move(innermost), std::move(all), m - n, std::nullopt};
}

// ---------------------------------------------------------------------------------------------
// Array operands.

ArrayOperand placeholder_as_array_operand(Placeholder p) {
  if (p.ndim == 0) modeling_error("the placeholder " + p.name + " is a scalar");
  return ArrayOperand{std::move(p)};
}

ArrayOperand element_as_array_operand(Element e) {
  if (e.ndim == 0) modeling_error("the element " + e.name + " is a scalar");
  return ArrayOperand{std::move(e)};
}

// A subscripted decision variable is refused before the scalar test, so it gets that message even
// when its ndim is 0.
ArrayOperand subscript_as_array_operand(Subscript s) {
  if (s.variable.kind() == SubscriptedVariable::Kind::Variable)
    modeling_error("the subscripted variable " + subscript_display(s) + " is a decision variable");
  if (s.ndim == 0) modeling_error("the subscripted variable " + subscript_display(s) + " is a scalar");
  return ArrayOperand{std::move(s)};
}

// The scalar case gets its own message here. The conversion that follows still refuses subscripted
// decision variables.
ArrayLength subscript_len_at(Subscript s, std::uint64_t axis) {
  if (s.ndim == 0) modeling_error("Can't get length of a scalar");
  return array_length_new(subscript_as_array_operand(std::move(s)), axis, std::nullopt, std::nullopt);
}

}  // namespace orv
