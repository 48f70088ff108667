/*
 * Exposes sums, stored as CommutativeOp records, as the Python class AddOp, so that one object
 * holds any number of terms. It takes the shared arithmetic behaviour from ArithmeticClassBlocks,
 * adds a terms getter, and is added to the main module at main_class_order(20).
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<CommutativeOp> add_op_class{"AddOp", "orvalis", nullptr, "A class for representing addition\n\nThe `AddOp` class is used to represent addition (`+`) of an arbitrary number of operands.\nFor example `a + b + c + d` would be one `AddOp` object.\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n`terms`: A sequence of operands to be added.\n\nNote\n-----\nThe `AddOp` class does not have a constructor. Its intended\ninstantiation method is by calling the addition operation on other\nexpressions."};

namespace {

// Converts through commutative_as_expression, prints with print_commutative_op and reads LaTeX
// text from CommutativeOp::latex.
ArithmeticClassBlocks<CommutativeOp, add_op_class, &commutative_as_expression, &print_commutative_op, &CommutativeOp::latex> shared_blocks;
// terms reads the record's term list through commutative_terms.
const py::MemberBlock own_block{{}, {getter_def<CommutativeOp, &commutative_terms>("terms")}, {}, {}};
py::BlockRegistrar own_registrar(add_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(20), add_op_class);
}  // namespace

}  // namespace orv
