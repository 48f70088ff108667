#include "model/problem/problem_cell.hpp"

#include <map>
#include <optional>
#include <string>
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

// Files `item` under its own name: the earlier item of that name, if any, and the filed one.
template <class T>
std::pair<std::optional<T>, const T&> file_under_name(std::map<std::string, T>& map, T item) {
  std::optional<T> old;
  auto it = map.find(item.name);
  if (it != map.end()) {
    old = std::move(it->second);
    it->second = std::move(item);
  } else {
    std::string key = item.name;
    it = map.emplace(std::move(key), std::move(item)).first;
  }
  return {std::move(old), it->second};
}

}  // namespace

void problem_add_objective_term(ProblemCell& cell, Expression term) {
  Problem& p = cell.problem;
  names_of(cell).check_objective_term(p, term);
  p.objective = expression_add(Expression(p.objective), Expression(term));
  update_names(cell, [&](ProblemNames& names) { names.objective_term_added(term); });
}

void problem_add_constraint(ProblemCell& cell, Constraint c) {
  names_of(cell).check_constraint(cell.problem, c);
  auto [old, filed] = file_under_name(cell.problem.constraints, std::move(c));
  update_names(cell, [&](ProblemNames& names) { names.constraint_filed(old ? &*old : nullptr, filed); });
}

void problem_add_penalty_term(ProblemCell& cell, CustomPenaltyTerm t) {
  names_of(cell).check_penalty_term(cell.problem, t);
  auto [old, filed] = file_under_name(cell.problem.custom_penalty_terms, std::move(t));
  update_names(cell, [&](ProblemNames& names) { names.penalty_term_filed(old ? &*old : nullptr, filed); });
}

}  // namespace orv
