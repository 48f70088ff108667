/*
 * Exposes power nodes, stored as BinaryOp records, as the Python class PowOp, with the arithmetic
 * behaviour shared by expression classes. It is added to the main module at main_class_order(25).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<BinaryOp> pow_op_class{"PowOp", "orvalis", nullptr, "A class for representing the power operator\n\nThe ModOp class is used to represent the power operator(`**`).\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `base`: The base operand.\n- `exponent`: The exponent operand.\n\nNote\n-----\nThe `PowOp` class does not have a constructor."};

namespace {

ArithmeticClassBlocks<BinaryOp, pow_op_class, &binary_as_expression, &print_binary_op, &BinaryOp::latex> shared_blocks;
// base and exponent are the record's left and right operands, so the base is always the left side
// of the BinaryOp.
const py::MemberBlock own_block{{}, {getter_def<BinaryOp, &binary_left>("base"), getter_def<BinaryOp, &binary_right>("exponent")}, {}, {}};
py::BlockRegistrar own_registrar(pow_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(25), pow_op_class);
}  // namespace

}  // namespace orv
