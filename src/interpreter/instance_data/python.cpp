/*
 * Converts Python objects into InstanceDataValue by trying, in order, a NumPy array, a float
 * conversion, a JaggedArray object and finally a parsed nested list. A parsed list is narrowed to
 * a scalar, a dense array or a jagged array. Going back, the conversion switches on the value's
 * kind.
 */
#include "interpreter/instance_data/python.hpp"

#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "interpreter/instance_data/numpy_array_py.hpp"
#include "jagged_array/python.hpp"

namespace orv {

namespace {

[[noreturn]] void unsupported(PyObject* value) {
  type_error("Unsupported type for instance data: " + py::str_of(reinterpret_cast<PyObject*>(Py_TYPE(value))));
}

}  // namespace

InstanceDataValue instance_data_from_py(PyObject* value) {
  // Plain numbers and lists are never NumPy arrays.
  if (!PyFloat_CheckExact(value) && !PyLong_CheckExact(value) && !PyList_CheckExact(value) &&
      !PyTuple_CheckExact(value)) {
    if (std::optional<DenseArray> a = dense_array_from_numpy(value)) return std::move(*a);
  }
  if (std::optional<double> f = py::try_f64(value)) return *f;
  if (py::is_instance(value, jagged_array_class)) return extract_jagged_array(value);

  // A failed parse yields no tree, and the resulting TypeError names the value's type.
  std::optional<JaggedArrayTree> parsed = py::attempt([&] { return deserialize_py_jagged_value(value); });
  if (!parsed) unsupported(value);
  JaggedArrayTree& tree = *parsed;
  // The narrowest form is kept: a leaf becomes a scalar, a rectangular tree a dense array, and
  // anything else stays jagged.
  if (tree.is_leaf) return tree.leaf;
  if (std::optional<DenseArray> a = dense_array_from_tree(tree)) return std::move(*a);
  return JaggedArray::from_tree(std::move(tree));
}

py::Ref instance_data_value_to_py(const InstanceDataValue& value) {
  switch (value.kind()) {
    case InstanceDataValue::Kind::Scalar: return py::from_f64(value.scalar());
    case InstanceDataValue::Kind::Array: return dense_array_to_numpy(value.array());
    case InstanceDataValue::Kind::JaggedArray: return jagged_array_into_py(value.jagged());
  }
  return py::none();
}

}  // namespace orv
