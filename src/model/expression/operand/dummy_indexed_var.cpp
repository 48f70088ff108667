/*
 * Builds the pieces of a DummyIndexedVar. These are the default stop of a slice, the refusal of a
 * stepped slice, the dummy element each slice becomes, the checked record, and its conversion back
 * to a plain Subscript. dummy_indexed_var_from_items calls the first three per slice in written
 * order, and the reduction methods call the last.
 */
#include "model/expression/operand/dummy_indexed_var.hpp"

#include <string>

#include "error/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/display.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/element/range.hpp"
#include "model/expression/operand/subscript.hpp"

namespace orv {

Expression dummy_slice_stop(const DecisionVar& var, std::size_t axis, std::size_t count) {
  const std::uint64_t ndim = var.ndim();
  if (axis >= ndim) {
    // The call is made only for its throw, so a scalar variable reports the scalar error rather
    // than the count message below.
    if (ndim == 0) decision_var_as_subscripted(var);  // the scalar error
    // E.g. x of ndim 1 written as x[0, :]: the slice sits at axis 1, which is not below 1, so the
    // message reads count 2, dimensionality 1.
    modeling_error("the number of subscripts (= " + std::to_string(count) +
                   ") is greater than the dimensionality of the variable `" + var.name + "` (= " +
                   std::to_string(ndim) + ")");
  }
  return var.shape[axis];
}

void refuse_slice_step(const DecisionVar& var, std::size_t axis, const Expression& step) {
  modeling_error("The " + std::to_string(axis) + "-th subscript of the " + decision_var_kind_word(var.kind) +
                 "Var named '" + var.name + "' uses a slice with a step `" + expression_display(step) +
                 "`. However, the slice with a step is not supported.");
}

Element dummy_element_new(const DecisionVar& var, std::size_t axis, Expression start, Expression stop) {
  const std::string position = std::to_string(axis);
  Range range = range_new(std::move(start), std::move(stop));
  // E.g. variable x, axis 0: name "__dummy_x_0", description "dummy index at 0 for x", latex
  // "\ast_{0}"; range_new raises ValueError for literal ends such as x[3:3].
  return element_new("__dummy_" + var.name + "_" + position, BelongTo::of(std::move(range)),
                     "dummy index at " + position + " for " + var.name, "\\ast_{" + position + "}");
}

DummyIndexedVar dummy_indexed_var_new(DecisionVar var, std::vector<Expression> subscripts,
                                      std::vector<Element> dummies) {
  subscripts = check_subscripts(std::move(subscripts));
  return DummyIndexedVar{std::move(var), std::move(subscripts), std::move(dummies)};
}

Subscript dummy_indexed_var_to_subscript(const DummyIndexedVar& d) {
  // Any scalar-variable error is raised here at reduction time, and make_subscript receives the
  // record's subscripts as written.
  SubscriptedVariable variable = decision_var_as_subscripted(d.var);
  return make_subscript(std::move(variable), d.subscripts);
}

}  // namespace orv
