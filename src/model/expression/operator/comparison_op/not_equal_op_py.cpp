/*
 * Exposes != comparisons, stored as ComparisonOp records, as the Python class NotEqualOp, with the
 * condition behaviour of ConditionClassBlocks and getters for both sides. It is added to the main
 * module at main_class_order(32).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<ComparisonOp> not_equal_op_class{
    "NotEqualOp", "orvalis", nullptr,
    "A class for representing the not equal operator\n\nThe `NotEqualOp` class is used to represent the not equal operator (`!=`).\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `left`: The left-hand operand.\n- `right`: The right-hand operand.\n\nNote\n-----\nThe `NotEqualOp` class does not have a constructor."};

namespace {

// The same comparison conversion, printing and LaTeX source as the other comparison classes in
// this group.
ConditionClassBlocks<ComparisonOp, not_equal_op_class, &comparison_as_condition, &print_comparison_op, &ComparisonOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<ComparisonOp, &comparison_left>("left"), getter_def<ComparisonOp, &comparison_right>("right")}, {}, {}};
py::BlockRegistrar own_registrar(not_equal_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(32), not_equal_op_class);
}  // namespace

}  // namespace orv
