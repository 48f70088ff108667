/*
 * Exposes the Placeholder record as the Python class `Placeholder`. The constructor converts each
 * optional argument only when it is present and leaves the ndim/shape agreement to
 * placeholder_new. The `shape` getter shows the stored entries, or one ArrayLength per axis when
 * no shape was stored. `len_at` and indexing copy the record out of the Python object and go
 * through placeholder_len_at and placeholder_as_subscripted, which refuse scalars with
 * ModelingError. The member blocks are attached by registrars, and the class joins the main module
 * at position 3.
 */
#include "model/expression/operand/placeholder_py.hpp"

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/classes_py.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operand/subscript_py.hpp"
#include "model/expression/operator_protocol_py.hpp"
#include "model/expression/record_getters_py.hpp"

namespace orv {

// Python name, module, text signature and docstring. Being constinit, it exists before the
// registrars below run.
constinit py::Class<Placeholder> placeholder_class{
    "Placeholder", "orvalis", "(name, *, ndim=None, shape=None, dtype=None, jagged=False, latex=None, description=None)",
    "A class for creating a placeholder\n\n"
    "The `Placeholder` class is used to create a placeholder object, a symbol that is replaced by\n"
    "a numerical value (a scalar, a dense array or a jagged array given as instance data) when\n"
    "the problem is solved.\n\n"
    "Indexing a placeholder with `ndim >= 1` gives a `Subscript` object.\n\n"
    "Attributes\n-----------\n"
    "- `name` (`str`): The name of the placeholder.\n"
    "- `ndim` (`int`): The number of dimensions of the placeholder.\n"
    "- `shape` (`tuple`): The (partial) shape of the placeholder; an axis of unknown length is\n"
    "    shown as the `ArrayLength` of the placeholder along that axis.\n"
    "- `dtype` (`DataType`, optional): The data type of the values of the placeholder.\n"
    "- `jagged` (`bool`): Whether the placeholder is a jagged array.\n"
    "- `description` (`str`, optional): A description of the placeholder.\n\n"
    "Args\n-----\n"
    "- `name` (`str`): A name of the placeholder.\n"
    "- `ndim` (`int`, optional): The number of dimensions of the placeholder. Defaults to `0`.\n"
    "    When `shape` is given too, `ndim` must be equal to the length of `shape`.\n"
    "- `shape` (`list`, optional): The (partial) shape of the placeholder, used for random data\n"
    "    generation; `None` marks an axis of unknown length. Defaults to `None`.\n"
    "- `dtype` (`DataType`, optional): The data type of the placeholder, used for random data\n"
    "    generation. Defaults to `None`.\n"
    "- `jagged` (`bool`, optional): Whether the placeholder is a jagged array, used for random\n"
    "    data generation; ignored when the placeholder is a scalar. Defaults to `False`.\n"
    "- `latex` (`str`, optional): A LaTeX-name of the placeholder to be represented in Jupyter\n"
    "    notebook. It is set to `name` by default.\n"
    "- `description` (`str`, optional): A description of the placeholder.\n\n"
    "Raises\n-------\n"
    "- `TypeError`: Raises if a float value is given as `ndim`.\n"
    "- `OverflowError`: Raises if a negative value is given as `ndim`.\n\n"
    "Examples\n---------\n"
    "Create a scalar (dimensionless) placeholder whose name is \"a\".\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\")\n"
    "```\n\n"
    "Create a 2-dimensional placeholder whose name is \"m\".\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> m = ov.Placeholder(\"m\", ndim=2)\n"
    "```\n\n"
    "Create a 2-dimensional placeholder and index it.\n\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> a = ov.Placeholder(\"a\", ndim=2)\n"
    ">>> a[123]\n"
    "Placeholder(name='a', ndim=2)[NumberLit(value=123)]\n"
    "```\n"};

Placeholder extract_placeholder(PyObject* obj) { return py::extract(obj, placeholder_class); }

namespace {

// Converts any sequence accepted by to_vec_of. A None item marks an axis of unknown length, and
// any other item must convert through expression_from_py, whose error propagates.
std::vector<std::optional<Expression>> shape_from_py(PyObject* obj) {
  return py::to_vec_of<std::optional<Expression>>(obj, [](PyObject* item) -> std::optional<Expression> {
    if (item == Py_None) return std::nullopt;
    return expression_from_py(item);
  });
}

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"),      py::kw_optional("ndim"),  py::kw_optional("shape"),
                                     py::kw_optional("dtype"),  py::kw_optional("jagged"), py::kw_optional("latex"),
                                     py::kw_optional("description")};
  auto a = py::parse_new("Placeholder.__new__", params, args, kwargs);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  std::optional<std::uint64_t> ndim;
  // `ndim`, `shape` and `dtype` stay empty optionals unless given, which lets placeholder_new tell
  // ndim-only, shape-only and neither apart.
  if (a.given(1)) ndim = py::convert_arg("ndim", [&] { return py::to_u64(a[1]); });
  std::optional<std::vector<std::optional<Expression>>> shape;
  if (a.given(2)) shape = py::convert_arg("shape", [&] { return shape_from_py(a[2]); });
  std::optional<DataType> dtype;
  if (a.given(3)) dtype = py::convert_arg("dtype", [&] { return extract_data_type(a[3]); });
  bool jagged = false;
  // Defaults to false when the argument is absent.
  if (a[4] != nullptr) jagged = py::convert_arg("jagged", [&] { return py::to_bool(a[4]); });
  OptString latex = py::convert_arg("latex", [&] { return py::to_opt_string(a[5]); });
  OptString description = py::convert_arg("description", [&] { return py::to_opt_string(a[6]); });
  // The ndim/shape mismatch ValueError is raised here, only after every argument has converted.
  Placeholder p = placeholder_new(std::move(name), ndim, std::move(shape), dtype, jagged, std::move(description),
                                  std::move(latex));
  return py::new_instance<Placeholder>(type, std::move(p));
}

py::Ref name(const Placeholder& p) { return py::from_string(p.name); }
py::Ref ndim(const Placeholder& p) { return py::from_u64(p.ndim); }
py::Ref jagged(const Placeholder& p) { return py::boolean(p.jagged); }
py::Ref description(const Placeholder& p) { return p.description ? py::from_string(*p.description) : py::none(); }
py::Ref dtype(const Placeholder& p) { return p.dtype ? py::new_object(data_type_class, *p.dtype) : py::none(); }

// When a shape was stored, each entry goes through placeholder_shape_item. For example, shape=[3,
// None] gives the expression 3 and the ArrayLength along axis 1.
py::Ref shape(const Placeholder& p) {
  if (p.shape) {
    const std::vector<std::optional<Expression>>& entries = *p.shape;
    py::Ref tuple = py::new_tuple(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
      py::tuple_set(tuple, i, expression_into_py(placeholder_shape_item(p, i, entries[i])));
    return tuple;
  }
  // With no stored shape (ndim given alone), every axis is shown as an ArrayLength.
  // placeholder_len_at raises for a scalar, so the loop must only reach it for positive n.
  Py_ssize_t n = shape_tuple_length(p.ndim);
  py::Ref tuple = py::new_tuple(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i)
    py::tuple_set(tuple, static_cast<std::size_t>(i),
                  array_length_into_py(placeholder_len_at(p, static_cast<std::uint64_t>(i))));
  return tuple;
}

// Parses `axis`, LaTeX and description, and passes the ArrayLength from placeholder_len_at
// together with those arguments to len_at_into_py. A scalar placeholder fails with ModelingError.
py::Ref len_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  LenAtArgs a = parse_len_at("Placeholder.len_at", args, nargs, kwnames);
  Placeholder p = *py::borrow<Placeholder>(self);
  return len_at_into_py(placeholder_len_at(std::move(p), a.axis), std::move(a));
}

// The conversion happens inside the callback given to subscript_getitem, where a scalar
// placeholder raises ModelingError. For a 2-dimensional `a`, `a[123]` is a Subscript with ndim 1.
py::Ref getitem(PyObject* self, PyObject* key) {
  Placeholder p = *py::borrow<Placeholder>(self);
  return subscript_getitem([&] { return placeholder_as_subscripted(std::move(p)); }, key);
}

// Shared arithmetic and printing members, specialized with Placeholder's receiver, its printer and
// its `latex` field.
ArithmeticClassBlocks<Placeholder, placeholder_class, &placeholder_receiver, &print_placeholder, &Placeholder::latex>
    shared_blocks;

// Only the mapping subscript slot, so `[]` reaches getitem.
const py::MemberBlock item_block{{}, {}, {{Py_mp_subscript, reinterpret_cast<void*>(&py::binary_slot<&getitem>)}}, {}};
// `len_at`, six read-only attributes and the `__new__` slot.
const py::MemberBlock own{
    {py::method_def<&len_at>("len_at",
                             "len_at($self, axis, *, latex=None, description=None)\n--\n\n"
                             "Return the length of the placeholder along the given axis as an `ArrayLength` object.")},
    {getter_def<Placeholder, &name>("name"), getter_def<Placeholder, &ndim>("ndim"),
     getter_def<Placeholder, &shape>("shape"), getter_def<Placeholder, &dtype>("dtype"),
     getter_def<Placeholder, &jagged>("jagged"), getter_def<Placeholder, &description>("description")},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)}},
    {}};
py::BlockRegistrar item_registrar(placeholder_class, item_block);
py::BlockRegistrar own_registrar(placeholder_class, own);
// Lists the class in the main module at ordering position 3.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(3), placeholder_class);

}  // namespace

}  // namespace orv
