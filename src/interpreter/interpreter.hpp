#pragma once
// Folder `interpreter/`: models evaluated against instance data (instance_data/, namespace/,
// evaluation/) and converted into exchange-format messages (conversion/); the Interpreter class in
// interpreter_py. The core uses error/, util/, jagged_array/, model/ and exchange_format/.
//
// The Interpreter: instance data, element bindings and the namespaces that number decision
// variables and constraints, against which models are evaluated.
#include <string>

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

// The value of an expression without decision variables against the interpreter's data and
// current bindings; EvalError on failure.
double eval_scalar_expr(Interpreter& interpreter, const Expression& e);

// "Interpreter { dvar_namespace: ..., constraint_namespace: ..., instance_data: {...},
// element_stack: {...} }".
std::string interpreter_debug_text(const Interpreter& interpreter);

}  // namespace orv
