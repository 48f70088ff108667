#pragma once
// The Python classes of the model records, each defined in the source file named after it.
#include "binding/object.hpp"
#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/problem.hpp"
#include "model/problem/problem_cell.hpp"

namespace orv {

extern py::Class<ProblemCell> problem_class;
extern py::Class<ProblemSense> problem_sense_class;
extern py::Class<Constraint> constraint_class;
extern py::Class<ConstraintSense> constraint_sense_class;
extern py::Class<CustomPenaltyTerm> custom_penalty_term_class;

// The member held by a ProblemSense object; the binding layer's TypeError otherwise.
ProblemSense extract_problem_sense(PyObject* obj);

}  // namespace orv
