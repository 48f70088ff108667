/*
 * Defines the Python ProdOp class and the module function prod. The class gets the shared
 * arithmetic, text and truth-value blocks plus three getters. The function reuses
 * reduction_function with the product kind and is registered at function position 17, while the
 * class sits at position 27.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/reduction_op/reduction_function_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<ReductionOp> prod_op_class{
    "ProdOp", "orvalis", nullptr,
    "A class for representing product\n\nThe `ProdOp` class is used to represent product.\nThe number of dimensions of the opreand is zero.\n\nAttributes\n-----------\n- `index`: The index of product.\n- `condition`: The condition for the product index.\n- `operand`: The opreand.\n\nNote\n-----\nThe `ProdOp` class does not have a constructor."};

namespace {

ArithmeticClassBlocks<ReductionOp, prod_op_class, &reduction_as_expression, &print_reduction_op, &ReductionOp::latex> shared_blocks;
// Each getter entry has a null setter, so index, condition and operand are read-only from Python.
const py::MemberBlock own_block{{},
                                {getter_def<ReductionOp, &reduction_index>("index"),
                                 getter_def<ReductionOp, &reduction_condition>("condition"),
                                 getter_def<ReductionOp, &reduction_operand>("operand")},
                                {},
                                {}};
py::BlockRegistrar own_registrar(prod_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(27), prod_op_class);
const std::string function_doc = reduction_function_doc(
    "prod", "ProdOp", "product",
    "The left element of the tuple should be an instance of the `Element` class,\nwhile the right element should be the conditional expression for that index.");
// Only the c_str pointer of function_doc is stored, so that string must live as long as the entry;
// both are namespace-scope objects initialized in this order.
PyMethodDef function_def = py::method_def<&reduction_function<ReductionOpKind::Prod>>("prod", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(17), function_def);
}  // namespace

}  // namespace orv
