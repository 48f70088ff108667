#pragma once
// The Python class Interpreter, and the hand-over of exchange-format messages to the vantor.v1
// package as its Python objects.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/object.hpp"
#include "binding/ref.hpp"
#include "exchange_format/messages.hpp"
#include "interpreter/interpreter.hpp"
#include "model/problem.hpp"

namespace orv {

extern py::Class<Interpreter> interpreter_class;

// A record from a Python dict of instance data (keys must be str).
Interpreter interpreter_new(PyObject* dict);

// Converts a problem (consumed) into an instance and hands it over as vantor.v1.Instance.
py::Ref eval_problem_to_instance_object(Interpreter& interpreter, Problem problem);

// Hands an encoded exchange-format message to Python: vantor.v1.<message_class>.from_bytes.
py::Ref vantor_from_bytes(const char* message_class, py::Ref bytes);
// Encodes a message (consumed: it is freed before Python parses the bytes) and hands it over.
py::Ref decision_variable_to_py(xf::DecisionVariable message);
py::Ref constraint_to_py(xf::Constraint message);
py::Ref function_to_py(xf::Function message);

}  // namespace orv
