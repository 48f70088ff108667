/*
 * Builds CustomPenaltyTerm records. The checked entry point validates the forall list against the
 * elements the expression uses, then custom_penalty_term_new requires the expression to hold a
 * decision variable.
 */
#include "model/custom_penalty_term.hpp"

#include "error/error.hpp"
#include "model/expression/checks.hpp"

namespace orv {

CustomPenaltyTerm custom_penalty_term_new(std::string_view name, Expression expression, ForallList forall) {
  if (!expression_contains_decision_var(expression))
    modeling_error("the custom penalty term does not contain a decision variable");
  return CustomPenaltyTerm{std::string(name), std::move(expression), std::move(forall)};
}

CustomPenaltyTerm custom_penalty_term_from_expression(std::string name, Expression expression, ForallList forall) {
  // The forall check runs first, so it is reported before a missing decision variable.
  validate_forall(forall, expression_element_usage(expression));
  return custom_penalty_term_new(name, std::move(expression), std::move(forall));
}

}  // namespace orv
