/*
 * Converts between Python objects and values of the expression tree. On the way in,
 * expression_from_py_if tries a Python integer, then a float, then each expression class in turn,
 * and copies the record out of the first class that matches. Operands with dimensions give no
 * result. expression_from_py turns a missing result into a TypeError, and try_expression_from_py
 * also absorbs the library's errors. On the way out, each record is moved into a new object of the
 * class that its kind selects.
 */
#include "model/expression/conversion_py.hpp"

#include <string>

#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/object.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"

namespace orv {

namespace {

// A null result means either a different class or an object whose record is exclusively borrowed;
// in both cases the caller moves on to the next class.
template <class R>
const R* peek(PyObject* o, py::Class<R>& cls) {
  if (!py::is_instance(o, cls)) return nullptr;
  auto* obj = py::as_object<R>(o);
  if (obj->borrow < 0) return nullptr;  // exclusively borrowed: this attempt fails
  return &obj->rec;
}

}  // namespace

Expression expression_from_py(PyObject* obj) {
  // A missing result becomes a TypeError. A dummy indexed variable reports its own error from
  // within expression_from_py_if first.
  if (std::optional<Expression> e = expression_from_py_if(obj)) return std::move(*e);
  type_error("failed to convert into expression.");
}

std::optional<Expression> expression_from_py_if(PyObject* obj) {
  // An integer is tried before a float, so a value that fits 64 bits becomes an integer literal.
  if (auto i = py::try_i64(obj)) return Expression::integer(*i);
  if (auto f = py::try_f64(obj)) return Expression::floating(*f);
  if (const NumericValue* v = peek(obj, number_lit_class)) return Expression(*v);
  // Within this chain, a matched object that has dimensions does not try the other classes: a
  // 1-dimensional placeholder gives nullopt.
  if (const Placeholder* p = peek(obj, placeholder_class)) {
    if (p->ndim == 0) return Expression(*p);
  } else if (const Element* e = peek(obj, element_class)) {
    if (e->ndim == 0) return Expression(*e);
  } else if (const DecisionVar* d = peek(obj, binary_var_class)) {
    if (d->shape.empty()) return Expression(*d);
  } else if (const DecisionVar* d2 = peek(obj, integer_var_class)) {
    if (d2->shape.empty()) return Expression(*d2);
  } else if (const DecisionVar* d3 = peek(obj, continuous_var_class)) {
    if (d3->shape.empty()) return Expression(*d3);
  } else if (const DecisionVar* d4 = peek(obj, semi_integer_var_class)) {
    if (d4->shape.empty()) return Expression(*d4);
  } else if (const DecisionVar* d5 = peek(obj, semi_continuous_var_class)) {
    if (d5->shape.empty()) return Expression(*d5);
  } else if (const Subscript* s = peek(obj, subscript_class)) {
    if (s->ndim == 0) return Expression(*s);
  } else if (const ArrayLength* a = peek(obj, array_length_class)) {
    // Array lengths have no dimension check.
    return Expression(*a);
  } else {
    for (py::Class<UnaryOp>* c : {&abs_op_class, &ceil_op_class, &floor_op_class, &log2_op_class, &log10_op_class,
                                  &ln_op_class})
      if (const UnaryOp* u = peek(obj, *c)) return Expression(*u);
    for (py::Class<CommutativeOp>* c : {&add_op_class, &mul_op_class})
      if (const CommutativeOp* t = peek(obj, *c)) return Expression(*t);
    for (py::Class<BinaryOp>* c : {&pow_op_class, &mod_op_class})
      if (const BinaryOp* b = peek(obj, *c)) return Expression(*b);
    for (py::Class<CommutativeOp>* c : {&min_op_class, &max_op_class})
      if (const CommutativeOp* t = peek(obj, *c)) return Expression(*t);
    for (py::Class<ReductionOp>* c : {&sum_op_class, &prod_op_class})
      if (const ReductionOp* r = peek(obj, *c)) return Expression(*r);
    // A dummy indexed variable is recognised only to give a more specific error than nullopt.
    if (const DummyIndexedVar* d = peek(obj, dummy_indexed_var_class))
      modeling_error(std::string("dummy indexed ") + decision_var_kind_word(d->var.kind) + "Var with name '" +
                     d->var.name + "' must be called the `sum` or `prod` method to be converted into an expression.");
  }
  return std::nullopt;
}

// The library's Error and a Python error both become nullopt; any other exception still
// propagates.
std::optional<Expression> try_expression_from_py(PyObject* obj) {
  try {
    return expression_from_py_if(obj);
  } catch (const Error&) {
  } catch (const py::PythonError&) {
  }
  return std::nullopt;
}

// Logical classes are tried before comparison classes. Anything else, including a plain
// expression, is a TypeError.
ConditionalExpr condition_from_py(PyObject* obj) {
  for (py::Class<LogicalOp>* c : {&and_op_class, &or_op_class, &xor_op_class})
    if (const LogicalOp* l = peek(obj, *c)) return ConditionalExpr(*l);
  for (py::Class<ComparisonOp>* c : {&equal_op_class, &not_equal_op_class, &less_than_op_class,
                                     &less_than_equal_op_class, &greater_than_op_class, &greater_than_equal_op_class})
    if (const ComparisonOp* cmp = peek(obj, *c)) return ConditionalExpr(*cmp);
  type_error("failed to convert into a conditional expression.");
}

NumericValue numeric_value_from_py(PyObject* obj) {
  // PyLong_AsLongLong signals failure by returning -1 with an error set, so -1 on its own is not a
  // failure: a Python -1 comes back as integer -1.
  long long i = PyLong_AsLongLong(obj);
  if (!(i == -1 && PyErr_Occurred())) return NumericValue::integer(i);
  // The pending error is taken out before the float attempt, so the check that follows sees only
  // the float conversion's error.
  py::PythonError int_error = py::PythonError::fetch();
  // An exact float is read directly, while other objects go through PyFloat_AsDouble. So 2**70,
  // which overflows the integer path, comes back as a float.
  double f = PyFloat_CheckExact(obj) ? PyFloat_AS_DOUBLE(obj) : PyFloat_AsDouble(obj);
  if (!(f == -1.0 && PyErr_Occurred())) return NumericValue::floating(f);
  py::PythonError float_error = py::PythonError::fetch();
  // The message describes both errors, one line per variant.
  type_error(
      "failed to extract enum NumericValue ('Integer | Float')"
      "\n- variant Integer (Integer): TypeError: failed to extract field NumericValue::Integer.0, caused by " +
      py::describe_exception(int_error.value()) +
      "\n- variant Float (Float): TypeError: failed to extract field NumericValue::Float.0, caused by " +
      py::describe_exception(float_error.value()));
}

py::Ref number_lit_into_py(NumericValue v) { return py::new_object(number_lit_class, v); }
py::Ref placeholder_into_py(Placeholder p) { return py::new_object(placeholder_class, std::move(p)); }
py::Ref element_into_py(Element e) { return py::new_object(element_class, std::move(e)); }
py::Ref range_into_py(Range r) { return py::new_object(range_class, std::move(r)); }
py::Ref subscript_into_py(Subscript s) { return py::new_object(subscript_class, std::move(s)); }
py::Ref array_length_into_py(ArrayLength a) { return py::new_object(array_length_class, std::move(a)); }
// The class follows the kind, so a binary variable and an integer variable come back as different
// Python classes.
py::Ref decision_var_into_py(DecisionVar d) {
  py::Class<DecisionVar>& cls = decision_var_class(d.kind);
  return py::new_object(cls, std::move(d));
}
py::Ref unary_op_into_py(UnaryOp u) {
  py::Class<UnaryOp>& cls = unary_op_class(u.kind);
  return py::new_object(cls, std::move(u));
}
py::Ref binary_op_into_py(BinaryOp b) {
  py::Class<BinaryOp>& cls = binary_op_class(b.kind);
  return py::new_object(cls, std::move(b));
}
py::Ref commutative_op_into_py(CommutativeOp c) {
  py::Class<CommutativeOp>& cls = commutative_op_class(c.kind);
  return py::new_object(cls, std::move(c));
}
py::Ref reduction_op_into_py(ReductionOp r) {
  py::Class<ReductionOp>& cls = reduction_op_class(r.kind);
  return py::new_object(cls, std::move(r));
}
py::Ref comparison_op_into_py(ComparisonOp c) {
  py::Class<ComparisonOp>& cls = comparison_op_class(c.kind);
  return py::new_object(cls, std::move(c));
}
py::Ref logical_op_into_py(LogicalOp l) {
  py::Class<LogicalOp>& cls = logical_op_class(l.kind);
  return py::new_object(cls, std::move(l));
}
py::Ref dummy_indexed_var_into_py(DummyIndexedVar d) { return py::new_object(dummy_indexed_var_class, std::move(d)); }

// The take_ accessors move the record out of e, which consumes e.
py::Ref expression_into_py(Expression e) {
  switch (e.kind()) {
    case ExprKind::NumberLit: return number_lit_into_py(e.number());
    case ExprKind::Placeholder: return placeholder_into_py(std::move(e).take_placeholder());
    case ExprKind::Element: return element_into_py(std::move(e).take_element());
    case ExprKind::DecisionVar: return decision_var_into_py(std::move(e).take_decision_var());
    case ExprKind::Subscript: return subscript_into_py(std::move(e).take_subscript());
    case ExprKind::ArrayLength: return array_length_into_py(std::move(e).take_array_length());
    case ExprKind::UnaryOp: return unary_op_into_py(std::move(e).take_unary());
    case ExprKind::BinaryOp: return binary_op_into_py(std::move(e).take_binary());
    case ExprKind::CommutativeOp: return commutative_op_into_py(std::move(e).take_commutative());
    case ExprKind::ReductionOp: return reduction_op_into_py(std::move(e).take_reduction());
  }
  // Reached only for a kind outside the enum.
  raise(ErrorKind::SystemError, "unknown expression kind");
}

py::Ref condition_into_py(ConditionalExpr c) {
  if (c.is_comparison()) return comparison_op_into_py(std::move(c).take_comparison());
  return logical_op_into_py(std::move(c).take_logical());
}

py::Ref expressions_into_py_list(const Expression* begin, std::size_t n) {
  py::Ref list = py::new_list(n);
  // Each element is copied into expression_into_py, which takes its argument by value, so the
  // array itself is left unchanged.
  for (std::size_t i = 0; i < n; ++i) py::list_set(list, i, expression_into_py(begin[i]));
  return list;
}

}  // namespace orv
