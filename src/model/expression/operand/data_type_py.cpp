/*
 * Exposes the DataType record as a Python class with the two members FLOAT and INTEGER, each built
 * by a make_* function listed in the class's block. Instances print as "DataType.FLOAT" or
 * "DataType.INTEGER", give the enum's underlying value through int(), and support only == and !=
 * against integers and other DataType objects.
 */
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/expression/classes_py.hpp"

namespace orv {

constinit py::Class<DataType> data_type_class{"DataType", "orvalis", nullptr, nullptr, /*mapping_style=*/false};

DataType extract_data_type(PyObject* obj) {
  if (!py::is_instance(obj, data_type_class)) py::cannot_convert(obj, "DataType");
  return py::as_object<DataType>(obj)->rec;
}

namespace {

py::Ref repr(PyObject* self) {
  // Any value other than Float prints as INTEGER.
  return py::from_string(py::as_object<DataType>(self)->rec == DataType::Float ? "DataType.FLOAT" : "DataType.INTEGER");
}

py::Ref to_int(PyObject* self) { return py::from_i64(static_cast<int>(py::as_object<DataType>(self)->rec)); }

// == and != against integers and DataType members; orderings are not defined.
py::Ref compare(PyObject* self, PyObject* other, int op) {
  // Orderings return NotImplemented, so Python raises TypeError for < between two DataType
  // objects.
  if (op != Py_EQ && op != Py_NE) return py::not_implemented();
  int mine = static_cast<int>(py::as_object<DataType>(self)->rec);
  bool equal;
  // Integers are tried first: DataType.FLOAT == int(DataType.FLOAT) holds, and an integer with no
  // matching member compares unequal.
  if (auto i = py::try_i64(other)) {
    equal = *i == mine;
  } else if (py::is_instance(other, data_type_class)) {
    equal = static_cast<int>(py::as_object<DataType>(other)->rec) == mine;
  } else {
    // For other types, == falls back to Python's default, so comparing with a string gives False
    // and does not raise.
    return py::not_implemented();
  }
  return py::boolean(op == Py_EQ ? equal : !equal);
}

PyObject* make_float(PyTypeObject* type) {
  // guard turns a C++ exception from building the instance into a Python error and a null return.
  return py::guard([&] { return py::new_instance<DataType>(type, DataType::Float); });
}
PyObject* make_integer(PyTypeObject* type) {
  return py::guard([&] { return py::new_instance<DataType>(type, DataType::Integer); });
}

const py::MemberBlock own{{},
                          {},
                          {{Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)},
                           {Py_nb_int, reinterpret_cast<void*>(&py::unary_slot<&to_int>)},
                           {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<&compare>)}},
                          {{"FLOAT", &make_float}, {"INTEGER", &make_integer}}};
py::BlockRegistrar own_registrar(data_type_class, own);
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(1), data_type_class);

}  // namespace

}  // namespace orv
