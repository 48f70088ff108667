#pragma once
// What a Python Problem holds, and its +=: the record and, once the first += needed it, the
// index of the record's variable names (only += changes the record, and it keeps the index
// current).
#include <optional>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/tree.hpp"
#include "model/problem.hpp"
#include "model/problem/name_check.hpp"

namespace orv {

struct ProblemCell {
  Problem problem;
  std::optional<ProblemNames> names;
};

// Each checks the item's variable names against the problem first (ModelingError
// "Duplicated name -- ..."), then adds the term to the objective or files the item under its
// name, replacing an earlier one of that name.
void problem_add_objective_term(ProblemCell& cell, Expression term);
void problem_add_constraint(ProblemCell& cell, Constraint c);
void problem_add_penalty_term(ProblemCell& cell, CustomPenaltyTerm t);

}  // namespace orv
