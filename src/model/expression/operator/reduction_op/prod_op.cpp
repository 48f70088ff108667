/*
 * Registers ProdOp with the main module at class position 27 and attaches the shared arithmetic,
 * text and truth-value blocks, which convert, print and render the reduction record.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<ReductionOp> prod_op_class{"ProdOp", "orvalis", nullptr, "A class for representing product"};

namespace {

ArithmeticClassBlocks<ReductionOp, prod_op_class, &reduction_as_expression, &print_reduction_op, &ReductionOp::latex> shared_blocks;
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(27), prod_op_class);
}  // namespace

}  // namespace orv
