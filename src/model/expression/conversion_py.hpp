#pragma once
// The only ways between Python values and the expression tree.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>

#include "binding/ref.hpp"
#include "model/expression/operand/dummy_indexed_var.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// Numbers, then objects of the expression classes (zero-dimensional operands only);
// TypeError "failed to convert into expression." otherwise.
Expression expression_from_py(PyObject* obj);
// The same, with "not an expression" given as no value instead of the TypeError, for readers
// that try one form after another (a thrown error costs microseconds).
std::optional<Expression> expression_from_py_if(PyObject* obj);
// expression_from_py_if with every failure dropped as well: for readings whose other forms
// decide what is refused and with which message.
std::optional<Expression> try_expression_from_py(PyObject* obj);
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

// A new object of the record's class, for walk::visit over a node or an operand variant.
struct RecordIntoPy {
  py::Ref operator()(const Expression& e) const { return expression_into_py(e); }
  py::Ref operator()(const NumericValue& v) const { return number_lit_into_py(v); }
  py::Ref operator()(const Placeholder& p) const { return placeholder_into_py(p); }
  py::Ref operator()(const Element& e) const { return element_into_py(e); }
  py::Ref operator()(const Range& r) const { return range_into_py(r); }
  py::Ref operator()(const DecisionVar& d) const { return decision_var_into_py(d); }
  py::Ref operator()(const Subscript& s) const { return subscript_into_py(s); }
  py::Ref operator()(const ArrayLength& a) const { return array_length_into_py(a); }
  py::Ref operator()(const UnaryOp& u) const { return unary_op_into_py(u); }
  py::Ref operator()(const BinaryOp& b) const { return binary_op_into_py(b); }
  py::Ref operator()(const CommutativeOp& c) const { return commutative_op_into_py(c); }
  py::Ref operator()(const ReductionOp& r) const { return reduction_op_into_py(r); }
  py::Ref operator()(const ComparisonOp& c) const { return comparison_op_into_py(c); }
  py::Ref operator()(const LogicalOp& l) const { return logical_op_into_py(l); }
};

// A Python list of new objects, one per expression.
py::Ref expressions_into_py_list(const Expression* begin, std::size_t n);

}  // namespace orv
