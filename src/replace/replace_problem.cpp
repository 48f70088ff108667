// Replacement in the model containers: constraints, custom penalty terms and whole problems,
// each rebuilt through its constructor so that the model rules hold for the result.
#include <utility>
#include <vector>

#include "replace/replacer.hpp"

namespace orv {

namespace {

// Each entry is replaced on its own, then the list goes through forall_list_new so the rules of a
// forall list hold for the result.
ForallList replace_forall_list(Replacer& r, const ForallList& forall) {
  std::vector<ConditionalIndex> entries;
  entries.reserve(forall.size());
  for (const ConditionalIndex& entry : forall) entries.push_back(replace_forall_entry(r, entry));
  return forall_list_new(std::move(entries));
}

}  // namespace

// The replacer sees the left side, then the right side, then the forall entries, so a callable
// that keeps state meets nodes in this order.
Constraint replace_constraint(Replacer& r, const Constraint& constraint) {
  Expression left = replace_walk(r, constraint.left);
  Expression right = replace_walk(r, constraint.right);
  ForallList forall = replace_forall_list(r, constraint.forall);
  return constraint_new(constraint.name, constraint.sense, std::move(left), std::move(right), std::move(forall));
}

CustomPenaltyTerm replace_penalty_term(Replacer& r, const CustomPenaltyTerm& term) {
  Expression expression = replace_walk(r, term.expression);
  ForallList forall = replace_forall_list(r, term.forall);
  return custom_penalty_term_new(term.name, std::move(expression), std::move(forall));
}

Problem replace_problem(Replacer& r, const Problem& problem) {
  Problem out;
  out.name = problem.name;
  out.sense = problem.sense;
  out.objective = replace_walk(r, problem.objective);
  // The source map is read in key order, so each new entry belongs at the end and the end hint is
  // always right. Names are carried over unchanged.
  for (const auto& [name, c] : problem.constraints)
    out.constraints.emplace_hint(out.constraints.end(), name, replace_constraint(r, c));
  for (const auto& [name, t] : problem.custom_penalty_terms)
    out.custom_penalty_terms.emplace_hint(out.custom_penalty_terms.end(), name, replace_penalty_term(r, t));
  return out;
}

}  // namespace orv
