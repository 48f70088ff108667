// The module function replace(target, replacer), and the replacer that calls the user's
// callable.
#include <optional>
#include <utility>

#include "binding/args.hpp"
#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/python_error.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/decision_var_py.hpp"
#include "model/expression/operand/element_py.hpp"
#include "model/expression/operand/placeholder_py.hpp"
#include "model/expression/operand/subscript_py.hpp"
#include "model/model_py.hpp"
#include "replace/replacer.hpp"

namespace orv {

namespace {

// Runs `f`; a failure that only means "keep the node and rebuild it" gives none. Running out
// of memory or stack and exceptions that are not errors (KeyboardInterrupt, SystemExit) are
// never taken for that and pass through.
template <class F>
auto attempt_replacement(F&& f) -> std::optional<decltype(f())> {
  try {
    return f();
  } catch (const Error& e) {
    if (py::exhausted(e)) throw;
  } catch (const py::PythonError& e) {
    if (py::exhausted(e) || !e.matches(PyExc_Exception)) throw;
  }
  return std::nullopt;
}

DecisionVar decision_var_from_result(PyObject* result) {
  for (DecisionVar (*extract)(PyObject*) : {&extract_binary_var, &extract_integer_var, &extract_continuous_var,
                                            &extract_semi_integer_var, &extract_semi_continuous_var})
    if (auto d = py::attempt([&] { return extract(result); })) return std::move(*d);
  type_error("failed to convert into decision var");
}

// The user's callable (borrowed for the call). It gets one new object per node and may do
// anything, including raising or returning objects of any kind: every result is converted, and
// no borrow is held while it runs. Its exceptions are thrown as they are.
class CallableReplacer final : public Replacer {
 public:
  explicit CallableReplacer(PyObject* fn) : fn_(fn) {}

 private:
  py::Ref call(const py::Ref& node) const { return py::Ref::check(PyObject_CallOneArg(fn_, node.get())); }

  Expression offer_leaf(const Expression& node) override {
    return expression_from_py(call(expression_into_py(node)).get());
  }
  std::optional<Expression> offer(const Expression& node) override {
    return attempt_replacement([&] { return expression_from_py(call(expression_into_py(node)).get()); });
  }
  std::optional<ConditionalExpr> offer(const ConditionalExpr& node) override {
    return attempt_replacement([&] { return condition_from_py(call(condition_into_py(node)).get()); });
  }
  Placeholder offer_placeholder(const Placeholder& p) override {
    return extract_placeholder(call(placeholder_into_py(p)).get());
  }
  Element offer_element(const Element& e) override { return extract_element(call(element_into_py(e)).get()); }
  DecisionVar offer_decision_var(const DecisionVar& d) override {
    return decision_var_from_result(call(decision_var_into_py(d)).get());
  }
  Subscript offer_subscript(const Subscript& s) override {
    return extract_subscript(call(subscript_into_py(s)).get());
  }

  PyObject* fn_;
};

py::Ref replace(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("target"), py::required("replacer")};
  auto a = py::parse("replace", params, args, nargs, kwnames);
  // The replacer is checked before anything is done with the target.
  if (PyCallable_Check(a[1]) == 0) type_error("argument 'replacer': replacer must be callable");
  CallableReplacer replacer(a[1]);
  // Both readings copy the target, which therefore stays as it is whatever the replacer does.
  if (auto expr = py::attempt([&] { return expression_from_py(a[0]); }))
    return expression_into_py(replace_walk(replacer, *expr));
  if (auto problem = try_extract_problem(a[0])) return problem_into_py(replace_problem(replacer, *problem));
  type_error("argument 'target' must be an expression or a Problem");
}

const char* const replace_doc =
    "replace(target, replacer)\n--\n\n"
    "Replace expression nodes with the result of calling the replacer function.\n\n"
    "`replace` works on a single expression or on a `Problem` instance, and always returns a new\n"
    "object without modifying its input.\n\n"
    "For an expression, it walks down the expression tree and applies the replacer to each node.\n"
    "When the replacer returns the node it was given, `replace` walks into the node's children.\n\n"
    "For a `Problem`, it is equivalent to building a new problem from the replaced objective,\n"
    "constraints and custom penalty terms, including their \"forall\" fields.\n\n"
    "Args\n-----\n"
    "- `target`: An expression or a `Problem` instance.\n"
    "- `replacer`: A callable that takes one expression node and returns one expression node.\n\n"
    "Returns\n--------\n"
    "`obj`: A new expression or a new `Problem` instance.\n\n"
    "Raises\n-------\n"
    "`TypeError`: Raises if `target` is neither an expression nor a `Problem`, or if `replacer`\n"
    "is not callable.\n\n"
    "Examples\n---------\n"
    "Replace a placeholder with a binary variable.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\")\n"
    ">>> x = ov.BinaryVar(\"x\")\n"
    ">>> def replacer(node):\n"
    "...     if isinstance(node, ov.Placeholder) and node.name == \"a\":\n"
    "...         return x\n"
    "...     return node\n"
    ">>> ov.is_same(ov.replace(a + 1, replacer), x + 1)\n"
    "True\n\n"
    "```\n\n"
    "Replace a subscripted placeholder with a decision variable under the same subscripts.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\", ndim=1)\n"
    ">>> x = ov.BinaryVar(\"x\", shape=[10])\n"
    ">>> i = ov.Element(\"i\", belong_to=10)\n"
    ">>> def replacer(node):\n"
    "...     if isinstance(node, ov.Subscript) and ov.is_same(node.variable, a):\n"
    "...         return x[node.subscripts]\n"
    "...     return node\n"
    ">>> ov.is_same(ov.replace(ov.sum(i, a[i]), replacer), ov.sum(i, x[i]))\n"
    "True\n\n"
    "```\n\n"
    "Replace a decision variable throughout a problem.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> x = ov.BinaryVar(\"x\")\n"
    ">>> y = ov.BinaryVar(\"y\")\n"
    ">>> z = ov.BinaryVar(\"z\")\n"
    ">>> problem = ov.Problem(\"problem\")\n"
    ">>> problem += x + y\n"
    ">>> problem += ov.Constraint(\"constraint\", x + z <= 1)\n"
    ">>> def replacer(node):\n"
    "...     if isinstance(node, ov.BinaryVar) and node.name == \"x\":\n"
    "...         return y\n"
    "...     return node\n"
    ">>> replaced = ov.replace(problem, replacer)\n"
    ">>> any(ov.is_same(v, x) for v in ov.extract_variables(replaced))\n"
    "False\n\n"
    "```\n";

PyMethodDef replace_def = py::method_def<&replace>("replace", replace_doc);
py::FunctionRegistrar replace_registrar(py::ModuleId::Main, py::main_function_order(20), replace_def);

}  // namespace

}  // namespace orv
