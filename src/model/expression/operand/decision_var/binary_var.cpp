/*
 * Defines the BinaryVar class handle and registers it in the main module at class order 9 with the
 * shared arithmetic blocks.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<DecisionVar> binary_var_class{"BinaryVar", "orvalis", "(name, *, shape=None, latex=None, description=None)", "A class for creating a binary variable"};

namespace {

// Both flags are false, so the shared blocks are set up without remainder and without division for
// BinaryVar; operands come through decision_var_receiver.
ArithmeticClassBlocks<DecisionVar, binary_var_class, &decision_var_receiver, &print_decision_var, &DecisionVar::latex> shared_blocks(/*with_remainder=*/false, /*with_division=*/false);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(9), binary_var_class);
}  // namespace

}  // namespace orv
