/*
 * Defines the Python AbsOp class and the module function abs. The class has the shared arithmetic,
 * text and truth-value blocks and a read-only operand getter. abs is built from unary_function;
 * the class is registered at position 14 and the function at position 8.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/unary_op/unary_function_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<UnaryOp> abs_op_class{
    "AbsOp", "orvalis", nullptr,
    "A class for representing the absolute value\n\nThe `AbsOp` class is used to represent the absolute value.\nThe number of dimensions of the operand is zero.\n\nAttributes\n-----------\n- `operand`: The operand.\n\nNote\n-----\nThe `AbsOp` class does not have a constructor."};

namespace {

ArithmeticClassBlocks<UnaryOp, abs_op_class, &unary_as_expression, &print_unary_op, &UnaryOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<UnaryOp, &unary_operand>("operand")}, {}, {}};
py::BlockRegistrar own_registrar(abs_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(14), abs_op_class);
const std::string function_doc = unary_function_doc("abs", "AbsOp", "`operand`: An operand of the abs operator.");
// unary_function takes its error name from a table indexed by the kind's integer value, so Abs
// must map to the "abs" entry.
PyMethodDef function_def = py::method_def<&unary_function<UnaryOpKind::Abs>>("abs", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(8), function_def);
}  // namespace

}  // namespace orv
