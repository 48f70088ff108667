#pragma once
// Small helpers shared by the result records of the `experimental` submodule: float texts,
// key-sorted views of hash maps, owned boxes for recursive values, dict access that keeps
// its items alive, and the "failed to extract field" wrapping of conversion errors.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/ref.hpp"

namespace orv::exp {

// Shortest round-tripping digits laid out positionally; "NaN", "inf", "-inf", "-0".
void append_float(std::string& out, double v);

// A double quote, the text unescaped, a double quote.
inline void append_quoted(std::string& out, std::string_view s) {
  out.push_back('"');
  out.append(s);
  out.push_back('"');
}

// The entries of a map ordered by key (byte order for texts, numeric for index tuples).
template <class Map>
std::vector<const typename Map::value_type*> sorted_entries(const Map& m) {
  std::vector<const typename Map::value_type*> out;
  out.reserve(m.size());
  for (const auto& e : m) out.push_back(&e);
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

// "{", each entry written by f(out, entry) and joined by ", ", "}" — entries sorted by key.
template <class Map, class F>
void append_sorted_map(std::string& out, const Map& m, F&& f) {
  out.push_back('{');
  bool first = true;
  for (const auto* e : sorted_entries(m)) {
    if (!first) out += ", ";
    first = false;
    f(out, *e);
  }
  out.push_back('}');
}

// Two maps with the same keys whose values are equal by `eq`.
template <class Map, class Eq>
bool maps_equal(const Map& a, const Map& b, Eq&& eq) {
  if (a.size() != b.size()) return false;
  for (const auto& [k, v] : a) {
    auto it = b.find(k);
    if (it == b.end() || !eq(v, it->second)) return false;
  }
  return true;
}

// An owned value on the heap with value semantics (deep copies), for recursive records.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  explicit Box(T v) : p_(std::make_unique<T>(std::move(v))) {}
  Box(const Box& o) : p_(std::make_unique<T>(*o.p_)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o.p_);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;
  T& operator*() const { return *p_; }
  T* operator->() const { return p_.get(); }
  // False only once moved from.
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  std::unique_ptr<T> p_;
};

// Calls f(key, value) for each entry of a dict in its order; both stay referenced for the
// call, so conversions that run Python code cannot free them.
template <class F>
void for_each_dict_item(PyObject* dict, F&& f) {
  Py_ssize_t pos = 0;
  PyObject* k = nullptr;
  PyObject* v = nullptr;
  while (PyDict_Next(dict, &pos, &k, &v)) {
    py::Ref key = py::Ref::borrow(k);
    py::Ref value = py::Ref::borrow(v);
    f(key.get(), value.get());
  }
}

// The argument must be a dict (or a subclass): the binding layer's "PyDict" error otherwise.
inline void require_dict(PyObject* o) {
  if (!PyDict_Check(o)) py::cannot_convert(o, "PyDict");
}

// Sets d[key] = value (a new reference that is released).
void dict_set(PyObject* d, std::string_view key, py::Ref value);
py::Ref new_dict();

// The exception being handled as a Python exception object (errors of other kinds, such as
// std::bad_alloc, are rethrown).
py::PythonError current_error_as_python();

// Raises TypeError(message) whose cause is the exception being handled; call in a catch block.
[[noreturn]] void raise_type_error_caused_by_current(const std::string& message);

// Runs a conversion of one field; any failure becomes TypeError "failed to extract field
// <field>" with the failure as its cause.
template <class F>
auto extract_field(const char* field, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (...) {
    raise_type_error_caused_by_current(std::string("failed to extract field ") + field);
  }
}

// The comparisons of the classes that define only == and !=: == against a foreign object is
// False, != is the negation of the host's ==, ordering is NotImplemented.
template <bool (*Eq)(PyObject* self, PyObject* other)>
py::Ref equality_richcompare(PyObject* self, PyObject* other, int op) {
  if (op == Py_EQ) return py::boolean(Eq(self, other));
  if (op == Py_NE) {
    py::Ref eq = py::Ref::check(PyObject_RichCompare(self, other, Py_EQ));
    return py::boolean(py::check(PyObject_IsTrue(eq.get())) == 0);
  }
  return py::not_implemented();
}

}  // namespace orv::exp
