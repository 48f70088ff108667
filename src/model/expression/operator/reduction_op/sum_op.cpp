/*
 * Registers SumOp with the main module at class position 26, one ahead of ProdOp, and attaches the
 * shared arithmetic, text and truth-value blocks over the reduction record.
 */
#include "binding/class_registry.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/operator_protocol.hpp"
#include "model/expression/record_getters.hpp"

namespace orv {

constinit py::Class<ReductionOp> sum_op_class{"SumOp", "orvalis", nullptr, "A class for representing summation"};

namespace {

ArithmeticClassBlocks<ReductionOp, sum_op_class, &reduction_as_expression, &print_reduction_op, &ReductionOp::latex> shared_blocks;
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(26), sum_op_class);
}  // namespace

}  // namespace orv
