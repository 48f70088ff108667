#pragma once
// Conversions between Python objects and plain C++ values, with the binding layer's texts.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "binding/python_error.hpp"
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
// Refuses a str ("Can't extract `str` to `Vec`") and anything that is not a sequence.
void require_sequence(PyObject* o);
// The number of items a sequence reports, or none when it reports none. A length the host
// cannot represent raises its OverflowError, and more items of `item_size` bytes than memory
// can hold raise MemoryError, so that such a sequence is never read item by item.
std::optional<std::size_t> sequence_length(PyObject* o, std::size_t item_size);
// MemoryError for a sequence of `n` items.
[[noreturn]] void sequence_too_large(std::size_t n);

// Room in `out` for the items of the sequence `o`.
template <class T>
void reserve_sequence(std::vector<T>& out, PyObject* o) {
  const std::optional<std::size_t> n = sequence_length(o, sizeof(T));
  if (!n) return;
  try {
    out.reserve(*n);
  } catch (const std::bad_alloc&) {
    sequence_too_large(*n);
  } catch (const std::length_error&) {
    sequence_too_large(*n);
  }
}

// The items of a sequence argument, each converted by `convert(PyObject*)` as it is read;
// a str is refused.
template <class T, class F>
std::vector<T> to_vec_of(PyObject* o, F&& convert) {
  require_sequence(o);
  std::vector<T> out;
  reserve_sequence(out, o);
  Ref it = Ref::check(PyObject_GetIter(o));
  while (PyObject* raw = PyIter_Next(it.get())) {
    Ref item = Ref::steal(raw);
    out.push_back(convert(item.get()));
  }
  if (PyErr_Occurred()) throw_python_error();
  return out;
}

// The items of a sequence argument as they are.
std::vector<Ref> to_vec(PyObject* o);
// A sequence of unsigned 64-bit integers.
std::vector<std::uint64_t> to_u64_vec(PyObject* o);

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
