/*
 * Exposes >= comparisons, stored as ComparisonOp records, as the Python class GreaterThanEqualOp.
 * It takes the condition behaviour from ConditionClassBlocks, not the arithmetic behaviour, adds
 * getters for both sides, and is added to the main module at main_class_order(36).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<ComparisonOp> greater_than_equal_op_class{
    "GreaterThanEqualOp", "orvalis", nullptr,
    "A class for representing the greater than equal operator\n\nThe `GreaterThanEqualOp` class is used to represent the greater than equal operator (`>=`).\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `left`: The left-hand operand.\n- `right`: The right-hand operand.\n\nNote\n-----\nThe `GreaterThanEqualOp` class does not have a constructor."};

namespace {

// Converts through comparison_as_condition, prints with print_comparison_op and reads LaTeX text
// from ComparisonOp::latex.
ConditionClassBlocks<ComparisonOp, greater_than_equal_op_class, &comparison_as_condition, &print_comparison_op, &ComparisonOp::latex> shared_blocks;
// left and right read the two sides of the comparison.
const py::MemberBlock own_block{{}, {getter_def<ComparisonOp, &comparison_left>("left"), getter_def<ComparisonOp, &comparison_right>("right")}, {}, {}};
py::BlockRegistrar own_registrar(greater_than_equal_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(36), greater_than_equal_op_class);
}  // namespace

}  // namespace orv
