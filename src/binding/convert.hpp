#pragma once
// Conversions between Python objects and plain C++ values, with the binding layer's texts.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "binding/error.hpp"
#include "binding/ref.hpp"

namespace orv::py {

// "'<type>' object cannot be converted to '<target>'" (TypeError).
[[noreturn]] void cannot_convert(PyObject* o, const char* target);

// A Python str as UTF-8 ("PyString" on failure).
std::string to_string(PyObject* o);
// None means absent.
std::optional<std::string> to_opt_string(PyObject* o);
std::uint64_t to_u64(PyObject* o);
std::int64_t to_i64(PyObject* o);
double to_f64(PyObject* o);
// Only real booleans ("PyBool" on failure).
bool to_bool(PyObject* o);
// The items of a sequence argument, read by iterating it to its end; a str is refused.
std::vector<Ref> to_vec(PyObject* o);

// Non-throwing probes used by conversions that try one reading after another; they leave
// no Python error set.
std::optional<std::int64_t> try_i64(PyObject* o);
std::optional<double> try_f64(PyObject* o);

Ref from_string(std::string_view s);
Ref from_i64(std::int64_t v);
Ref from_u64(std::uint64_t v);
Ref from_f64(double v);
Ref new_list(std::size_t n);
// Steals `item` into list slot i.
inline void list_set(const Ref& list, std::size_t i, Ref item) {
  PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
}
Ref new_tuple(std::size_t n);
inline void tuple_set(const Ref& tuple, std::size_t i, Ref item) {
  PyTuple_SET_ITEM(tuple.get(), static_cast<Py_ssize_t>(i), item.release());
}

// str(o); for an object whose str() fails, "<unprintable TYPE object>".
std::string str_of(PyObject* o);
// The short name of an object's type.
std::string type_name(PyObject* o);

}  // namespace orv::py
