/*
 * Defines the Python CeilOp class and the module function ceil. The class carries the shared
 * arithmetic, text and truth-value blocks plus a read-only operand getter, and the function wraps
 * one converted operand in a ceil node. The class is registered at position 15 and the function at
 * position 9.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/unary_op/unary_function_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<UnaryOp> ceil_op_class{
    "CeilOp", "orvalis", nullptr,
    "A class for representing the ceil operator\n\nThe `CeilOp` class is used to represent the ceil operator.\nThe number of dimensions of the operand is zero.\n\nAttributes\n-----------\n- `operand`: The operand.\n\nNote\n-----\nThe `CeilOp` class does not have a constructor.\n"};

namespace {

ArithmeticClassBlocks<UnaryOp, ceil_op_class, &unary_as_expression, &print_unary_op, &UnaryOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<UnaryOp, &unary_operand>("operand")}, {}, {}};
py::BlockRegistrar own_registrar(ceil_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(15), ceil_op_class);
// The docstring is built at static initialization and must outlive function_def, which stores only
// its c_str pointer.
const std::string function_doc = unary_function_doc("ceil", "CeilOp", "- `operand`: An operand of the ceil operator.");
PyMethodDef function_def = py::method_def<&unary_function<UnaryOpKind::Ceil>>("ceil", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(9), function_def);
}  // namespace

}  // namespace orv
