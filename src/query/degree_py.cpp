// The module functions is_linear, is_quadratic, is_higher_order and is_dynamic_degree.
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "model/expression/conversion_py.hpp"
#include "query/degree.hpp"

namespace orv {

namespace {

// The enumerator values index the `names` array in degree_query, so their order must match it.
enum class Query { Linear, Quadratic, HigherOrder, Dynamic };

// One instantiation per query. The error-reporting name is picked by Q, and the switch resolves to
// a single branch for each instantiation.
template <Query Q>
py::Ref degree_query(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static constexpr const char* names[] = {"is_linear", "is_quadratic", "is_higher_order", "is_dynamic_degree"};
  static const py::Param params[] = {py::required("expr")};
  auto a = py::parse(names[static_cast<int>(Q)], params, args, nargs, kwnames);
  // Conversion failures are reported against the argument name `expr`.
  const Expression expr = py::convert_arg("expr", [&] { return expression_from_py(a[0]); });
  switch (Q) {
    case Query::Linear: return py::boolean(is_linear(expr));
    case Query::Quadratic: return py::boolean(is_quadratic(expr));
    case Query::HigherOrder: return py::boolean(is_higher_order(expr));
    case Query::Dynamic: return py::boolean(is_dynamic_degree(expr));
  }
  // Reached only if Q held a value outside the four enumerators; it gives the function a return on
  // every path.
  return py::boolean(false);
}

// The text is the signature, "--", a blank line, the summary, then `extra` with no separator of
// its own. A non-empty extra must therefore end in a blank line, as dynamic_doc's does; the other
// three pass "".
std::string degree_doc(const char* fn, const char* summary, const char* extra, const char* returns) {
  return std::string(fn) + "(expr)\n--\n\n" + summary + "\n\n" + extra +
         "Args\n-----\n- `expr`: The math expression under test.\n\n" + "Returns\n--------\n`bool`: " + returns + "\n";
}

// These strings have static storage. Because they are defined above the PyMethodDefs in the same
// translation unit, they are initialized first, so each c_str pointer taken below is valid and
// stays valid.
const std::string linear_doc = degree_doc("is_linear", "Return true if the given expression is linear.", "",
                                          "True if the given expression is linear, otherwise False.");
const std::string quadratic_doc = degree_doc("is_quadratic", "Return true if the given expression is quadratic.", "",
                                             "True if the given expression is quadratic, otherwise False.");
const std::string higher_order_doc =
    degree_doc("is_higher_order", "Return true if the degree of the given expression is higher than 2.", "",
               "True if the degree of the given expression is higher than 2, otherwise False.");
const std::string dynamic_doc = degree_doc(
    "is_dynamic_degree", "Return true if degree of the expression is not determined statically.",
    "For example, `ov.prod(i, x[i])` for a decision variable `x` and an element `i` of a\n"
    "one-dimensional placeholder `N` has as many factors as `N` has entries, so its degree\n"
    "depends on the value given to `N`.\n\n",
    "True if the degree of the expression is not determined statically, otherwise False.");

PyMethodDef linear_def = py::method_def<&degree_query<Query::Linear>>("is_linear", linear_doc.c_str());
PyMethodDef quadratic_def = py::method_def<&degree_query<Query::Quadratic>>("is_quadratic", quadratic_doc.c_str());
PyMethodDef higher_order_def =
    py::method_def<&degree_query<Query::HigherOrder>>("is_higher_order", higher_order_doc.c_str());
PyMethodDef dynamic_def = py::method_def<&degree_query<Query::Dynamic>>("is_dynamic_degree", dynamic_doc.c_str());

// The four queries take main-module function order positions 1 to 4.
py::FunctionRegistrar linear_registrar(py::ModuleId::Main, py::main_function_order(1), linear_def);
py::FunctionRegistrar quadratic_registrar(py::ModuleId::Main, py::main_function_order(2), quadratic_def);
py::FunctionRegistrar higher_order_registrar(py::ModuleId::Main, py::main_function_order(3), higher_order_def);
py::FunctionRegistrar dynamic_registrar(py::ModuleId::Main, py::main_function_order(4), dynamic_def);

}  // namespace

}  // namespace orv
