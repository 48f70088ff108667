#pragma once
// The Interpreter: instance data, element bindings and the namespaces that number decision
// variables and constraints, and the Python class that evaluates models against them.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "binding/object.hpp"
#include "binding/ref.hpp"
#include "exchange_format/messages.hpp"
#include "interpreter/instance_data/instance_data.hpp"
#include "interpreter/namespace/id_range.hpp"
#include "model/expression/tree.hpp"
#include "model/problem.hpp"

namespace orv {

struct Interpreter {
  DecisionVarNamespace dvar_namespace;
  ConstraintNamespace constraint_namespace;
  ValueMap instance_data;
  // The current value of each bound element, by name.
  ValueMap element_stack;
};

extern py::Class<Interpreter> interpreter_class;

// A record from a Python dict of instance data (keys must be str).
Interpreter interpreter_new(PyObject* dict);

// The value of an expression without decision variables against the interpreter's data and
// current bindings; EvalError on failure.
double eval_scalar_expr(Interpreter& interpreter, const Expression& e);

// "Interpreter { dvar_namespace: ..., constraint_namespace: ..., instance_data: {...},
// element_stack: {...} }".
std::string interpreter_debug_text(const Interpreter& interpreter);

// Converts a problem (consumed) into an instance and hands it over as vantor.v1.Instance.
py::Ref eval_problem_to_instance_object(Interpreter& interpreter, Problem problem);

// Hands an encoded exchange-format message to Python: vantor.v1.<message_class>.from_bytes.
py::Ref vantor_from_bytes(const char* message_class, py::Ref bytes);
// Encodes a message (consumed: it is freed before Python parses the bytes) and hands it over.
py::Ref decision_variable_to_py(xf::DecisionVariable message);
py::Ref constraint_to_py(xf::Constraint message);
py::Ref function_to_py(xf::Function message);

}  // namespace orv
