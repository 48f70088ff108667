/*
 * Exposes Range records to Python as the constructor-less class Range. It provides the start and
 * end getters along with str and repr. extract_range copies the record out of a Range object, and
 * the class is registered with the main module.
 */
#include "model/expression/operand/element/range_py.hpp"

#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/element/range.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "print/printer.hpp"
#include "print/record_display.hpp"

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

Range extract_range(PyObject* obj) { return py::extract(obj, range_class); }

namespace {

// Each access converts the stored expression into a new Python object.
py::Ref start(const Range& r) { return expression_into_py(r.start); }
py::Ref end(const Range& r) { return expression_into_py(r.end); }

py::Ref str(PyObject* self) {
  auto recv = py::borrow<Range>(self);
  // str uses range_display, whereas repr prints each end in Repr mode as a parenthesized pair.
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

// The four parts are methods (none), getters, slots for str and repr, and a final empty part.
const py::MemberBlock own{{},
                          {getter_def<Range, &start>("start"), getter_def<Range, &end>("end")},
                          {{Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)},
                           {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)}},
                          {}};
py::BlockRegistrar own_registrar(range_class, own);
// Uses ordering key 4 in the main module.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(4), range_class);

}  // namespace

}  // namespace orv
