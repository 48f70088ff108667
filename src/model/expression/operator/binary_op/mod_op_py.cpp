/*
 * Exposes modulo nodes, stored as BinaryOp records, as the Python class ModOp. The class takes the
 * arithmetic behaviour shared by expression classes from ArithmeticClassBlocks, adds getters for
 * its two operands, and is added to the main module at main_class_order(22).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<BinaryOp> mod_op_class{"ModOp", "orvalis", nullptr, "A class for representing modulo\n\nThe `ModOp` class is used to represent modulo (or remainder) (`%`).\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `left`: The left-hand operand.\n- `right`: The right-hand operand.\n\nNote\n-----\nThe `ModOp` class does not have a constructor."};

namespace {

// Converts through binary_as_expression, prints with print_binary_op and reads LaTeX text from
// BinaryOp::latex.
ArithmeticClassBlocks<BinaryOp, mod_op_class, &binary_as_expression, &print_binary_op, &BinaryOp::latex> shared_blocks;
// left and right read the record's left and right operands.
const py::MemberBlock own_block{{}, {getter_def<BinaryOp, &binary_left>("left"), getter_def<BinaryOp, &binary_right>("right")}, {}, {}};
py::BlockRegistrar own_registrar(mod_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(22), mod_op_class);
}  // namespace

}  // namespace orv
