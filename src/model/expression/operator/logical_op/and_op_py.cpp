/*
 * Exposes logical AND, stored as LogicalOp records, as the Python class AndOp, so that one object
 * holds any number of operands. It takes the condition behaviour from ConditionClassBlocks, adds a
 * terms getter, and is added to the main module at main_class_order(28).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<LogicalOp> and_op_class{
    "AndOp", "orvalis", nullptr,
    "A class for representing logical AND\n\nThe `AndOp` class is used to represent logical AND (`&`) of an arbitrary number of operands.\nFor example `a & b & c & d` would be one `AndOp` object.\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `terms`: A sequence of operands to apply the AND operation.\n\nNote\n-----\nThe `AndOp` class does not have a constructor."};

namespace {

// Converts through logical_as_condition, prints with print_logical_op and reads LaTeX text from
// LogicalOp::latex.
ConditionClassBlocks<LogicalOp, and_op_class, &logical_as_condition, &print_logical_op, &LogicalOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<LogicalOp, &logical_terms>("terms")}, {}, {}};
py::BlockRegistrar own_registrar(and_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(28), and_op_class);
}  // namespace

}  // namespace orv
