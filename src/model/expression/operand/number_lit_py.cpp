/*
 * Exposes NumericValue as the Python class `NumberLit`. The constructor converts its one argument
 * with numeric_value_from_py. The `value` and `dtype` getters both choose integer or float through
 * is_integer, and `str`, `repr` and `_repr_latex_` print the literal in their modes. Three member
 * blocks are attached by registrars: the arithmetic and truth protocols, adapted through
 * number_as_expression, and the class's own members. The class joins the main module at position
 * 2.
 */
#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "print/printer.hpp"

namespace orv {

constinit py::Class<NumericValue> number_lit_class{
    "NumberLit", "orvalis", "(value)",
    "A class for creating a number literal\n\n"
    "Objects of this class are made automatically as the results of arithmetic between a number\n"
    "and an object of this module, and whenever a number literal is handed back to Python.\n\n"
    "Attributes\n-----------\n"
    "- `value` (`int | float`): The value of the number literal.\n"
    "- `dtype` (`DataType`): `DataType.INTEGER` for an integer value, `DataType.FLOAT` otherwise.\n\n"
    "Args\n-----\n"
    "- `value` (`int | float`): The value of the number literal.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> ov.NumberLit(123).value\n123\n"
    ">>> ov.NumberLit(123).dtype\nDataType.INTEGER\n"
    ">>> ov.NumberLit(1.23).value\n1.23\n"
    ">>> ov.NumberLit(1.23).dtype\nDataType.FLOAT\n"
    "```\n"};

namespace {

// Adapter that lets the expression protocol treat a literal as an Expression operand.
Expression number_as_expression(const NumericValue& v) { return Expression(v); }

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("value")};
  auto a = py::parse_new("NumberLit.__new__", params, args, kwargs);
  NumericValue v = py::convert_arg("value", [&] { return numeric_value_from_py(a[0]); });
  return py::new_instance<NumericValue>(type, std::move(v));
}

// Reads only the member that is_integer marks as active: `i` for an integer literal, `f`
// otherwise.
py::Ref value(const NumericValue& v) { return v.is_integer() ? py::from_i64(v.i) : py::from_f64(v.f); }
// Declared ahead because the `own` block below takes its address before the definition at the end
// of the namespace.
py::Ref data_type(const NumericValue& v);

py::Ref str(PyObject* self) { return py::from_string(number_text(*py::borrow<NumericValue>(self))); }
py::Ref repr(PyObject* self) {
  return py::from_string(print_number_lit(*py::borrow<NumericValue>(self), PrintMode::Repr));
}
// The Jupyter LaTeX hook. parse_none rejects any positional or keyword argument before printing.
py::Ref repr_latex(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("NumberLit._repr_latex_", nargs, kwnames);
  return py::from_string(print_number_lit(*py::borrow<NumericValue>(self), PrintMode::Latex));
}

// Arithmetic operators see each literal through number_as_expression.
const py::MemberBlock arithmetic = ExpressionProtocol<NumericValue, number_lit_class, &number_as_expression>::block();
const py::MemberBlock truth = TruthProtocol<NumericValue, number_lit_class>::block();
const py::MemberBlock own{
    {py::method_def<&repr_latex>("_repr_latex_", kReprLatexDoc)},
    {getter_def<NumericValue, &value>("value"), getter_def<NumericValue, &data_type>("dtype")},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)}},
    {}};
py::BlockRegistrar r1(number_lit_class, arithmetic);
py::BlockRegistrar r2(number_lit_class, truth);
py::BlockRegistrar r3(number_lit_class, own);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(2), number_lit_class);

// Maps the active member to the enum. For example, NumberLit(1.23) has a float value and gives
// DataType.FLOAT.
py::Ref data_type(const NumericValue& v) {
  return py::new_object(data_type_class, v.is_integer() ? DataType::Integer : DataType::Float);
}

}  // namespace

}  // namespace orv
