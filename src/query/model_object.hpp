#pragma once
// The model objects that the node and variable queries accept, read from Python, and the walk
// of each with a visitor of the canonical walk.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <variant>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/walk/walk.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"

namespace orv {

using ModelObject = std::variant<Expression, ConditionalExpr, Problem, Constraint, CustomPenaltyTerm, ForallList>;

// An expression, a condition, a problem, a constraint, a custom penalty term or a forall list,
// tried in that order; the failures of the attempts are dropped. TypeError "the type of obj
// (= <type>) is unsupported" when none fits.
ModelObject model_object_from_py(PyObject* obj);

// The name the type object records (module and class name for our classes). A name that is
// not UTF-8 raises the error of decoding it.
std::string recorded_type_name(PyTypeObject* type);

// "the type of obj (= <type>) is unsupported"; `lenient` writes "unknown type" for a name
// that cannot be decoded instead of raising.
[[noreturn]] void unsupported_object(PyObject* obj, bool lenient = false);

namespace walk {

// A forall entry: its element (the element step), then its condition.
template <class V>
void forall_list(V& v, const ForallList& forall) {
  for (const ConditionalIndex& entry : forall) {
    v.element(entry.element);
    if (entry.condition) condition(v, *entry.condition);
  }
}

template <class V>
void constraint(V& v, const Constraint& c) {
  expression(v, c.left);
  expression(v, c.right);
  forall_list(v, c.forall);
}

template <class V>
void penalty_term(V& v, const CustomPenaltyTerm& t) {
  expression(v, t.expression);
  forall_list(v, t.forall);
}

// The objective, the constraints, then the custom penalty terms, both by name.
template <class V>
void problem(V& v, const Problem& p) {
  expression(v, p.objective);
  for (const auto& [name, c] : p.constraints) constraint(v, c);
  for (const auto& [name, t] : p.custom_penalty_terms) penalty_term(v, t);
}

template <class V>
void model_object(V& v, const ModelObject& o) {
  switch (o.index()) {
    case 0: expression(v, std::get<0>(o)); return;
    case 1: condition(v, std::get<1>(o)); return;
    case 2: problem(v, std::get<2>(o)); return;
    case 3: constraint(v, std::get<3>(o)); return;
    case 4: penalty_term(v, std::get<4>(o)); return;
    default: forall_list(v, std::get<5>(o)); return;
  }
}

}  // namespace walk

}  // namespace orv
