#pragma once
// Evaluation results of samples: the objective and, per named constraint and penalty term, a
// Violation with its total and the expression value at each forall index.
#include <string>
#include <unordered_map>

#include "binding/object.hpp"
#include "sample_set/tuple_map.hpp"

namespace orv::exp {

struct Violation {
  std::string name;
  double total_violation = 0.0;
  TupleMap expr_values;
};

using ViolationMap = std::unordered_map<std::string, Violation>;

struct EvaluationResult {
  double objective = 0.0;
  ViolationMap constraints;
  ViolationMap penalties;
};

extern py::Class<Violation> violation_class;
extern py::Class<EvaluationResult> evaluation_result_class;

bool violation_eq(const Violation& a, const Violation& b);
bool evaluation_result_eq(const EvaluationResult& a, const EvaluationResult& b);

// "Violation(name=\"c\", total_violation=2, ... )" — the values are left out.
void violation_short_display(std::string& out, const Violation& v);
void violation_display(std::string& out, const Violation& v);
// The short form writes every violation short, the full form in full.
void evaluation_result_short_display(std::string& out, const EvaluationResult& e);
void evaluation_result_display(std::string& out, const EvaluationResult& e);

Violation extract_violation(PyObject* o);
EvaluationResult extract_evaluation_result(PyObject* o);
py::Ref evaluation_result_into_py(EvaluationResult e);

// Dictionary form.
py::Ref write_violation(const Violation& v);
py::Ref write_evaluation_result(const EvaluationResult& e);
Violation read_violation(PyObject* v);
EvaluationResult read_evaluation_result(PyObject* v);

}  // namespace orv::exp
