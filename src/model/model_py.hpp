#pragma once
// The Python side of the model records: reading them from Python objects and wrapping them
// into new ones. Every reader returns a copy; the Python object is left as it was.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "binding/ref.hpp"
#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"

namespace orv {

// An Element, or a tuple (Element, condition or None); TypeError "failed to create a forall object".
ConditionalIndex extract_conditional_index(PyObject* obj);
// One entry or a sequence of entries; TypeError "failed to create a forall list object" on any failure.
ForallList extract_forall_list(PyObject* obj);
// A new list of (Element, condition or None) tuples.
py::Ref forall_list_into_py(const ForallList& forall);

// The binding layer's TypeError when `obj` is not of the class.
Constraint extract_constraint(PyObject* obj);
std::optional<Constraint> try_extract_constraint(PyObject* obj);
py::Ref constraint_into_py(Constraint c);
py::Ref constraint_sense_into_py(ConstraintSense s);

CustomPenaltyTerm extract_custom_penalty_term(PyObject* obj);
std::optional<CustomPenaltyTerm> try_extract_custom_penalty_term(PyObject* obj);
py::Ref custom_penalty_term_into_py(CustomPenaltyTerm t);

Problem extract_problem(PyObject* obj);
std::optional<Problem> try_extract_problem(PyObject* obj);
py::Ref problem_into_py(Problem p);
py::Ref problem_sense_into_py(ProblemSense s);

}  // namespace orv
