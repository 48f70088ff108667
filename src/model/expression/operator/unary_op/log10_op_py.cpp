/*
 * Defines the Python Log10Op class and the module function log10. The class has the shared
 * arithmetic, text and truth-value blocks and a read-only operand getter, and log10 converts its
 * one operand and wraps it in a base-10 logarithm node. The class is registered at position 18 and
 * the function at position 12.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/unary_op/unary_function_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<UnaryOp> log10_op_class{
    "Log10Op", "orvalis", nullptr,
    "A class for representing the base 10 logarithm\n\nThe `Log10Op` class is used to represent the base 10 logarithm.\nThe number of dimensions of the operand is zero.\n\nAttributes\n-----------\n- `operand`: The operand.\n\nNote\n-----\nThe `Log10Op` class does not have a constructor."};

namespace {

ArithmeticClassBlocks<UnaryOp, log10_op_class, &unary_as_expression, &print_unary_op, &UnaryOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<UnaryOp, &unary_operand>("operand")}, {}, {}};
py::BlockRegistrar own_registrar(log10_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(18), log10_op_class);
// unary_function_doc inserts operand_line verbatim as the whole Args entry, here with its own "- "
// list marker.
const std::string function_doc = unary_function_doc("log10", "Log10Op", "- `operand`: An operand of the log10 operator.");
PyMethodDef function_def = py::method_def<&unary_function<UnaryOpKind::Log10>>("log10", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(12), function_def);
}  // namespace

}  // namespace orv
