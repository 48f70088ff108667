/*
 * Defines the constructor-less Python class DummyIndexedVar and the reading of a decision
 * variable's [] argument into items. A record is built from those items by turning each slice into
 * a dummy element. The sum and prod methods rebuild the plain subscript from a record and wrap it
 * in a reduction over its dummies. The flow is decision_var_getitem, then extract_index_items,
 * then dummy_indexed_var_from_items, and later sum or prod.
 */
#include "model/expression/operand/dummy_indexed_var_py.hpp"

#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/dummy_indexed_var.hpp"
#include "model/expression/operator/reduction_op.hpp"

namespace orv {

constinit py::Class<DummyIndexedVar> dummy_indexed_var_class{
    "DummyIndexedVar", "orvalis", nullptr,
    "A class for representing a subscripted variable with dummy indices\n\n"
    "This class is an intermediate representation to support syntactic sugar of sum/prod with slices:\n"
    "subscripting a decision variable with a slice gives an object of this class, and its `sum` and\n"
    "`prod` methods turn it into a `SumOp` or a `ProdOp` over the sliced axes.\n\n"
    "Note that this class does not have a constructor.\n"};

namespace {

// The exact type test means a subclass of slice is not read as a slice here.
bool is_exact_slice(PyObject* o) { return Py_TYPE(o) == &PySlice_Type; }

std::optional<std::vector<py::Ref>> try_sequence_items(PyObject* o) {
  // A str is refused as a sequence so a string index is never split into its characters.
  if (PyUnicode_Check(o) || !PySequence_Check(o)) return std::nullopt;
  return py::attempt([&] { return py::to_vec(o); });
}

}  // namespace

IndexItems extract_index_items(PyObject* index) {
  IndexItems out;
  // A single expression is tried first, so a value it accepts never reaches the slice or sequence
  // readings.
  if (std::optional<Expression> e = try_expression_from_py(index)) {
    out.items.push_back(Item{std::move(*e)});
    return out;
  }
  if (is_exact_slice(index)) {
    out.has_slice = true;
    out.items.push_back(Item{py::Ref::borrow(index)});
    return out;
  }
  // One pass serves both sequence readings: all expressions, or expressions and slices.
  if (std::optional<std::vector<py::Ref>> elements = try_sequence_items(index)) {
    bool readable = true;
    out.items.reserve(elements->size());
    // Items keep written order; the first element that is neither a slice nor an expression stops
    // the loop.
    for (py::Ref& element : *elements) {
      if (is_exact_slice(element.get())) {
        out.has_slice = true;
        out.items.push_back(Item{std::move(element)});
      } else if (std::optional<Expression> e = try_expression_from_py(element.get())) {
        out.items.push_back(Item{std::move(*e)});
      } else {
        readable = false;
        break;
      }
    }
    if (readable) return out;
  }
  // E.g. an index (0, "a") fails at its second element and raises "Invalid index: (0, 'a')".
  raise(ErrorKind::IndexError, "Invalid index: " + py::str_of(index));
}

DummyIndexedVar dummy_indexed_var_from_items(DecisionVar var, std::vector<Item> items) {
  std::vector<Expression> subscripts;
  subscripts.reserve(items.size());
  std::vector<Element> dummies;
  // i is the written position, so expression items also count toward axis numbers: x[0, :] makes
  // its dummy at axis 1.
  for (std::size_t i = 0; i < items.size(); ++i) {
    Item& item = items[i];
    if (!item.is_slice()) {
      subscripts.push_back(std::get<1>(std::move(item.v)));
      continue;
    }
    const auto* slice = reinterpret_cast<const PySliceObject*>(item.slice());
    // A start of None becomes the integer 0.
    Expression start = slice->start == Py_None ? Expression::integer(0) : expression_from_py(slice->start);
    // No stop: the axis length, which a missing axis does not have.
    Expression stop =
        slice->stop != Py_None ? expression_from_py(slice->stop) : dummy_slice_stop(var, i, items.size());
    // Start and stop are converted before the step is checked, so their conversion errors come
    // first; a step raises before any dummy is made.
    if (slice->step != Py_None) refuse_slice_step(var, i, expression_from_py(slice->step));
    Element dummy = dummy_element_new(var, i, std::move(start), std::move(stop));
    // One copy goes into dummies while the original, as an expression, takes the slice's place
    // among the subscripts.
    dummies.push_back(dummy);
    subscripts.push_back(element_as_expression(std::move(dummy)));
  }
  return dummy_indexed_var_new(std::move(var), std::move(subscripts), std::move(dummies));
}

namespace {

constexpr const char* kSumDoc =
    "sum($self)\n--\n\n"
    "Take a sum of the decision variable over the elements for which the slice is given and return a SumOp object.\n\n"
    "Returns\n--------\n"
    "`SumOp`: A `SumOp` object whose indices are the dummy elements made for the slices, the first slice outermost.\n\n"
    "Note\n-----\n"
    "A dummy index is made for each slice by the following rules:\n"
    "- name: `__dummy_{decision_var.name}_{axis}`\n"
    "- range: from `0` (by default) to the length of the axis (by default)\n"
    "- description: `dummy index at {axis} for {decision_var.name}`\n"
    "- latex: `\\\\ast_{axis}`\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> n = ov.Placeholder(\"n\")\n"
    ">>> x = ov.BinaryVar(\"x\", shape=(n, n))\n"
    ">>> j = ov.Element(\"j\", belong_to=n)\n"
    ">>> y = x[:, j].sum()\n"
    "```\n\n"
    "The last line is the same as\n\n"
    "```python\n"
    ">>> i = ov.Element(\"__dummy_x_0\", belong_to=n)\n"
    ">>> y = ov.sum(i, x[i, j])\n"
    "```\n";

constexpr const char* kProdDoc =
    "prod($self)\n--\n\n"
    "Take a prod of the decision variable over the elements for which the slice is given and return a `ProdOp` object.\n\n"
    "Returns\n--------\n"
    "`ProdOp`: A `ProdOp` object whose indices are the dummy elements made for the slices, the first slice outermost.\n\n"
    "Note\n-----\n"
    "A dummy index is made for each slice by the following rules:\n"
    "- name: `__dummy_{decision_var.name}_{axis}`\n"
    "- range: from `0` (by default) to the length of the axis (by default)\n"
    "- description: `dummy index at {axis} for {decision_var.name}`\n"
    "- latex: `\\\\ast_{axis}`\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> n = ov.Placeholder(\"n\")\n"
    ">>> x = ov.BinaryVar(\"x\", shape=(n, n))\n"
    ">>> j = ov.Element(\"j\", belong_to=n)\n"
    ">>> y = x[:, j].prod()\n"
    "```\n\n"
    "The last line is the same as\n\n"
    "```python\n"
    ">>> i = ov.Element(\"__dummy_x_0\", belong_to=n)\n"
    ">>> y = ov.prod(i, x[i, j])\n"
    "```\n";

template <ReductionOpKind Kind>
py::Ref reduce(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  // Any positional or keyword argument is refused, with the method's name in the message.
  py::parse_none(Kind == ReductionOpKind::Sum ? "DummyIndexedVar.sum" : "DummyIndexedVar.prod", nargs, kwnames);
  auto recv = py::borrow<DummyIndexedVar>(self);
  // The subscript is rebuilt from the record on each call, so scalar and count errors surface
  // here.
  Expression operand = subscript_as_expression(dummy_indexed_var_to_subscript(*recv));
  Index index;
  index.reserve(recv->dummies.size());
  // Each dummy becomes an index item without a condition, in written order, which makes the first
  // slice outermost.
  for (const Element& e : recv->dummies) index.push_back(IndexItem{e, std::nullopt});
  return reduction_op_into_py(reduction_op_from_index(Kind, std::move(index), std::move(operand)));
}

// The block holds only the two methods; its other three parts are empty.
const py::MemberBlock methods{{py::method_def<&reduce<ReductionOpKind::Sum>>("sum", kSumDoc),
                               py::method_def<&reduce<ReductionOpKind::Prod>>("prod", kProdDoc)},
                              {},
                              {},
                              {}};
py::BlockRegistrar methods_registrar(dummy_indexed_var_class, methods);
// Uses ordering key 8 in the main module.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(8), dummy_indexed_var_class);
}  // namespace

}  // namespace orv
