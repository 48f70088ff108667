/*
 * Defines the Python class Constraint over the Constraint record: construction from a name, a
 * comparison and an optional keyword-only forall, read-only attributes, equality tests, and LaTeX
 * and text output. Construction converts each argument and reports failures under that argument's
 * name. constraint_from_condition then applies the modeling rules before the instance is created.
 * The getters build Python objects from the record's fields on each access, and the class is
 * registered with the main module at order 39.
 */
#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/classes_py.hpp"
#include "model/constraint.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/model_py.hpp"
#include "print/problem_latex.hpp"
#include "print/record_display.hpp"

namespace orv {

// The class object, whose text signature makes `forall` keyword-only.
constinit py::Class<Constraint> constraint_class{
    "Constraint", "orvalis", "(name, expression, *, forall)",
    "A class for creating a constraint\n\n"
    "The Constraint class is used to create a constraint.\n\n"
    "Attributes\n-----------\n"
    "- `name` (`str`): A name of the constraint.\n"
    "- `sense` (`ConstraintSense`): equal sign (`=`) or inequality sign (`>=` or `<=`) included in the expression.\n"
    "- `expression` (`EqualOp | LessThanEqualOp | GreaterThanEqualOp`): The comparison that the constraint states.\n"
    "- `forall` (`list`): A list of the indices over which the constraint is repeated, each a tuple of an\n"
    "    element and a condition on it (or None).\n\n"
    "Args\n-----\n"
    "- `name` (`str`): A name of the constraint.\n"
    "- `expression` (`EqualOp | LessThanEqualOp | GreaterThanEqualOp`): The comparison that the constraint\n"
    "    states.\n"
    "- `forall` (`list`, optional): A list of universal quantifiers: elements, or tuples of an element and a\n"
    "    condition on it. Defaults to None.\n\n"
    "Raises\n-------\n"
    "- `ModelingError`: Raises if `expression` does not contain any decision variable.\n\n"
    "Examples\n---------\n"
    "Create a constraint that the sum of x[i] over i is equal to 1.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\")\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[N])\n"
    ">>> ov.Constraint(\"onehot\", ov.sum(i, x[i]) == 1)\n"
    "Constraint(name=\"onehot\", expression=sum(i in [0..N), x[i]) == 1)\n"
    "```\n\n"
    "Create a constraint for every j: the sum of x[i, j] over i is equal to 1.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\")\n"
    ">>> M = ov.Placeholder(\"M\")\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> j = ov.Element(\"j\", belong_to=M)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[N, M])\n"
    ">>> ov.Constraint(\"onehot\", ov.sum(i, x[i, j]) == 1, forall=j)\n"
    "Constraint(name=\"onehot\", expression=sum(i in [0..N), x[i, j]) == 1, forall=[j])\n"
    "```\n\n"
    "Create a constraint for every i and every j other than i: x[i, j] is at most 2.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\")\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> j = ov.Element(\"j\", belong_to=N)\n"
    ">>> x = ov.IntegerVar(\"x\", shape=[N, N], lower_bound=0, upper_bound=5)\n"
    ">>> ov.Constraint(\"constraint\", x[i, j] <= 2, forall=[i, (j, j != i)])\n"
    "Constraint(name=\"constraint\", expression=x[i, j] <= 2, forall=[i, (j, j != i)])\n"
    "```\n"};

// Raises the binding layer's TypeError for objects that are not Constraint instances.
Constraint extract_constraint(PyObject* obj) { return py::extract(obj, constraint_class); }
// Returns none for objects that are not Constraint instances.
std::optional<Constraint> try_extract_constraint(PyObject* obj) { return py::try_extract(obj, constraint_class); }
py::Ref constraint_into_py(Constraint c) { return py::new_object(constraint_class, std::move(c)); }

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"), py::required("expression"), py::kw_optional("forall")};
  auto a = py::parse_new("Constraint.__new__", params, args, kwargs);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  ConditionalExpr condition = py::convert_arg("expression", [&] { return condition_from_py(a[1]); });
  ForallList forall;
  // When `forall` is absent the list stays empty, so the constraint is not repeated.
  if (a.given(2)) forall = py::convert_arg("forall", [&] { return extract_forall_list(a[2]); });
  return py::new_instance<Constraint>(type, constraint_from_condition(std::move(name), std::move(condition),
                                                                     std::move(forall)));
}

py::Ref name(const Constraint& c) { return py::from_string(c.name); }
// Wraps the stored sense as a ConstraintSense object.
py::Ref sense(const Constraint& c) { return constraint_sense_into_py(c.sense); }
py::Ref left(const Constraint& c) { return expression_into_py(c.left); }
py::Ref right(const Constraint& c) { return expression_into_py(c.right); }
// Rebuilt from the sense and both sides on each access, so it never carries custom LaTeX.
py::Ref expression(const Constraint& c) { return condition_into_py(constraint_to_comparison(c)); }
py::Ref forall(const Constraint& c) { return forall_list_into_py(c.forall); }

py::Ref is_equality(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Constraint.is_equality", nargs, kwnames);
  // Only an == constraint counts as an equality.
  return py::boolean(py::borrow<Constraint>(self)->sense == ConstraintSense::Equal);
}

py::Ref is_inequality(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Constraint.is_inequality", nargs, kwnames);
  // Both <= and >= count as inequalities.
  return py::boolean(py::borrow<Constraint>(self)->sense != ConstraintSense::Equal);
}

// Wraps the single row from constraint_latex_row in a four-column array environment.
py::Ref repr_latex(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Constraint._repr_latex_", nargs, kwnames);
  return py::from_string("\\begin{array}{cccc}\n" + constraint_latex_row(*py::borrow<Constraint>(self)) +
                         "\n\\end{array}");
}

// Serves both str and repr, so the two always print the same text.
py::Ref text(PyObject* self) { return py::from_string(constraint_display(*py::borrow<Constraint>(self))); }

// The three methods, six read-only attributes and the constructor, str and repr slots of the
// class.
const py::MemberBlock own{
    {py::method_def<&is_equality>("is_equality",
                                  "is_equality($self)\n--\n\n"
                                  "Returns true if the constraint is an equality constraint.\n\n"
                                  "Returns\n--------\n"
                                  "`bool`: True if the constraint is an equality constraint. Otherwise, False."),
     py::method_def<&is_inequality>("is_inequality",
                                    "is_inequality($self)\n--\n\n"
                                    "Returns true if the constraint is an inequality constraint.\n\n"
                                    "Returns\n--------\n"
                                    "`bool`: True if the constraint is an inequality constraint. Otherwise, False."),
     py::method_def<&repr_latex>("_repr_latex_", "_repr_latex_($self)\n--\n\n")},
    {getter_def<Constraint, &name>("name"), getter_def<Constraint, &sense>("sense"),
     getter_def<Constraint, &left>("left"), getter_def<Constraint, &right>("right"),
     getter_def<Constraint, &expression>("expression"), getter_def<Constraint, &forall>("forall")},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&text>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&text>)}},
    {}};
py::BlockRegistrar own_registrar(constraint_class, own);
// Registers the class with the main module at position 39 of the main class order.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(39), constraint_class);

}  // namespace

}  // namespace orv
