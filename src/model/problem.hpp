#pragma once
// Folder `model/`: the model records (expressions under expression/, forall lists, constraints,
// penalty terms, problems), their builders and checks; `_py` files hold their Python classes. The
// core uses error/ and util/; the texts its error messages show are declared in
// model/expression/display.hpp and defined by the printer.
//
// Problems: an objective, named constraints and named custom penalty terms under a sense.
#include <cstdint>
#include <map>
#include <string>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/tree.hpp"
#include "model/expression/walk/placeholders.hpp"

namespace orv {

enum class ProblemSense : std::uint8_t { Minimize = 0, Maximize = 1 };

struct Problem {
  std::string name;
  ProblemSense sense = ProblemSense::Minimize;
  Expression objective = Expression::integer(0);
  // Keyed by the entry's own name, in byte order of the names.
  std::map<std::string, Constraint> constraints;
  std::map<std::string, CustomPenaltyTerm> custom_penalty_terms;
};

// "MINIMIZE" or "MAXIMIZE".
const char* problem_sense_name(ProblemSense sense);

// Objective the integer 0, no constraints, no penalty terms.
Problem problem_new(std::string name, ProblemSense sense);

// Every placeholder the problem uses, shapes of placeholders included: the objective, then
// each constraint (sides, then forall entries), then each penalty term, in name order.
void problem_used_placeholders(const Problem& p, PlaceholderMap& out);

}  // namespace orv
