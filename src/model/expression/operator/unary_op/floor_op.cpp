/*
 * Registers FloorOp with the main module at class position 16, between CeilOp and Log10Op,
 * attaching the shared arithmetic, text and truth-value blocks and a read-only operand getter.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<UnaryOp> floor_op_class{"FloorOp", "orvalis", nullptr, "A class for representing the floor operator"};

namespace {

ArithmeticClassBlocks<UnaryOp, floor_op_class, &unary_as_expression, &print_unary_op, &UnaryOp::latex> shared_blocks;
const py::MemberBlock own_block{{}, {getter_def<UnaryOp, &unary_operand>("operand")}, {}, {}};
py::BlockRegistrar own_registrar(floor_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(16), floor_op_class);
}  // namespace

}  // namespace orv
