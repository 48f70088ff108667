/*
 * Defines the Python class CustomPenaltyTerm over its record: construction from a name, an
 * expression and an optional keyword-only forall, three read-only attributes, and LaTeX and text
 * output. Construction converts each argument and reports failures under that argument's name.
 * custom_penalty_term_from_expression then applies the forall and decision-variable rules before
 * the instance is created. The class is registered with the main module at order 41.
 */
#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/classes_py.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/model_py.hpp"
#include "print/problem_latex.hpp"
#include "print/record_display.hpp"

namespace orv {

// The class object, whose text signature makes `forall` keyword-only.
constinit py::Class<CustomPenaltyTerm> custom_penalty_term_class{
    "CustomPenaltyTerm", "orvalis", "(name, expression, *, forall)",
    "A class for creating a custom penalty term\n\n"
    "The `CustomPenaltyTerm` class is used to create a named penalty expression, optionally repeated\n"
    "over a list of indices, that is added to a problem beside its constraints.\n\n"
    "Attributes\n-----------\n"
    "- `name` (`str`): A name of the custom penalty term.\n"
    "- `expression`: The expression of the custom penalty term.\n"
    "- `forall` (`list`): A list of the indices over which the term is repeated, each a tuple of an\n"
    "    element and a condition on it (or None).\n\n"
    "Args\n-----\n"
    "- `name` (`str`): A name of the custom penalty term.\n"
    "- `expression`: The expression of the custom penalty term.\n"
    "- `forall` (`list`, optional): A list of universal quantifiers: elements, or tuples of an element\n"
    "    and a condition on it. Defaults to None.\n\n"
    "Raises\n-------\n"
    "- `ModelingError`: Raises if `expression` does not contain any decision variable.\n\n"
    "Examples\n---------\n"
    "Create a custom penalty term that penalises the square of the difference between the sum of\n"
    "x[i] over i and 1.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\")\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[N])\n"
    ">>> ov.CustomPenaltyTerm(\"onehot\", (ov.sum(i, x[i]) - 1) ** 2)\n"
    "CustomPenaltyTerm(name=\"onehot\", expression=((sum(i in [0..N), x[i]) - 1) ** 2))\n"
    "```\n\n"
    "Create a custom penalty term for every j.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\")\n"
    ">>> M = ov.Placeholder(\"M\")\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> j = ov.Element(\"j\", belong_to=M)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[N, M])\n"
    ">>> ov.CustomPenaltyTerm(\"onehot\", (ov.sum(i, x[i, j]) - 1) ** 2, forall=j)\n"
    "CustomPenaltyTerm(name=\"onehot\", expression=((sum(i in [0..N), x[i, j]) - 1) ** 2), forall=[j])\n"
    "```\n"};

// Raises the binding layer's TypeError for objects that are not CustomPenaltyTerm instances.
CustomPenaltyTerm extract_custom_penalty_term(PyObject* obj) { return py::extract(obj, custom_penalty_term_class); }
// Returns none for objects that are not CustomPenaltyTerm instances.
std::optional<CustomPenaltyTerm> try_extract_custom_penalty_term(PyObject* obj) {
  return py::try_extract(obj, custom_penalty_term_class);
}
py::Ref custom_penalty_term_into_py(CustomPenaltyTerm t) { return py::new_object(custom_penalty_term_class, std::move(t)); }

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

// Unlike Constraint, `expression` is read as any expression and not as a comparison, so (sum(i,
// x[i]) - 1) ** 2 is accepted.
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"), py::required("expression"), py::kw_optional("forall")};
  auto a = py::parse_new("CustomPenaltyTerm.__new__", params, args, kwargs);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  Expression expression = py::convert_arg("expression", [&] { return expression_from_py(a[1]); });
  ForallList forall;
  // When `forall` is absent the list stays empty, so the term is not repeated.
  if (a.given(2)) forall = py::convert_arg("forall", [&] { return extract_forall_list(a[2]); });
  return py::new_instance<CustomPenaltyTerm>(
      type, custom_penalty_term_from_expression(std::move(name), std::move(expression), std::move(forall)));
}

py::Ref name(const CustomPenaltyTerm& t) { return py::from_string(t.name); }
// Converts the stored expression to a Python object on each access.
py::Ref expression(const CustomPenaltyTerm& t) { return expression_into_py(t.expression); }
py::Ref forall(const CustomPenaltyTerm& t) { return forall_list_into_py(t.forall); }

// Wraps the single row from custom_penalty_term_latex_row in a four-column array environment.
py::Ref repr_latex(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("CustomPenaltyTerm._repr_latex_", nargs, kwnames);
  return py::from_string("\\begin{array}{cccc}\n" + custom_penalty_term_latex_row(*py::borrow<CustomPenaltyTerm>(self)) +
                         "\n\\end{array}");
}

// Serves both str and repr, so the two always print the same text.
py::Ref text(PyObject* self) { return py::from_string(custom_penalty_term_display(*py::borrow<CustomPenaltyTerm>(self))); }

// Only one method, because a penalty term has no sense to test, plus the three getters and the
// constructor, str and repr slots.
const py::MemberBlock own{
    {py::method_def<&repr_latex>("_repr_latex_", "_repr_latex_($self)\n--\n\n")},
    {getter_def<CustomPenaltyTerm, &name>("name"), getter_def<CustomPenaltyTerm, &expression>("expression"),
     getter_def<CustomPenaltyTerm, &forall>("forall")},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&text>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&text>)}},
    {}};
py::BlockRegistrar own_registrar(custom_penalty_term_class, own);
// Registers the class with the main module at position 41 of the main class order.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(41), custom_penalty_term_class);

}  // namespace

}  // namespace orv
