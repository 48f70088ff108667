/*
 * Exposes products, stored as CommutativeOp records, as the Python class MulOp, one object holding
 * any number of factors. It takes the arithmetic behaviour shared by expression classes, adds a
 * terms getter, and is added to the main module at main_class_order(21).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<CommutativeOp> mul_op_class{"MulOp", "orvalis", nullptr, "A class for representing multiplication\n\nThe `MulOp` class is used to represent multiplication (`*`) of an arbitrary number of operands.\nFor example `a * b * c * d` would be one AddOp object.\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n`terms`: A sequence of operands to be multiplied.\n\nNote\n-----\nThe `MulOp` class does not have a constructor. Its intended\ninstantiation method is by calling the multiplication operation on other\nexpressions."};

namespace {

ArithmeticClassBlocks<CommutativeOp, mul_op_class, &commutative_as_expression, &print_commutative_op, &CommutativeOp::latex> shared_blocks;
// terms reads the record's factor list through commutative_terms.
const py::MemberBlock own_block{{}, {getter_def<CommutativeOp, &commutative_terms>("terms")}, {}, {}};
py::BlockRegistrar own_registrar(mul_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(21), mul_op_class);
}  // namespace

}  // namespace orv
