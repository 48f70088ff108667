#include "model/expression/operand/element/range.hpp"

#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/conversion.hpp"
#include "model/expression/operator_protocol.hpp"
#include "print/printer.hpp"

namespace orv {

constinit py::Class<Range> range_class{
    "Range", "orvalis", nullptr,
    "A class representing a half-open interval.\n\n"
    "The `Range` class represents the half-open interval `[start, end)`.\n"
    "This class does not have a constructor because it is created by the `Element` class.\n\n"
    "Attributes\n-----------\n"
    "- `start`: The lower bound of the range (inclusive).\n"
    "- `end`: The upper bound of the range (exclusive).\n\n"
    "Note\n-----\n"
    "This class does not contain any decision variable.\n"};

Range range_new(Expression start, Expression end) {
  if (start.is_number() && end.is_number()) {
    const NumericValue& s = start.number();
    const NumericValue& e = end.number();
    bool larger;
    bool equal;
    if (s.is_integer() && e.is_integer()) {
      larger = s.i > e.i;
      equal = s.i == e.i;
    } else {
      // NaN compares neither way and is let through.
      larger = s.as_double() > e.as_double();
      equal = s.as_double() == e.as_double();
    }
    if (larger)
      raise(ErrorKind::ValueError, "`Range.start` (= " + number_text(s) + ") is larger than `Range.end` (= " +
                                         number_text(e) + ")");
    if (equal)
      raise(ErrorKind::ValueError, "`Range.start` (= " + number_text(s) + ") is equal to `Range.end` (= " +
                                         number_text(e) + ")");
  }
  if (expression_contains_decision_var(start)) modeling_error("the lower bound contains a decision variable");
  if (expression_contains_decision_var(end)) modeling_error("the upper bound contains a decision variable");
  return Range{std::move(start), std::move(end)};
}

Range extract_range(PyObject* obj) { return py::extract(obj, range_class); }

std::string range_display(const Range& r) {
  std::string out = "[";
  out += print_expression(r.start, PrintMode::Str);
  out += "..";
  out += print_expression(r.end, PrintMode::Str);
  out += ")";
  return out;
}

namespace {

py::Ref start(const Range& r) { return expression_into_py(r.start); }
py::Ref end(const Range& r) { return expression_into_py(r.end); }

py::Ref str(PyObject* self) {
  auto recv = py::borrow<Range>(self);
  return py::from_string(range_display(*recv));
}

py::Ref repr(PyObject* self) {
  auto recv = py::borrow<Range>(self);
  std::string out = "(";
  out += print_expression(recv->start, PrintMode::Repr);
  out += ", ";
  out += print_expression(recv->end, PrintMode::Repr);
  out += ")";
  return py::from_string(out);
}

const py::MemberBlock own{{},
                          {getter_def<Range, &start>("start"), getter_def<Range, &end>("end")},
                          {{Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)},
                           {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)}},
                          {}};
py::BlockRegistrar own_registrar(range_class, own);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(4), range_class);

}  // namespace

}  // namespace orv
