/*
 * Exposes logical XOR, stored as LogicalOp records, as the Python class XorOp, with one object
 * holding any number of operands. It takes the condition behaviour from ConditionClassBlocks, adds
 * a terms getter, and is added to the main module at main_class_order(30).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<LogicalOp> xor_op_class{
    "XorOp", "orvalis", nullptr,
    "A class for representing logical XOR\n\nThe `XorOp` class is used to represent logical XOR (`^`) of an arbitrary number of operands.\nFor example `a ^ b ^ c ^ d` would be one `XorOp` object.\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `terms- `: A sequence of operands to apply the XOR operation.\n\nNote\n-----\nThe `XorOp` class does not have a constructor."};

namespace {

ConditionClassBlocks<LogicalOp, xor_op_class, &logical_as_condition, &print_logical_op, &LogicalOp::latex> shared_blocks;
// terms reads the operand list through logical_terms, the same getter that AndOp uses.
const py::MemberBlock own_block{{}, {getter_def<LogicalOp, &logical_terms>("terms")}, {}, {}};
py::BlockRegistrar own_registrar(xor_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(30), xor_op_class);
}  // namespace

}  // namespace orv
