// extract_nodes: every node of a model object whose class is one of the given types, as new
// objects, in the order of the canonical walk (a node before its parts).
#include <string>
#include <unordered_set>
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/object.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "query/model_object_py.hpp"

namespace orv {

namespace {

// The types named by the second argument; references are held for the call.
std::vector<py::Ref> read_class_or_tuple(PyObject* value) {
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
  type_error("2nd arg of extract_node() must be a type or tuple of types, but the given type is " +
             recorded_type_name(Py_TYPE(value)));
}

// The class of each node.
PyTypeObject* type_of(const NumericValue&) { return py::class_type(number_lit_class); }
PyTypeObject* type_of(const Placeholder&) { return py::class_type(placeholder_class); }
PyTypeObject* type_of(const Element&) { return py::class_type(element_class); }
PyTypeObject* type_of(const DecisionVar& d) { return py::class_type(decision_var_class(d.kind)); }
PyTypeObject* type_of(const Subscript&) { return py::class_type(subscript_class); }
PyTypeObject* type_of(const ArrayLength&) { return py::class_type(array_length_class); }
PyTypeObject* type_of(const UnaryOp& u) { return py::class_type(unary_op_class(u.kind)); }
PyTypeObject* type_of(const BinaryOp& b) { return py::class_type(binary_op_class(b.kind)); }
PyTypeObject* type_of(const CommutativeOp& c) { return py::class_type(commutative_op_class(c.kind)); }
PyTypeObject* type_of(const ReductionOp& r) { return py::class_type(reduction_op_class(r.kind)); }
PyTypeObject* type_of(const ComparisonOp& c) { return py::class_type(comparison_op_class(c.kind)); }
PyTypeObject* type_of(const LogicalOp& l) { return py::class_type(logical_op_class(l.kind)); }

// Every node is tested before its parts are walked; a new object of the node's class is
// appended when the filter names that very class, and only then made. Every meeting of a node
// counts, so a definition part is walked again at every use unless it yielded nothing before.
struct NodeCollector : walk::Steps<NodeCollector> {
  const std::vector<py::Ref>& filter;
  py::Ref found;
  std::unordered_set<const ExprNode*> barren;

  NodeCollector(const std::vector<py::Ref>& f, py::Ref list) : filter(f), found(std::move(list)) {}

  void definition_part(const Expression& e) {
    if (barren.contains(&e.node())) return;
    const Py_ssize_t before = PyList_GET_SIZE(found.get());
    walk::canonical(*this, e);
    if (PyList_GET_SIZE(found.get()) == before) barren.insert(&e.node());
  }

  template <class R>
  void node(const R& record) {
    const auto* type = reinterpret_cast<PyObject*>(type_of(record));
    for (const py::Ref& t : filter)
      if (t.get() == type) return append(record);
  }

  // Out of line, so that the walk's own frames stay small on deep trees.
  template <class R>
  [[gnu::noinline]] void append(const R& record) {
    py::Ref object = RecordIntoPy{}(record);
    py::check(PyList_Append(found.get(), object.get()));
  }
};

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
py::FunctionRegistrar extract_nodes_registrar(py::ModuleId::Main, py::main_function_order(5), extract_nodes_def);

}  // namespace

}  // namespace orv
