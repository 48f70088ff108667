#pragma once
// The Python classes of the expression tree. Each is defined (with its documentation and
// members) in the source file named after it.
#include "binding/object.hpp"
#include "model/expression/operand/dummy_indexed_var.hpp"
#include "model/expression/tree.hpp"

namespace orv {

extern py::Class<DataType> data_type_class;
extern py::Class<NumericValue> number_lit_class;
extern py::Class<Placeholder> placeholder_class;
extern py::Class<Range> range_class;
extern py::Class<Element> element_class;
extern py::Class<Subscript> subscript_class;
extern py::Class<ArrayLength> array_length_class;
extern py::Class<DummyIndexedVar> dummy_indexed_var_class;

extern py::Class<DecisionVar> binary_var_class;
extern py::Class<DecisionVar> integer_var_class;
extern py::Class<DecisionVar> continuous_var_class;
extern py::Class<DecisionVar> semi_integer_var_class;
extern py::Class<DecisionVar> semi_continuous_var_class;

extern py::Class<UnaryOp> abs_op_class;
extern py::Class<UnaryOp> ceil_op_class;
extern py::Class<UnaryOp> floor_op_class;
extern py::Class<UnaryOp> log2_op_class;
extern py::Class<UnaryOp> log10_op_class;
extern py::Class<UnaryOp> ln_op_class;

extern py::Class<CommutativeOp> add_op_class;
extern py::Class<CommutativeOp> mul_op_class;
extern py::Class<BinaryOp> mod_op_class;
extern py::Class<CommutativeOp> min_op_class;
extern py::Class<CommutativeOp> max_op_class;
extern py::Class<BinaryOp> pow_op_class;

extern py::Class<ReductionOp> sum_op_class;
extern py::Class<ReductionOp> prod_op_class;

extern py::Class<LogicalOp> and_op_class;
extern py::Class<LogicalOp> or_op_class;
extern py::Class<LogicalOp> xor_op_class;

extern py::Class<ComparisonOp> equal_op_class;
extern py::Class<ComparisonOp> not_equal_op_class;
extern py::Class<ComparisonOp> less_than_op_class;
extern py::Class<ComparisonOp> less_than_equal_op_class;
extern py::Class<ComparisonOp> greater_than_op_class;
extern py::Class<ComparisonOp> greater_than_equal_op_class;

// The member of a DataType object; the binding layer's conversion error otherwise.
DataType extract_data_type(PyObject* obj);

// The class of each kind, for the conversions into Python objects.
py::Class<DecisionVar>& decision_var_class(DecisionVarKind kind);
py::Class<UnaryOp>& unary_op_class(UnaryOpKind kind);
py::Class<BinaryOp>& binary_op_class(BinaryOpKind kind);
py::Class<CommutativeOp>& commutative_op_class(CommutativeOpKind kind);
py::Class<ReductionOp>& reduction_op_class(ReductionOpKind kind);
py::Class<ComparisonOp>& comparison_op_class(ComparisonOpKind kind);
py::Class<LogicalOp>& logical_op_class(LogicalOpKind kind);

}  // namespace orv
