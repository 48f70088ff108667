// Stand-ins for operand services that are being written with the subscript and element
// classes; removed when those land.
#include "model/expression/operand/pending_operand_services.hpp"

#include "binding/error.hpp"
#include "model/expression/checks.hpp"
#include "print/printer.hpp"

namespace orv {

// A decision variable is scalar when its shape is empty. The error names its kind word and name,
// and any other decision variable is wrapped unchanged.
SubscriptedVariable decision_var_as_subscripted(DecisionVar d) {
  if (d.shape.empty())
    py::modeling_error(std::string("the scalar `") + decision_var_kind_word(d.kind) + "Var { name: " + d.name +
                       " }` is not subscriptable");
  return SubscriptedVariable::of(std::move(d));
}

// The empty-list test runs before the per-item scan. Every subscript is scanned, and the first one
// holding a decision variable raises.
std::vector<Expression> check_subscripts(std::vector<Expression> subscripts) {
  if (subscripts.empty()) py::modeling_error("the number of subscripts is zero");
  for (const Expression& s : subscripts)
    if (expression_contains_decision_var(s)) py::modeling_error("a subscript contains a decision variable");
  return subscripts;
}

// Wraps the element as an expression so it can serve as a one-item list that passes the same
// checks.
std::vector<Expression> single_element_subscripts(Element e) {
  std::vector<Expression> list;
  list.push_back(element_as_expression(std::move(e)));
  return check_subscripts(std::move(list));
}

// With m dimensions and n subscripts the result has ndim m minus n. The count check runs first, so
// m is never below n in the subtraction. Subscripting a Subscript appends to its list and targets
// its inner variable. For a 3-dimensional x, x[i] has ndim 2, and x[i][j, k] becomes x[i, j, k]
// with ndim 0.
Subscript make_subscript(SubscriptedVariable variable, std::vector<Expression> subscripts) {
  std::uint64_t m = variable.ndim();
  std::uint64_t n = subscripts.size();
  if (m < n)
    py::modeling_error("the number of subscripts (= " + std::to_string(n) +
                       ") is greater than the dimensionality of the variable `" +
                       subscripted_variable_display(variable) + "` (= " + std::to_string(m) + ")");
  if (variable.kind() == SubscriptedVariable::Kind::Subscript) {
    const Subscript& inner = variable.subscript();
    std::vector<Expression> all = inner.subscripts;
    all.insert(all.end(), subscripts.begin(), subscripts.end());
    all = check_subscripts(std::move(all));
    return Subscript{inner.variable, std::move(all), m - n, std::nullopt};
  }
  return Subscript{std::move(variable), std::move(subscripts), m - n, std::nullopt};
}

// Ends are compared only when both are number literals. Two integers are compared exactly, and a
// mixed or float pair is compared as doubles. For example, start 3 and end 2.5 raise ValueError
// for being larger, and equal ends raise ValueError too. Decision variables in either end are
// refused afterwards with ModelingError.
Range range_new(Expression start, Expression end) {
  if (start.is_number() && end.is_number()) {
    const NumericValue& s = start.number();
    const NumericValue& e = end.number();
    bool greater = false;
    bool equal = false;
    if (s.is_integer() && e.is_integer()) {
      greater = s.i > e.i;
      equal = s.i == e.i;
    } else {
      double a = s.is_integer() ? static_cast<double>(s.i) : s.f;
      double b = e.is_integer() ? static_cast<double>(e.i) : e.f;
      greater = a > b;
      equal = a == b;
    }
    if (greater)
      py::raise(py::Exc::ValueError, "`Range.start` (= " + number_text(s) + ") is larger than `Range.end` (= " +
                                         number_text(e) + ")");
    if (equal)
      py::raise(py::Exc::ValueError, "`Range.start` (= " + number_text(s) + ") is equal to `Range.end` (= " +
                                         number_text(e) + ")");
  }
  if (expression_contains_decision_var(start)) py::modeling_error("the lower bound contains a decision variable");
  if (expression_contains_decision_var(end)) py::modeling_error("the upper bound contains a decision variable");
  return Range{std::move(start), std::move(end)};
}

// The element has one dimension fewer than its set.
Element element_new(std::string name, BelongTo belong_to, OptString description, OptString latex) {
  std::uint64_t ndim = belong_to.ndim() - 1;
  return Element{std::move(name), std::move(description), std::move(latex), std::move(belong_to), ndim};
}

}  // namespace orv
