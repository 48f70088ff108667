#pragma once
// New Python lists and dictionary entries from plain vectors, for instance-data dictionaries.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/ref.hpp"

namespace orv {

inline py::Ref py_item(double v) { return py::from_f64(v); }
inline py::Ref py_item(std::uint64_t v) { return py::from_u64(v); }
inline py::Ref py_item(const std::pair<std::uint64_t, std::uint64_t>& p) {
  py::Ref t = py::new_tuple(2);
  py::tuple_set(t, 0, py::from_u64(p.first));
  py::tuple_set(t, 1, py::from_u64(p.second));
  return t;
}

template <class T>
py::Ref py_list(const std::vector<T>& items) {
  py::Ref list = py::new_list(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) py::list_set(list, i, py_item(items[i]));
  return list;
}

// A list of lists, one inner list per row.
template <class T>
py::Ref py_nested_list(const std::vector<std::vector<T>>& rows) {
  py::Ref list = py::new_list(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) py::list_set(list, i, py_list(rows[i]));
  return list;
}

// Keeps the cyclic garbage collector from running while many lists are made at once (the
// lists hold no cycles; each collection would walk all of them again).
class GcPause {
 public:
  GcPause() : was_enabled_(PyGC_Disable() == 1) {}
  ~GcPause() {
    if (was_enabled_) PyGC_Enable();
  }
  GcPause(const GcPause&) = delete;
  GcPause& operator=(const GcPause&) = delete;

 private:
  bool was_enabled_;
};

inline void dict_set(const py::Ref& dict, const char* key, const py::Ref& value) {
  py::check(PyDict_SetItemString(dict.get(), key, value.get()));
}

}  // namespace orv
