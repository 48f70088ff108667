/*
 * Defines the Python class ContinuousVar in the orvalis module, with its signature text and
 * docstring. It attaches the shared arithmetic, text and truth blocks and registers the class with
 * the main module.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<DecisionVar> continuous_var_class{"ContinuousVar", "orvalis", "(name, *, shape=None, lower_bound, upper_bound, latex=None, description=None)", "A class for creating a continuous variable"};

namespace {

// The blocks read the receiver through decision_var_receiver, print with print_decision_var and
// take LaTeX from DecisionVar::latex; both % and / are left out of this block set.
ArithmeticClassBlocks<DecisionVar, continuous_var_class, &decision_var_receiver, &print_decision_var, &DecisionVar::latex> shared_blocks(/*with_remainder=*/false, /*with_division=*/false);
// Uses ordering key 11 in the main module, one above IntegerVar's 10.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(11), continuous_var_class);
}  // namespace

}  // namespace orv
