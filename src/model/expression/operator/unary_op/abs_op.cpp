/*
 * Registers AbsOp with the main module at class position 14, attaching the shared arithmetic, text
 * and truth-value blocks and a read-only operand getter over the unary record.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<UnaryOp> abs_op_class{"AbsOp", "orvalis", nullptr, "A class for representing the absolute value"};

namespace {

ArithmeticClassBlocks<UnaryOp, abs_op_class, &unary_as_expression, &print_unary_op, &UnaryOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<UnaryOp, &unary_operand>("operand")}, {}, {}};
py::BlockRegistrar own_registrar(abs_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(14), abs_op_class);
}  // namespace

}  // namespace orv
