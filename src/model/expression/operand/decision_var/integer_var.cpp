/*
 * Defines the Python class IntegerVar in the orvalis module, with its signature text and
 * docstring. It attaches the shared arithmetic, text and truth blocks and registers the class with
 * the main module.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<DecisionVar> integer_var_class{"IntegerVar", "orvalis", "(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)", "A class for creating an integer variable"};

namespace {

// Built with the same receiver, printer and LaTeX member as ContinuousVar; both % and / are left
// out of this block set.
ArithmeticClassBlocks<DecisionVar, integer_var_class, &decision_var_receiver, &print_decision_var, &DecisionVar::latex> shared_blocks(/*with_remainder=*/false, /*with_division=*/false);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(10), integer_var_class);
}  // namespace

}  // namespace orv
