/*
 * Maps between constraint senses and comparison kinds and builds Constraint records.
 * constraint_from_condition checks the forall list against the elements the condition uses and
 * accepts only ==, <= and >=. It then hands the two sides to constraint_new, which requires a
 * decision variable on at least one side. constraint_to_comparison rebuilds a comparison from the
 * stored sense and sides.
 */
#include "model/constraint.hpp"

#include "error/error.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"

namespace orv {

ComparisonOpKind constraint_sense_comparison_kind(ConstraintSense sense) {
  switch (sense) {
    case ConstraintSense::Equal: return ComparisonOpKind::Equal;
    case ConstraintSense::LessThanEqual: return ComparisonOpKind::LessThanEqual;
    case ConstraintSense::GreaterThanEqual: return ComparisonOpKind::GreaterThanEqual;
  }
  // Reached only for a value outside the three enumerators.
  return ComparisonOpKind::Equal;
}

std::optional<ConstraintSense> constraint_sense_of(ComparisonOpKind kind) {
  switch (kind) {
    case ComparisonOpKind::Equal: return ConstraintSense::Equal;
    case ComparisonOpKind::LessThanEqual: return ConstraintSense::LessThanEqual;
    case ComparisonOpKind::GreaterThanEqual: return ConstraintSense::GreaterThanEqual;
    // !=, < and > have no sense, so the caller rejects them.
    default: return std::nullopt;
  }
}

const char* constraint_sense_name(ConstraintSense sense) {
  switch (sense) {
    case ConstraintSense::Equal: return "EQUAL";
    case ConstraintSense::LessThanEqual: return "LESS_THAN_EQUAL";
    case ConstraintSense::GreaterThanEqual: return "GREATER_THAN_EQUAL";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

Constraint constraint_new(std::string name, ConstraintSense sense, Expression left, Expression right, ForallList forall) {
  // One side is enough: in x[i, j] <= 2 only the left side holds a variable, and the constraint is
  // accepted.
  if (!expression_contains_decision_var(left) && !expression_contains_decision_var(right))
    modeling_error("Constraint expression does not contain a decision variable");
  return Constraint{std::move(name), sense, std::move(left), std::move(right), std::move(forall)};
}

Constraint constraint_from_condition(std::string name, ConditionalExpr condition, ForallList forall) {
  // The forall check runs before the sense check, so a forall mismatch is reported even for a
  // strict comparison.
  validate_forall(forall, condition_element_usage(condition));
  std::optional<ConstraintSense> sense;
  if (condition.is_comparison()) sense = constraint_sense_of(condition.comparison().kind);
  if (!sense)
    modeling_error(
        "Invalid constraint -- conditional must be a valid equality or non-strict inequality (==, >=, or <= only)");
  // Taking the comparison out is only reached once is_comparison has held, because an absent sense
  // has already raised.
  ComparisonOp comparison = std::move(condition).take_comparison();
  return constraint_new(std::move(name), *sense, std::move(comparison.left), std::move(comparison.right),
                        std::move(forall));
}

ConditionalExpr constraint_to_comparison(const Constraint& c) {
  // The sides go back in their stored order, so x[i] <= 2 reads back as <= and not as 2 >= x[i].
  return ConditionalExpr(comparison_node_new(constraint_sense_comparison_kind(c.sense), c.left, c.right));
}

}  // namespace orv
