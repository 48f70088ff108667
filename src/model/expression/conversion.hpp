#pragma once
// The only ways between Python values and the expression tree.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "binding/ref.hpp"
#include "model/expression/operand/dummy_indexed_var.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// Numbers, then objects of the expression classes (zero-dimensional operands only);
// TypeError "failed to convert into expression." otherwise.
Expression expression_from_py(PyObject* obj);
// The comparison and logical classes; TypeError otherwise.
ConditionalExpr condition_from_py(PyObject* obj);
// The value argument of NumberLit: a 64-bit integer, else a float.
NumericValue numeric_value_from_py(PyObject* obj);

// New Python objects of the class that the record's kind selects.
py::Ref expression_into_py(Expression e);
py::Ref condition_into_py(ConditionalExpr c);
py::Ref number_lit_into_py(NumericValue v);
py::Ref placeholder_into_py(Placeholder p);
py::Ref element_into_py(Element e);
py::Ref range_into_py(Range r);
py::Ref subscript_into_py(Subscript s);
py::Ref array_length_into_py(ArrayLength a);
py::Ref decision_var_into_py(DecisionVar d);
py::Ref unary_op_into_py(UnaryOp u);
py::Ref binary_op_into_py(BinaryOp b);
py::Ref commutative_op_into_py(CommutativeOp c);
py::Ref reduction_op_into_py(ReductionOp r);
py::Ref comparison_op_into_py(ComparisonOp c);
py::Ref logical_op_into_py(LogicalOp l);
py::Ref dummy_indexed_var_into_py(DummyIndexedVar d);

// A Python list of new objects, one per expression.
py::Ref expressions_into_py_list(const Expression* begin, std::size_t n);

}  // namespace orv
