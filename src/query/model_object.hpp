#pragma once
// Folder `query/`: questions about model objects: degree, the nodes and variables they hold,
// structural equality. The core uses model/.
//
// The model objects that the node and variable queries accept, and the walk of each with a
// visitor of the canonical walk.
#include <variant>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/walk/walk.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"

namespace orv {

using ModelObject = std::variant<Expression, ConditionalExpr, Problem, Constraint, CustomPenaltyTerm, ForallList>;

namespace walk {

// A forall entry: its element, then its condition.
template <class V>
void forall_list(V& v, const ForallList& forall) {
  for (const ConditionalIndex& entry : forall) {
    canonical(v, entry.element);
    if (entry.condition) canonical(v, *entry.condition);
  }
}

template <class V>
void constraint(V& v, const Constraint& c) {
  canonical(v, c.left);
  canonical(v, c.right);
  forall_list(v, c.forall);
}

template <class V>
void penalty_term(V& v, const CustomPenaltyTerm& t) {
  canonical(v, t.expression);
  forall_list(v, t.forall);
}

// The objective, the constraints, then the custom penalty terms, both by name.
template <class V>
void problem(V& v, const Problem& p) {
  canonical(v, p.objective);
  for (const auto& [name, c] : p.constraints) constraint(v, c);
  for (const auto& [name, t] : p.custom_penalty_terms) penalty_term(v, t);
}

template <class V>
void model_object(V& v, const ModelObject& o) {
  visit(o, overloaded{
               [&](const Expression& e) { canonical(v, e); },
               [&](const ConditionalExpr& c) { canonical(v, c); },
               [&](const Problem& p) { problem(v, p); },
               [&](const Constraint& c) { constraint(v, c); },
               [&](const CustomPenaltyTerm& t) { penalty_term(v, t); },
               [&](const ForallList& f) { forall_list(v, f); },
           });
}

}  // namespace walk

}  // namespace orv
