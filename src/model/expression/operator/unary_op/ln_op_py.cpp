/*
 * Defines the Python LnOp class and the module function ln. The class has the shared arithmetic,
 * text and truth-value blocks and a read-only operand getter, and ln converts its single operand
 * and wraps it in a natural-logarithm node. The class is registered at position 19 and the
 * function at position 13.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/unary_op/unary_function_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<UnaryOp> ln_op_class{
    "LnOp", "orvalis", nullptr,
    "A class for representing the natural logarithm\n\nThe `LnOp` class is used to represent the natural logarithm.\nThe number of dimensions of the operand is zero.\n\nAttributes\n-----------\n`operand`: The operand.\n\nNote\n-----\nThe `LnOp` class does not have a constructor.\n"};

namespace {

ArithmeticClassBlocks<UnaryOp, ln_op_class, &unary_as_expression, &print_unary_op, &UnaryOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<UnaryOp, &unary_operand>("operand")}, {}, {}};
py::BlockRegistrar own_registrar(ln_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(19), ln_op_class);
const std::string function_doc = unary_function_doc("ln", "LnOp", "`operand`: An operand of the natural logarithm.");
// The kind indexes unary_function's name table, so Ln must map to the "ln" entry used in argument
// errors.
PyMethodDef function_def = py::method_def<&unary_function<UnaryOpKind::Ln>>("ln", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(13), function_def);
}  // namespace

}  // namespace orv
