#pragma once
// Constraint expansion: one model constraint into its exchange-format constraint instances,
// one per combination of forall values that passes the forall conditions.
#include <functional>
#include <vector>

#include "exchange_format/messages.hpp"
#include "interpreter/interpreter.hpp"
#include "model/constraint.hpp"

namespace orv {

// The instances in id order. Registers the constraint's name (with every surviving forall
// assignment) before any function is converted; registrations stay when a later step fails.
std::vector<xf::Constraint> eval_constraint_instances(Interpreter& interpreter, const Constraint& constraint);
// The same, handing each instance in id order to `sink` (the message is reused afterwards).
void eval_constraint_instances(Interpreter& interpreter, const Constraint& constraint,
                               const std::function<void(const xf::Constraint&)>& sink);
// The same, each instance appended to `out` as an entry of Instance.constraints; the
// conversion keeps its terms in the memory of `terms` when given (see FunctionConverter).
void encode_constraint_instances(Interpreter& interpreter, const Constraint& constraint, xf::ByteBuffer& out,
                                 std::vector<xf::LinearTerm>* terms = nullptr);

}  // namespace orv
