/*
 * Defines the Python SumOp class and the module function sum. The class gets the shared
 * arithmetic, text and truth-value blocks plus read-only getters. The function reuses
 * reduction_function with the sum kind and is registered at function position 16, with the class
 * at position 26.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/operator/reduction_op/reduction_function_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

constinit py::Class<ReductionOp> sum_op_class{
    "SumOp", "orvalis", nullptr,
    "A class for representing summation\n\nThe `SumOp` class is used to represent summation.\nThe number of dimensions of the opreand is zero.\n\nAttributes\n-----------\n- `index`: The index of summation.\n- `condition`: The condition for the summation index.\n- `operand`: The opreand.\n\nNote\n-----\nThe `SumOp` class does not have a constructor."};

namespace {

ArithmeticClassBlocks<ReductionOp, sum_op_class, &reduction_as_expression, &print_reduction_op, &ReductionOp::latex> shared_blocks;
// The getters are the same three as ProdOp's, each with a null setter, so the attributes cannot be
// assigned.
const py::MemberBlock own_block{{},
                                {getter_def<ReductionOp, &reduction_index>("index"),
                                 getter_def<ReductionOp, &reduction_condition>("condition"),
                                 getter_def<ReductionOp, &reduction_operand>("operand")},
                                {},
                                {}};
py::BlockRegistrar own_registrar(sum_op_class, own_block);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(26), sum_op_class);
const std::string function_doc = reduction_function_doc(
    "sum", "SumOp", "summation",
    "The left element of the tuple should be an instance of the `Element` class, while the right element should be the conditional expression for that index.");
// The entry keeps only function_doc.c_str(), which stays valid because function_doc is a
// namespace-scope object initialized just before it.
PyMethodDef function_def = py::method_def<&reduction_function<ReductionOpKind::Sum>>("sum", function_doc.c_str());
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(16), function_def);
}  // namespace

}  // namespace orv
