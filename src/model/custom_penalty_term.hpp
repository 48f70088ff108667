#pragma once
// Custom penalty terms: a named expression, repeated over a forall list, that a problem keeps
// beside its constraints.
#include <string>
#include <string_view>

#include "model/expression/tree.hpp"
#include "model/forall.hpp"

namespace orv {

struct CustomPenaltyTerm {
  std::string name;
  Expression expression;  // holds a decision variable
  ForallList forall;
};

// ModelingError "the custom penalty term does not contain a decision variable" when the
// expression has none. The forall list is taken as it is.
CustomPenaltyTerm custom_penalty_term_new(std::string_view name, Expression expression, ForallList forall);

// The rules of the CustomPenaltyTerm constructor: the forall list must fit the expression's
// elements; then custom_penalty_term_new.
CustomPenaltyTerm custom_penalty_term_from_expression(std::string name, Expression expression, ForallList forall);


}  // namespace orv
