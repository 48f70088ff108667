/*
 * Turns a Python object into one of the model object kinds by trying each reading in turn. It also
 * builds the unsupported-type TypeError, whose type name comes from the name the type object
 * records.
 */
#include "query/model_object_py.hpp"

#include <cstring>

#include "binding/attempt.hpp"
#include "binding/python_error.hpp"
#include "binding/ref.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/model_py.hpp"

namespace orv {

ModelObject model_object_from_py(PyObject* obj) {
  // Through value_or, both a failed reading and an object that is not an expression give none
  // here.
  if (auto e = py::attempt([&] { return expression_from_py_if(obj); }).value_or(std::nullopt))
    return std::move(*e);
  if (auto c = py::attempt([&] { return condition_from_py(obj); })) return std::move(*c);
  if (auto p = try_extract_problem(obj)) return std::move(*p);
  if (auto c = try_extract_constraint(obj)) return std::move(*c);
  if (auto t = try_extract_custom_penalty_term(obj)) return std::move(*t);
  if (auto f = py::attempt([&] { return extract_forall_list(obj); })) return std::move(*f);
  unsupported_object(obj);
}

std::string recorded_type_name(PyTypeObject* type) {
  const char* name = type->tp_name;
  const std::size_t n = std::strlen(name);
  // Only validates: the text goes into a message as it is.
  py::Ref decoded = py::Ref::check(PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(n), "strict"));
  return std::string(name, n);
}

void unsupported_object(PyObject* obj, bool lenient) {
  std::string name;
  if (lenient) {
    // A failure to read the name is dropped, so in lenient mode the TypeError below is what
    // leaves.
    auto n = py::attempt([&] { return recorded_type_name(Py_TYPE(obj)); });
    name = n ? std::move(*n) : std::string("unknown type");
  } else {
    name = recorded_type_name(Py_TYPE(obj));
  }
  type_error("the type of obj (= " + name + ") is unsupported");
}

}  // namespace orv
