#pragma once
// Constraints: a named equality or non-strict inequality between two expressions, repeated
// over a forall list.
#include <cstdint>
#include <optional>
#include <string>

#include "model/expression/tree.hpp"
#include "model/forall.hpp"

namespace orv {

enum class ConstraintSense : std::uint8_t { Equal = 0, LessThanEqual = 1, GreaterThanEqual = 2 };

struct Constraint {
  std::string name;
  ConstraintSense sense = ConstraintSense::Equal;
  Expression left;   // as the comparison held it; never swapped
  Expression right;
  ForallList forall;
};

// The comparison kind a sense states, and the sense of a comparison kind (none for !=, <, >).
ComparisonOpKind constraint_sense_comparison_kind(ConstraintSense sense);
std::optional<ConstraintSense> constraint_sense_of(ComparisonOpKind kind);
// "EQUAL", "LESS_THAN_EQUAL", "GREATER_THAN_EQUAL".
const char* constraint_sense_name(ConstraintSense sense);

// ModelingError "Constraint expression does not contain a decision variable" when neither
// side holds one. The forall list is taken as it is.
Constraint constraint_new(std::string name, ConstraintSense sense, Expression left, Expression right, ForallList forall);

// The rules of the Constraint constructor: the forall list must fit the condition's elements,
// and the condition must be ==, <= or >= (ModelingError "Invalid constraint -- ..."); then
// constraint_new.
Constraint constraint_from_condition(std::string name, ConditionalExpr condition, ForallList forall);

// The comparison the constraint states, without custom LaTeX.
ConditionalExpr constraint_to_comparison(const Constraint& c);

}  // namespace orv
