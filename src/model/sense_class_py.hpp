#pragma once
// The small enumerations ProblemSense and ConstraintSense: no constructor, members as class
// attributes, printed as "Class.MEMBER", int() gives the value, == and != against integers
// and members, no ordering and no hash.
#include <string>

#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/object.hpp"

namespace orv {

template <class E, py::Class<E>& Cls, const char* (*Name)(E)>
struct SenseClass {
  static int value(PyObject* o) { return static_cast<int>(py::as_object<E>(o)->rec); }

  static py::Ref repr(PyObject* self) {
    return py::from_string(std::string(Cls.name) + "." + Name(py::as_object<E>(self)->rec));
  }
  static py::Ref to_int(PyObject* self) { return py::from_i64(value(self)); }

  static py::Ref compare(PyObject* self, PyObject* other, int op) {
    if (op != Py_EQ && op != Py_NE) return py::not_implemented();
    bool equal;
    if (auto i = py::try_i64(other)) {
      equal = *i == value(self);
    } else if (py::is_instance(other, Cls)) {
      equal = value(other) == value(self);
    } else {
      return py::not_implemented();
    }
    return py::boolean(op == Py_EQ ? equal : !equal);
  }

  template <E V>
  static PyObject* make(PyTypeObject* type) {
    return py::guard([&] { return py::new_instance<E>(type, E(V)); });
  }

  static py::MemberBlock block(std::vector<py::ClassAttr> members) {
    py::MemberBlock b;
    b.slots = {{Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)},
               {Py_nb_int, reinterpret_cast<void*>(&py::unary_slot<&to_int>)},
               {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<&compare>)},
               // Equality without a hash: members are unhashable.
               {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)}};
    b.attrs = std::move(members);
    return b;
  }
};

}  // namespace orv
