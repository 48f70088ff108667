/*
 * Evaluates expressions that have no decision variables into a number, using the interpreter's
 * instance data and element bindings. It also renders the interpreter as debug text.
 */
#include "interpreter/interpreter.hpp"

#include <string>

#include "interpreter/evaluation/evaluator.hpp"
#include "util/value_text.hpp"

namespace orv {

double eval_scalar_expr(Interpreter& interpreter, const Expression& e) {
  Evaluator ev(interpreter.instance_data);
  const Evaluator::NodeId root = ev.compile(e);
  // Bindings are loaded after compilation and written back after evaluation, so binding changes
  // made during evaluation reach element_stack. If eval throws, nothing is stored.
  ev.load_bindings(interpreter.element_stack);
  const double v = ev.eval(root);
  ev.store_bindings(interpreter.element_stack);
  return v;
}

namespace {

void append_value_map(std::string& out, const ValueMap& map) {
  out.push_back('{');
  bool first = true;
  // Entries appear in the map's unspecified iteration order.
  for (const auto& [name, value] : map) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, name);
    out += ": ";
    append_instance_data_debug(out, value);
  }
  out.push_back('}');
}

}  // namespace

std::string interpreter_debug_text(const Interpreter& interpreter) {
  std::string out = "Interpreter { dvar_namespace: ";
  out += interpreter.dvar_namespace.debug_text();
  out += ", constraint_namespace: ";
  out += interpreter.constraint_namespace.debug_text();
  out += ", instance_data: ";
  append_value_map(out, interpreter.instance_data);
  out += ", element_stack: ";
  append_value_map(out, interpreter.element_stack);
  out += " }";
  return out;
}

}  // namespace orv
