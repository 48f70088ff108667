#include "model/problem/problem_cell.hpp"

#include <utility>

#include "model/expression/builders.hpp"

namespace orv {

namespace {

ProblemNames& names_of(ProblemCell& cell) {
  if (!cell.names) cell.names.emplace(cell.problem);
  return *cell.names;
}

// Brings the name index up to date after the problem took an item. The index only saves
// work: should updating it fail, it is dropped and rebuilt by the next +=.
template <class F>
void update_names(ProblemCell& cell, F&& f) {
  try {
    f(*cell.names);
  } catch (...) {
    cell.names.reset();
  }
}

}  // namespace

void problem_add_objective_term(ProblemCell& cell, Expression term) {
  Problem& p = cell.problem;
  names_of(cell).check_objective_term(p, term);
  p.objective = expression_add(Expression(p.objective), Expression(term));
  update_names(cell, [&](ProblemNames& names) { names.objective_term_added(term); });
}

void problem_add_constraint(ProblemCell& cell, Constraint c) {
  Problem& p = cell.problem;
  names_of(cell).check_constraint(p, c);
  std::optional<Constraint> old;
  auto it = p.constraints.find(c.name);
  if (it != p.constraints.end()) {
    old = std::move(it->second);
    it->second = std::move(c);
  } else {
    std::string key = c.name;
    it = p.constraints.emplace(std::move(key), std::move(c)).first;
  }
  update_names(cell, [&](ProblemNames& names) { names.constraint_filed(old ? &*old : nullptr, it->second); });
}

void problem_add_penalty_term(ProblemCell& cell, CustomPenaltyTerm t) {
  Problem& p = cell.problem;
  names_of(cell).check_penalty_term(p, t);
  std::optional<CustomPenaltyTerm> old;
  auto it = p.custom_penalty_terms.find(t.name);
  if (it != p.custom_penalty_terms.end()) {
    old = std::move(it->second);
    it->second = std::move(t);
  } else {
    std::string key = t.name;
    it = p.custom_penalty_terms.emplace(std::move(key), std::move(t)).first;
  }
  update_names(cell, [&](ProblemNames& names) { names.penalty_term_filed(old ? &*old : nullptr, it->second); });
}

}  // namespace orv
