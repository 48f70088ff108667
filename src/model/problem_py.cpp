/*
 * Wraps ProblemCell as the Python class Problem, built from a name and a keyword-only sense. It
 * exposes read-only name, objective, constraints and custom_penalty_terms, and a sense that can be
 * set. An in-place += takes an objective term, a constraint or a penalty term. extract_problem,
 * try_extract_problem and problem_into_py move Problem values between C++ and Python, and each
 * getter builds a fresh Python object from the stored problem on every access. The member block
 * puts the methods, getters, the sense setter and the new and += slots on the class, and the
 * registrars add it to the main module.
 */
#include "binding/args.hpp"
#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/model_py.hpp"
#include "model/problem.hpp"
#include "model/problem/problem_cell.hpp"
#include "print/problem_latex.hpp"

namespace orv {

// The text signature "(name, *, sense)" marks sense as keyword-only, matching the kw_optional
// parameter that construct parses.
constinit py::Class<ProblemCell> problem_class{
    "Problem", "orvalis", "(name, *, sense)",
    "A class for creating an optimization problem\n\n"
    "The `Problem` class is used to create an optimization problem: an objective function,\n"
    "constraints and custom penalty terms under a sense. Add to it with `+=`: an expression is added\n"
    "to the objective function, a `Constraint` or a `CustomPenaltyTerm` is filed under its name\n"
    "(replacing an earlier one of that name).\n\n"
    "Attributes\n-----------\n"
    "- `name` (`str`): A name of the problem.\n"
    "- `sense` (`ProblemSense`): The sense of the problem.\n"
    "- `objective`: The objective function of the problem.\n"
    "- `constraints` (`dict`): The constraints of the problem. A key is the name of a constraint and the value is the constraint object.\n"
    "- `custom_penalty_terms` (`dict`): The custom penalty terms of the problem. A key is the name of a\n"
    "    custom penalty term and the value is the custom penalty term object.\n\n"
    "Args\n-----\n"
    "- `name` (`str`): A name of the problem.\n"
    "- `sense` (`ProblemSense`, optional): The sense of the problem. Defaults to `ProblemSense.MINIMIZE`.\n\n"
    "Raises\n-------\n"
    "- `ModelingError`: Raises if an added item uses a name for a variable other than the one that\n"
    "    already carries it.\n\n"
    "Examples\n---------\n"
    "Create a knapsack problem.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> v = ov.Placeholder(\"v\", ndim=1)\n"
    ">>> w = ov.Placeholder(\"w\", ndim=1)\n"
    ">>> W = ov.Placeholder(\"W\")\n"
    ">>> N = v.len_at(0, latex=\"N\")\n"
    ">>> x = ov.BinaryVar(\"x\", shape=(N,))\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> problem = ov.Problem(\"knapsack\", sense=ov.ProblemSense.MAXIMIZE)\n"
    ">>> problem += ov.sum(i, v[i] * x[i])\n"
    ">>> problem += ov.Constraint(\"weight\", ov.sum(i, w[i] * x[i]) <= W)\n"
    "```\n"};

Problem extract_problem(PyObject* obj) {
  // Anything that is not a Problem instance raises before the borrow. The caller then gets the
  // Problem by value, as a copy of the one the cell holds.
  if (!py::is_instance(obj, problem_class)) py::cannot_convert(obj, problem_class.name);
  return py::borrow<ProblemCell>(obj)->problem;
}

std::optional<Problem> try_extract_problem(PyObject* obj) {
  // Unlike extract_problem, a non-Problem gives nullopt here instead of raising.
  if (auto cell = py::try_borrow(obj, problem_class)) return (*cell)->problem;
  return std::nullopt;
}

// The name index starts empty; the first += in problem_add_* fills it.
py::Ref problem_into_py(Problem p) { return py::new_object(problem_class, ProblemCell{std::move(p), std::nullopt}); }

// ---------------------------------------------------------------------------------------------
// +=

namespace {

py::Ref iadd(PyObject* self, PyObject* other) {
  auto* obj = py::as_object<ProblemCell>(self);
  // A cell that is already borrowed is never mutated. Returning NotImplemented hands the operation
  // back to Python's other operand slots, which raise TypeError if none apply.
  if (obj->borrow != 0) return py::not_implemented();
  // The cell is held exclusively until the function returns, so the item is filed into an unshared
  // record.
  py::ExclusiveBorrow<ProblemCell> cell(obj);
  // Tried as an expression, a constraint, then a penalty term. No constraint or penalty term
  // converts into an expression, so those skip the first attempt (and its exception).
  bool item = py::is_instance(other, constraint_class) || py::is_instance(other, custom_penalty_term_class);
  // attempt turns an exception from the conversion into an empty result, and value_or flattens
  // that into the same nullopt as "not an expression". The next branch is then tried.
  if (auto e = item ? std::nullopt : py::attempt([&] { return expression_from_py_if(other); }).value_or(std::nullopt)) {
    problem_add_objective_term(*cell, std::move(*e));
  } else if (auto c = try_extract_constraint(other)) {
    problem_add_constraint(*cell, std::move(*c));
  } else if (auto t = try_extract_custom_penalty_term(other)) {
    problem_add_penalty_term(*cell, std::move(*t));
  } else {
    // Reached for an operand that is none of the three kinds, and also when an expression
    // conversion failed.
    type_error("unsupported operand type(s) for +=");
  }
  // += must return the object to bind back to the name; returning self keeps the same Problem
  // object in place.
  return py::Ref::borrow(self);
}

// ---------------------------------------------------------------------------------------------
// The Python class.

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"), py::kw_optional("sense")};
  // a[1] stays null when sense is not passed, which is how the default is detected below.
  auto a = py::parse_new("Problem.__new__", params, args, kwargs);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  ProblemSense sense = ProblemSense::Minimize;
  // A sense that is not a ProblemSense raises through convert_arg, with the argument named
  // "sense".
  if (a[1] != nullptr) sense = py::convert_arg("sense", [&] { return extract_problem_sense(a[1]); });
  // Building through the given type lets Python subclasses of Problem construct with this slot.
  return py::new_instance<ProblemCell>(type, ProblemCell{problem_new(std::move(name), sense), std::nullopt});
}

py::Ref name(const ProblemCell& c) { return py::from_string(c.problem.name); }
py::Ref sense(const ProblemCell& c) { return problem_sense_into_py(c.problem.sense); }
py::Ref objective(const ProblemCell& c) { return expression_into_py(c.problem.objective); }

template <class M, class F>
py::Ref map_into_dict(const M& map, F&& into_py) {
  // Each call builds a new dict, so changing the returned dict does not change the problem.
  py::Ref dict = py::Ref::check(PyDict_New());
  for (const auto& [key, value] : map) {
    py::Ref k = py::from_string(key);
    py::Ref v = into_py(value);
    // PyDict_SetItem takes its own references, so k and v release theirs at the end of each pass.
    // A failed insert raises through check, and the dict is freed as the exception unwinds.
    py::check(PyDict_SetItem(dict.get(), k.get(), v.get()));
  }
  return dict;
}

py::Ref constraints(const ProblemCell& c) {
  return map_into_dict(c.problem.constraints, [](const Constraint& x) { return constraint_into_py(x); });
}
py::Ref custom_penalty_terms(const ProblemCell& c) {
  return map_into_dict(c.problem.custom_penalty_terms,
                       [](const CustomPenaltyTerm& x) { return custom_penalty_term_into_py(x); });
}

void set_sense(PyObject* self, PyObject* value) {
  auto cell = py::borrow_mut<ProblemCell>(self);
  // If conversion throws, the assignment never runs and the old sense stays.
  cell->problem.sense = py::convert_arg("sense", [&] { return extract_problem_sense(value); });
}

py::Ref get_sense(PyObject* self) { return sense(*py::borrow<ProblemCell>(self)); }

py::Ref used_placeholders(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  // Any argument at all is rejected.
  py::parse_none("Problem.used_placeholders", nargs, kwnames);
  PlaceholderMap map;
  // The placeholders are gathered into a map keyed by name, which gives the order the docstring
  // promises.
  problem_used_placeholders(py::borrow<ProblemCell>(self)->problem, map);
  py::Ref list = py::new_list(map.size());
  std::size_t i = 0;
  // The list is presized to the map's size and filled by index; the placeholders are moved out
  // because the map is local.
  for (auto& [key, p] : map) py::list_set(list, i++, placeholder_into_py(std::move(p)));
  return list;
}

py::Ref repr_latex(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Problem._repr_latex_", nargs, kwnames);
  return py::from_string(problem_latex(py::borrow<ProblemCell>(self)->problem));
}

const py::MemberBlock own{
    {py::method_def<&used_placeholders>("used_placeholders",
                                        "used_placeholders($self)\n--\n\n"
                                        "Returns the placeholders that the problem uses, in the order of their names."),
     py::method_def<&repr_latex>("_repr_latex_", "_repr_latex_($self)\n--\n\n")},
    {getter_def<ProblemCell, &name>("name"),
     py::GetSet{"sense", &py::getter_slot<&get_sense>, &py::setter_slot<&set_sense>},
     getter_def<ProblemCell, &objective>("objective"), getter_def<ProblemCell, &constraints>("constraints"),
     getter_def<ProblemCell, &custom_penalty_terms>("custom_penalty_terms")},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_nb_inplace_add, reinterpret_cast<void*>(&py::binary_slot<&iadd>)}},
    {}};
py::BlockRegistrar own_registrar(problem_class, own);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(37), problem_class);

}  // namespace

}  // namespace orv
