/*
 * Compares problems, constraints, custom penalty terms and forall lists field by field.
 * Expressions, conditions and elements go to the structural comparisons of the expression model.
 * Cheap name and sense checks come first in each && chain, which stops at the first mismatch. Maps
 * are compared in step and forall lists position by position, so the same entries in another order
 * compare as different.
 */
#include "query/model_eq.hpp"

#include "model/expression/structural.hpp"

namespace orv {

namespace {

template <class Map, class Eq>
bool map_eq(const Map& a, const Map& b, Eq&& eq) {
  // Walking both maps in step is enough because std::map keeps its keys sorted: with equal sizes,
  // equal maps pair the same keys at every step.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !eq(i->second, j->second)) return false;
  return true;
}

}  // namespace

bool forall_list_eq(const ForallList& a, const ForallList& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (!element_eq(a[k].element, b[k].element)) return false;
    if (a[k].condition.has_value() != b[k].condition.has_value()) return false;
    if (a[k].condition && !condition_eq(*a[k].condition, *b[k].condition)) return false;
  }
  return true;
}

bool constraint_eq(const Constraint& a, const Constraint& b) {
  return a.name == b.name && a.sense == b.sense && expression_eq(a.left, b.left) && expression_eq(a.right, b.right) &&
         forall_list_eq(a.forall, b.forall);
}

bool penalty_term_eq(const CustomPenaltyTerm& a, const CustomPenaltyTerm& b) {
  return a.name == b.name && expression_eq(a.expression, b.expression) && forall_list_eq(a.forall, b.forall);
}

bool constraints_map_eq(const std::map<std::string, Constraint>& a, const std::map<std::string, Constraint>& b) {
  return map_eq(a, b, constraint_eq);
}

bool penalty_terms_map_eq(const std::map<std::string, CustomPenaltyTerm>& a,
                          const std::map<std::string, CustomPenaltyTerm>& b) {
  return map_eq(a, b, penalty_term_eq);
}

bool problem_eq(const Problem& a, const Problem& b) {
  return a.name == b.name && a.sense == b.sense && expression_eq(a.objective, b.objective) &&
         constraints_map_eq(a.constraints, b.constraints) &&
         penalty_terms_map_eq(a.custom_penalty_terms, b.custom_penalty_terms);
}

}  // namespace orv
