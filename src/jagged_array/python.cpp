/*
 * Exposes JaggedArray to Python: a constructor reads a nested list or tuple, and the class offers
 * the `dim` getter, `get` and subscripting for a number, `size_at` for a row length, str output
 * and equality. deserialize_py_jagged_value builds the tree recursively, and
 * JaggedArray::from_tree then checks that the rows agree on a depth. Lookups convert the index
 * argument to unsigned integers and turn a failed lookup into IndexError "Invalid index". The
 * registrar objects at the end attach the member block to the class and the class to the main
 * module.
 */
#include "jagged_array/python.hpp"

#include <string>
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "util/stack_guard.hpp"
#include "util/value_text.hpp"

namespace orv {

// The class object: its name, module, text signature, docstring and a mapping_style flag left off.
constinit py::Class<JaggedArray> jagged_array_class{
    "JaggedArray", "orvalis", "(obj)",
    "Jagged array, a multi-dimensional array where each element can be an array of different length.\n\n"
    "It is made from a nested list (or tuple) of numbers. Its number of dimensions is the depth of\n"
    "the nesting; empty lists fit any depth.\n\n"
    "Args\n-----\n"
    "- `obj` (`list`): A number or a nested list of numbers.\n\n"
    "Attributes\n-----------\n"
    "- `dim` (`int`): The number of dimensions.\n\n"
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> arr = ov.JaggedArray([[[1, 2], [3, 4, 5]], [[6]]])\n"
    ">>> arr.dim\n3\n"
    ">>> arr[0, 1, 2]\n5.0\n"
    ">>> arr[0, 0, 2]\nTraceback (most recent call last):\n...\nIndexError: Invalid index\n"
    ">>> arr[0, 0]\nTraceback (most recent call last):\n...\nIndexError: Invalid index\n"
    ">>> arr.size_at([])\n2\n"
    ">>> arr.size_at([0])\n2\n"
    ">>> arr.size_at([1])\n1\n"
    ">>> arr.size_at([0, 0])\n2\n"
    ">>> arr.size_at([0, 1])\n3\n"
    ">>> arr.size_at([1, 0])\n1\n"
    "```\n",
    /*mapping_style=*/false};

namespace {

// Appended to every message raised through refuse.
constexpr const char* kExpected = ", expected a scalar or nested list of scalars";

[[noreturn]] void refuse(const std::string& description) {
  raise(ErrorKind::RuntimeError, "invalid type: " + description + kExpected);
}

// The text of the object's type, used in the "Unsupported type" message.
std::string type_repr(PyObject* o) {
  return py::str_of(reinterpret_cast<PyObject*>(Py_TYPE(o)));
}

// The text in double quotes with backslash escapes.
std::string quoted(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  // Owns the fallback bytes, so that `p` stays valid until append_debug_quoted has read them.
  py::Ref replaced;
  if (p == nullptr) {
    // Lone surrogates: shown replaced.
    PyErr_Clear();
    replaced = py::Ref::check(PyUnicode_AsEncodedString(s, "utf-8", "replace"));
    p = PyBytes_AS_STRING(replaced.get());
    n = PyBytes_GET_SIZE(replaced.get());
  }
  std::string out;
  append_debug_quoted(out, std::string_view(p, static_cast<std::size_t>(n)));
  return out;
}

}  // namespace

JaggedArrayTree deserialize_py_jagged_value(PyObject* value) {
  // Each nesting level of the input adds one recursive call.
  check_stack();
  // Dicts are refused before the list and tuple test.
  if (PyDict_Check(value)) refuse("map");
  if (PyList_Check(value) || PyTuple_Check(value)) {
    const bool is_list = PyList_Check(value);
    std::vector<JaggedArrayTree> children;
    Py_ssize_t n = is_list ? PyList_GET_SIZE(value) : PyTuple_GET_SIZE(value);
    children.reserve(static_cast<std::size_t>(n));
    // The bound is read again on each pass, so the index never runs past the list's current
    // length.
    for (Py_ssize_t i = 0; i < (is_list ? PyList_GET_SIZE(value) : PyTuple_GET_SIZE(value)); ++i) {
      py::Ref item = py::Ref::borrow(is_list ? PyList_GET_ITEM(value, i) : PyTuple_GET_ITEM(value, i));
      children.push_back(deserialize_py_jagged_value(item.get()));
    }
    return JaggedArrayTree::make_node(std::move(children));
  }
  if (PyUnicode_Check(value)) refuse("string " + quoted(value));
  // Checked before PyLong_Check because bool is a subclass of int; without it True would be read
  // as the number 1.0.
  if (Py_IS_TYPE(value, &PyBool_Type)) refuse(std::string("boolean `") + (value == Py_True ? "true" : "false") + "`");
  if (PyLong_Check(value)) {
    // Ints outside the long long range raise the pending OverflowError. Ints inside it are
    // converted to double, which rounds above 2^53: 2^53 + 1 becomes 9007199254740992.0.
    long long v = PyLong_AsLongLong(value);
    if (v == -1 && PyErr_Occurred()) py::throw_python_error();
    return JaggedArrayTree::make_leaf(static_cast<double>(v));
  }
  // Float subclasses are accepted as well, read through their stored double.
  if (PyFloat_Check(value)) return JaggedArrayTree::make_leaf(PyFloat_AS_DOUBLE(value));
  if (value == Py_None) refuse("Option value");
  // Any other object, including other number types, ends here.
  raise(ErrorKind::RuntimeError, "Unsupported type: " + type_repr(value));
}

// Raises the binding layer's TypeError for objects that are not JaggedArray instances.
JaggedArray extract_jagged_array(PyObject* obj) { return py::extract(obj, jagged_array_class); }

py::Ref jagged_array_into_py(JaggedArray a) { return py::new_object(jagged_array_class, std::move(a)); }

namespace {

// An index argument: a sequence of non-negative ints.
std::vector<std::uint64_t> index_from_py(PyObject* obj) {
  // Conversion failures are reported against the argument name "index".
  return py::convert_arg("index", [&] { return py::to_u64_vec(obj); });
}

[[noreturn]] void invalid_index() { raise(ErrorKind::IndexError, "Invalid index"); }

// The depth check in from_tree runs before an instance exists, so a ragged input such as [1, [2]]
// creates no object.
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("obj")};
  auto a = py::parse_new("JaggedArray.__new__", params, args, kwargs);
  JaggedArray record = JaggedArray::from_tree(deserialize_py_jagged_value(a[0]));
  return py::new_instance<JaggedArray>(type, std::move(record));
}

py::Ref dim(PyObject* self) { return py::from_u64(py::borrow<JaggedArray>(self)->dim()); }

// Shared by `get` and by subscripting, where arr[0, 1, 2] passes the tuple (0, 1, 2). For the
// docstring's array it returns 5.0; [0, 0] has only two entries for dim 3 and raises IndexError.
py::Ref get_at(PyObject* self, PyObject* index_obj) {
  std::vector<std::uint64_t> index = index_from_py(index_obj);
  auto recv = py::borrow<JaggedArray>(self);
  std::optional<double> v = jagged_array_get(*recv, index);
  if (!v) invalid_index();
  return py::from_f64(*v);
}

py::Ref get(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("index")};
  auto a = py::parse("JaggedArray.get", params, args, nargs, kwnames);
  return get_at(self, a[0]);
}

// For the docstring's array, [0, 1] walks to [3, 4, 5] and returns 3, while [0, 1, 2] has as many
// entries as dimensions and raises IndexError.
py::Ref size_at(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("index")};
  auto a = py::parse("JaggedArray.size_at", params, args, nargs, kwnames);
  std::vector<std::uint64_t> index = index_from_py(a[0]);
  auto recv = py::borrow<JaggedArray>(self);
  std::optional<std::uint64_t> n = jagged_array_size_at(*recv, index);
  if (!n) invalid_index();
  return py::from_u64(*n);
}

py::Ref str(PyObject* self) { return py::from_string(jagged_array_debug(*py::borrow<JaggedArray>(self))); }

// Equality against a non-JaggedArray gives False instead of NotImplemented. != negates the
// Python-level == result, and ordering comparisons return NotImplemented.
py::Ref richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_EQ) {
    if (!py::is_instance(other, jagged_array_class)) return py::boolean(false);
    // The other side's record is taken out once it is known to be a JaggedArray instance, so the
    // extraction cannot fail here.
    JaggedArray theirs = extract_jagged_array(other);
    return py::boolean(jagged_array_eq(*py::borrow<JaggedArray>(self), theirs));
  }
  if (op == Py_NE) {
    py::Ref eq = py::Ref::check(PyObject_RichCompare(self, other, Py_EQ));
    return py::boolean(py::check(PyObject_IsTrue(eq.get())) == 0);
  }
  return py::not_implemented();
}

constexpr const char* kGetDoc =
    "get($self, index)\n--\n\n"
    "The number at an index with one entry per dimension.\n\n"
    "Args\n-----\n- `index` (`list[int]`): The index.\n\n"
    "Raises\n-------\n- `IndexError`: The index does not address a number.";
constexpr const char* kSizeAtDoc =
    "size_at($self, index)\n--\n\n"
    "The number of entries of the sub-array at an index with fewer entries than dimensions;\n"
    "the empty index gives the number of top-level entries.\n\n"
    "Args\n-----\n- `index` (`list[int]`): The index.\n\n"
    "Raises\n-------\n- `IndexError`: The index does not address a sub-array.";

// Methods, the read-only `dim` attribute and the type slots; the mapping subscript slot routes
// arr[...] to get_at.
const py::MemberBlock block{
    {py::method_def<&get>("get", kGetDoc), py::method_def<&size_at>("size_at", kSizeAtDoc)},
    {py::GetSet{"dim", &py::getter_slot<&dim>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)},
     {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<&richcompare>)},
     {Py_mp_subscript, reinterpret_cast<void*>(&py::binary_slot<&get_at>)}},
    {}};
py::BlockRegistrar registrar(jagged_array_class, block);
// Registers the class with the main module at position 49 of the main class order.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(49), jagged_array_class);

}  // namespace

}  // namespace orv
