/*
 * Exposes maximum nodes, stored as CommutativeOp records, as the Python class MaxOp, added at
 * main_class_order(24) with a terms getter and the shared arithmetic behaviour. The module
 * function max, built from extremum with the Max kind, is registered at main_function_order(15).
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/commutative_op/extremum_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<CommutativeOp> max_op_class{"MaxOp", "orvalis", nullptr, "A class for representing the maximum value.\n\nThe MaxOp class is used to represent the minimum value of operands.\nThe number of dimensions of each operand is zero.\n\nAttributes\n-----------\n- `terms`: A sequence of operands.\n\nNote\n-----\nThe `MaxOp` class does not have a constructor. Its intended\ninstantiation method is by calling the `max` function.\n"};

namespace {

ArithmeticClassBlocks<CommutativeOp, max_op_class, &commutative_as_expression, &print_commutative_op, &CommutativeOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<CommutativeOp, &commutative_terms>("terms")}, {}, {}};
py::BlockRegistrar own_registrar(max_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(24), max_op_class);
// method_def receives function_doc.c_str(), so the string must live as long as the definition; it
// is declared first in this unit and is initialised first.
const std::string function_doc = extremum_doc("MaxOp", "max");
PyMethodDef function_def = py::method_def<&extremum<CommutativeOpKind::Max>>("max", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(15), function_def);
}  // namespace

}  // namespace orv
