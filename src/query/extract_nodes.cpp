// extract_nodes: every node of a model object whose class is one of the given types, as new
// objects, in the order of the canonical walk (a node before its parts).
#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/object.hpp"
#include "model/expression/classes.hpp"
#include "model/expression/conversion.hpp"
#include "query/model_object.hpp"

namespace orv {

namespace {

// The types named by the second argument; references are held for the call.
std::vector<py::Ref> read_class_or_tuple(PyObject* value) {
  // A single type yields one entry. A tuple yields one entry per item, and each non-type item goes
  // to unsupported_object. An empty tuple gives an empty filter, so extract_nodes returns an empty
  // list without walking. Anything else is a type error.
  std::vector<py::Ref> filter;
  if (PyType_Check(value)) {
    filter.push_back(py::Ref::borrow(value));
    return filter;
  }
  if (PyTuple_Check(value)) {
    const Py_ssize_t n = PyTuple_GET_SIZE(value);
    filter.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* item = PyTuple_GET_ITEM(value, i);
      if (!PyType_Check(item)) unsupported_object(item, /*lenient=*/true);
      filter.push_back(py::Ref::borrow(item));
    }
    return filter;
  }
  py::type_error("2nd arg of extract_node() must be a type or tuple of types, but the given type is " +
                 recorded_type_name(Py_TYPE(value)));
}

// Holds a reference to the caller's filter vector, which must outlive the collector. Matches are
// appended to `found` in walk order.
struct NodeCollector : walk::Steps<NodeCollector> {
  const std::vector<py::Ref>& filter;
  py::Ref found;

  NodeCollector(const std::vector<py::Ref>& f, py::Ref list) : filter(f), found(std::move(list)) {}

  // Appends a new object of the node's class when the filter names that very class; the
  // object is only made on a match.
  template <class R, class Make>
  void test(py::Class<R>& cls, Make&& make) {
    // Classes are compared by identity only, so a base class or subclass named in the filter never
    // matches a node.
    auto* type = reinterpret_cast<PyObject*>(py::class_type(cls));
    for (const py::Ref& t : filter) {
      if (t.get() != type) continue;
      // The object is built only on a match. The return after the first hit means a type listed
      // twice still appends one object per node.
      py::Ref object = make();
      py::check(PyList_Append(found.get(), object.get()));
      return;
    }
  }

  // Literals and placeholders are tested with no further walk from here.
  void number_lit(const NumericValue& v) {
    test(number_lit_class, [&] { return number_lit_into_py(v); });
  }
  void placeholder(const Placeholder& p) {
    test(placeholder_class, [&] { return placeholder_into_py(p); });
  }
  void element(const Element& e) {
    test(element_class, [&] { return element_into_py(e); });
    // The node is tested before its set is walked, keeping a node ahead of its parts in the
    // result.
    walk::element_set(*this, e.belong_to);
  }
  void decision_var(const DecisionVar& d) {
    test(decision_var_class(d.kind), [&] { return decision_var_into_py(d); });
    // A decision variable is tested first, then its parts are walked.
    walk::decision_var_parts(*this, d);
  }
  void subscript_node(const Subscript& s) {
    // Only the subscript node itself is tested here; no parts are walked from this step.
    test(subscript_class, [&] { return subscript_into_py(s); });
  }
  void array_length(const ArrayLength& a) {
    test(array_length_class, [&] { return array_length_into_py(a); });
    // An array-length node is tested before the walk moves into its array.
    walk::array_operand(*this, a.array);
  }
  // The class is chosen by operator kind. Kinds other than unary, binary and commutative operators
  // add nothing here.
  void operator_node(const Expression& e) {
    auto make = [&] { return expression_into_py(e); };
    switch (e.kind()) {
      case ExprKind::UnaryOp: test(unary_op_class(e.unary().kind), make); return;
      case ExprKind::BinaryOp: test(binary_op_class(e.binary().kind), make); return;
      case ExprKind::CommutativeOp: test(commutative_op_class(e.commutative().kind), make); return;
      default: return;
    }
  }
  void reduction(const ReductionOp& r) {
    test(reduction_op_class(r.kind), [&] { return reduction_op_into_py(r); });
    // After the reduction node is tested, the base step walks its parts.
    walk::Steps<NodeCollector>::reduction(r);
  }
  void condition_node(const ConditionalExpr& c) {
    auto make = [&] { return condition_into_py(c); };
    // A conditional is either a comparison or a logical operator, and each kind has its own class
    // table.
    if (c.is_comparison())
      test(comparison_op_class(c.comparison().kind), make);
    else
      test(logical_op_class(c.logical().kind), make);
  }
};

// The filter is converted before the object, so a bad type argument is reported first. The walk
// runs only when the filter is non-empty.
py::Ref extract_nodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("obj"), py::required("class_or_tuple")};
  auto a = py::parse("extract_nodes", params, args, nargs, kwnames);
  const std::vector<py::Ref> filter = py::convert_arg("class_or_tuple", [&] { return read_class_or_tuple(a[1]); });
  const ModelObject object = model_object_from_py(a[0]);
  NodeCollector collector(filter, py::Ref::check(PyList_New(0)));
  if (!filter.empty()) walk::model_object(collector, object);
  return std::move(collector.found);
}

const char* const extract_nodes_doc =
    "extract_nodes(obj, class_or_tuple)\n--\n\n"
    "Extract all nodes from the given object.\n\n"
    "Args\n-----\n"
    "- `obj`: An expression defined by Orvalis's module, or a `Problem`, `Constraint`, `CustomPenaltyTerm`, or a "
    "list of forall object.\n"
    "- `class_or_tuple`: A type or tuple of types of nodes to be extracted.\n\n"
    "Returns\n--------\n"
    "`list`: A list of nodes whose type is `type`.\n\n"
    "Examples\n---------\n"
    "Extract the placeholders of a sum of two placeholders.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\")\n"
    ">>> b = ov.Placeholder(\"b\")\n"
    ">>> nodes = ov.extract_nodes(a + b, ov.Placeholder)\n"
    ">>> ov.is_same(nodes, [a, b])\n"
    "True\n\n"
    "```\n\n"
    "Extract the binary variables and the placeholders of an expression.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\")\n"
    ">>> b = ov.Placeholder(\"b\")\n"
    ">>> x = ov.BinaryVar(\"x\")\n"
    ">>> y = ov.BinaryVar(\"y\")\n"
    ">>> nodes = ov.extract_nodes(a * x + b * y + 1, (ov.BinaryVar, ov.Placeholder))\n"
    ">>> ov.is_same(nodes, [a, x, b, y])\n"
    "True\n\n"
    "```\n";

PyMethodDef extract_nodes_def = py::method_def<&extract_nodes>("extract_nodes", extract_nodes_doc);
// Registers `extract_nodes` in the main module at function order position 5.
py::FunctionRegistrar extract_nodes_registrar(py::ModuleId::Main, py::main_function_order(5), extract_nodes_def);

}  // namespace

}  // namespace orv
