#pragma once
// Structural equality of the model containers: forall lists, constraints, custom penalty terms
// and problems. Like expression equality it ignores descriptions and LaTeX texts.
#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"

namespace orv {

bool forall_list_eq(const ForallList& a, const ForallList& b);
// Name, sense, both sides and the forall list.
bool constraint_eq(const Constraint& a, const Constraint& b);
// Name, expression and the forall list.
bool penalty_term_eq(const CustomPenaltyTerm& a, const CustomPenaltyTerm& b);
// Same keys in name order, each pair equal.
bool constraints_map_eq(const std::map<std::string, Constraint>& a, const std::map<std::string, Constraint>& b);
bool penalty_terms_map_eq(const std::map<std::string, CustomPenaltyTerm>& a,
                          const std::map<std::string, CustomPenaltyTerm>& b);
// Name, sense, objective, constraints, then custom penalty terms.
bool problem_eq(const Problem& a, const Problem& b);

}  // namespace orv
