/*
 * Exposes the Element record as the Python class `Element` and converts its sets between Python
 * and the record. The constructor parses the arguments, turns `belong_to` into a range or a set
 * through extract_belong_to, and builds the record with element_new. Indexing and `len_at` copy
 * the record out of the Python object. They then turn it into a subscripted variable or an array
 * operand, both of which refuse a scalar element with ModelingError. The member blocks are
 * attached to `element_class` by registrars during static initialization, and the class joins the
 * main module at position 5.
 */
#include "model/expression/operand/element_py.hpp"

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/element/range.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operand/subscript_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

// Python name, module, text signature and docstring of the class. Being constinit, it is built
// before the dynamic initializers of the registrars at the end of this file attach members to it.
constinit py::Class<Element> element_class{
    "Element", "orvalis", "(name, belong_to, *, latex=None, description=None)",
    "A class for creating an element\n\n"
    "The `Element` class is used to create an element, an index that runs over a set.\n"
    "Elements are used as the index of `SumOp` and `ProdOp` (summation and product over a set)\n"
    "and as the bound variable of a universal quantifier (the forall list of a constraint).\n\n"
    "The set an element belongs to is either a half-open range, whose lower bound is included\n"
    "and whose upper bound is excluded, or a `Placeholder`, `Element` or `Subscript` object with\n"
    "`ndim >= 1`. A range is usually given as a tuple `(start, end)`; a single number or scalar\n"
    "object is taken as the end of a range that starts at zero.\n\n"
    "The index operator (`[]`) of an element with `ndim >= 1` returns a `Subscript` object.\n\n"
    "Attributes\n-----------\n"
    "- `name` (`str`): The name of the element.\n"
    "- `ndim` (`int`): The number of dimensions of the element. The value is one less than the\n"
    "    value of `belong_to.ndim`.\n"
    "- `description` (`str`, optional): A description of the element.\n"
    "- `belong_to` (`Range | Placeholder | Element | Subscript`): The set the element belongs to.\n\n"
    "Args\n-----\n"
    "- `name` (`str`): A name of the element.\n"
    "- `belong_to` (`int | float | tuple | Placeholder | Element | Subscript | ...`): The set the\n"
    "    element belongs to.\n"
    "- `latex` (`str`, optional): A LaTeX-name of the element to be represented in Jupyter\n"
    "    notebook. It is set to `name` by default.\n"
    "- `description` (`str`, optional): A description of the element.\n\n"
    "Examples\n---------\n"
    "Create an element that belongs to the range from 0 to 10 given as a tuple.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> i = ov.Element(\"i\", belong_to=(0, 10))\n"
    "```\n\n"
    "Create an element that belongs to the range from 0 to 10 given as a number.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> i = ov.Element(\"i\", belong_to=10)\n"
    "```\n\n"
    "Create an element that belongs to the range from 0 to a scalar placeholder.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\")\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    "```\n\n"
    "Create an element that belongs to a 1-dimensional placeholder.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> E = ov.Placeholder(\"E\", ndim=1)\n"
    ">>> e = ov.Element(\"e\", belong_to=E)\n"
    "```\n\n"
    "Index an element that belongs to a 2-dimensional placeholder.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\", ndim=2)\n"
    ">>> e = ov.Element(\"e\", belong_to=a)\n"
    ">>> e[123]\n"
    "Element(name='e', belong_to=Placeholder(name='a', ndim=2))[NumberLit(value=123)]\n"
    "```\n"};

// ---------------------------------------------------------------------------------------------
// Conversions.

BelongTo extract_belong_to(PyObject* obj) {
  // An integer is tested first and becomes the end of a range from 0. For example, `belong_to=10`
  // gives Range(0, 10). range_new raises ValueError for `0`, since start equals end, and for a
  // negative integer, since start is larger.
  if (auto n = py::try_i64(obj)) return BelongTo::of(range_new(Expression::integer(0), Expression::integer(*n)));
  // A pair (start, end); lists are never ranges.
  if (PyTuple_Check(obj) && PyTuple_GET_SIZE(obj) == 2) {
    // Only a tuple of exactly two items gets here. If either item fails to convert, the tuple
    // falls through to the tests below instead of raising.
    std::optional<Expression> start = try_expression_from_py(PyTuple_GET_ITEM(obj, 0));
    // The end is converted only when the start converted, so a failing start skips the second
    // conversion.
    std::optional<Expression> end = start ? try_expression_from_py(PyTuple_GET_ITEM(obj, 1)) : std::nullopt;
    if (start && end) return BelongTo::of(range_new(std::move(*start), std::move(*end)));
  }
  // Anything else that converts to an expression becomes the end of a range from 0. For example, a
  // scalar `N = Placeholder("N")` gives Range(0, N). Only objects that fail this reach the
  // Placeholder, Element and Subscript tests.
  if (std::optional<Expression> e = try_expression_from_py(obj))
    return BelongTo::of(range_new(Expression::integer(0), std::move(*e)));
  // The object itself is the set, and element_new gives the element one dimension fewer. A
  // Placeholder with ndim=2 yields an element with ndim 1.
  if (auto p = py::try_extract(obj, placeholder_class)) return BelongTo::of(std::move(*p));
  if (auto e = py::try_extract(obj, element_class)) return BelongTo::of(std::move(*e));
  if (auto s = py::try_extract(obj, subscript_class)) return BelongTo::of(std::move(*s));
  // Raises TypeError, so control never leaves the function without a result.
  type_error("failed to convert into a set");
}

// Dispatches on the kind held in the BelongTo and builds the matching Python object through
// RecordIntoPy.
py::Ref belong_to_into_py(BelongTo b) { return walk::visit(b, RecordIntoPy{}); }

Element extract_element(PyObject* obj) { return py::extract(obj, element_class); }

// Builds the pair (Element object, condition object or None). A missing condition becomes None
// rather than an empty entry.
py::Ref conditional_element_into_py(Element e, std::optional<ConditionalExpr> condition) {
  py::Ref element = element_into_py(std::move(e));
  py::Ref cond = condition ? condition_into_py(std::move(*condition)) : py::none();
  // Both slots are filled by moving the references in, so the tuple owns them.
  py::Ref tuple = py::new_tuple(2);
  py::tuple_set(tuple, 0, std::move(element));
  py::tuple_set(tuple, 1, std::move(cond));
  return tuple;
}

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

// `name` and `belong_to` may be positional or keyword, while `latex` and `description` are
// keyword-only. convert_arg labels each failure with its argument name. The strings are converted
// before `belong_to`, so their errors are reported first.
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"), py::required("belong_to"), py::kw_optional("latex"),
                                     py::kw_optional("description")};
  auto a = py::parse_new("Element.__new__", params, args, kwargs);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(a[2]); });
  OptString description = py::convert_arg("description", [&] { return py::to_opt_string(a[3]); });
  // Converted by the operation itself: its errors carry no argument prefix.
  BelongTo set = extract_belong_to(a[1]);
  // element_new takes the description before the latex, the reverse of the order they were parsed
  // in.
  return py::new_instance<Element>(type,
                                   element_new(std::move(name), std::move(set), std::move(description), std::move(latex)));
}

py::Ref name(const Element& e) { return py::from_string(e.name); }
py::Ref ndim(const Element& e) { return py::from_u64(e.ndim); }
py::Ref belong_to(const Element& e) { return belong_to_into_py(e.belong_to); }
// An absent description is returned as None, not as an empty string.
py::Ref description(const Element& e) { return e.description ? py::from_string(*e.description) : py::none(); }

// The tuple has shape_tuple_length(ndim) entries. Each entry is filled from the element viewed as
// an array operand.
py::Ref shape(const Element& e) {
  Py_ssize_t n = shape_tuple_length(e.ndim);
  py::Ref tuple = py::new_tuple(static_cast<std::size_t>(n));
  // Returns before element_as_array_operand, which raises ModelingError for a scalar element. An
  // empty tuple is therefore the shape of a scalar element.
  if (n == 0) return tuple;
  fill_axis_lengths(tuple, element_as_array_operand(e), n);
  return tuple;
}

// Parses `axis` plus the optional LaTeX and description, and builds the ArrayLength of the element
// along that axis. The parsed arguments go with it to len_at_into_py. A scalar element fails in
// element_as_array_operand with ModelingError.
py::Ref len_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  LenAtArgs a = parse_len_at("Element.len_at", args, nargs, kwnames);
  // The record is copied out of the Python object because the conversion functions take it by
  // value.
  Element e = *py::borrow<Element>(self);
  return len_at_into_py(array_length_new(element_as_array_operand(std::move(e)), a.axis, std::nullopt, std::nullopt),
                        std::move(a));
}

// The element becomes a subscripted variable inside the callback handed to subscript_getitem. A
// scalar element raises ModelingError there. For an element of a 2-dimensional placeholder (ndim
// 1), `e[123]` gives a Subscript with ndim 0.
py::Ref getitem(PyObject* self, PyObject* key) {
  Element e = *py::borrow<Element>(self);
  return subscript_getitem([&] { return element_as_subscripted(std::move(e)); }, key);
}

// Arithmetic and printing members shared with other expression classes, specialized with Element's
// receiver, its printer and its `latex` field.
ArithmeticClassBlocks<Element, element_class, &element_receiver, &print_element, &Element::latex> shared_blocks;

// Fills only the mapping subscript slot, so Python's `[]` on an Element reaches getitem.
const py::MemberBlock item_block{{}, {}, {{Py_mp_subscript, reinterpret_cast<void*>(&py::binary_slot<&getitem>)}}, {}};
// `len_at`, the five read-only attributes and the `__new__` slot that routes construction to
// construct.
const py::MemberBlock own{
    {py::method_def<&len_at>("len_at",
                             "len_at($self, axis, *, latex=None, description=None)\n--\n\n"
                             "Return the length of the element along the given axis as an `ArrayLength` object.")},
    {getter_def<Element, &name>("name"), getter_def<Element, &ndim>("ndim"),
     getter_def<Element, &belong_to>("belong_to"), getter_def<Element, &description>("description"),
     getter_def<Element, &shape>("shape")},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)}},
    {}};
// Each registrar attaches its block to `element_class` when static initialization reaches it.
py::BlockRegistrar item_registrar(element_class, item_block);
py::BlockRegistrar own_registrar(element_class, own);
// Lists the class in the main module at ordering position 5.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(5), element_class);

}  // namespace

}  // namespace orv
