#include "model/custom_penalty_term.hpp"

#include "error/error.hpp"
#include "model/expression/checks.hpp"
#include "print/printer.hpp"
#include "print/problem_latex.hpp"

namespace orv {

CustomPenaltyTerm custom_penalty_term_new(std::string_view name, Expression expression, ForallList forall) {
  if (!expression_contains_decision_var(expression))
    modeling_error("the custom penalty term does not contain a decision variable");
  return CustomPenaltyTerm{std::string(name), std::move(expression), std::move(forall)};
}

CustomPenaltyTerm custom_penalty_term_from_expression(std::string name, Expression expression, ForallList forall) {
  validate_forall(forall, expression_element_usage(expression));
  return custom_penalty_term_new(name, std::move(expression), std::move(forall));
}

std::string custom_penalty_term_display(const CustomPenaltyTerm& t) {
  std::string out = "CustomPenaltyTerm(name=\"" + t.name + "\", expression=" + print_expression(t.expression, PrintMode::Str);
  if (!t.forall.empty()) out += ", forall=" + forall_list_display(t.forall);
  out += ")";
  return out;
}

std::string custom_penalty_term_latex_row(const CustomPenaltyTerm& t) {
  const OptString& own = expression_custom_latex(t.expression);
  return latex_named_row(t.name, own ? *own : print_expression(t.expression, PrintMode::Latex),
                         forall_list_latex(t.forall));
}

}  // namespace orv
