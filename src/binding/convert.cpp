/*
 * Converts between Python objects and plain C++ values. Strict readers throw, and a TypeError
 * carries the object's short type name. The try_ probes instead return nothing and leave no error
 * set. Builders wrap new objects with Ref::check, so a failed allocation becomes a C++ exception.
 * sequence_length and to_vec_of check a sequence's reported size against available memory before
 * any item is read.
 */
#include "binding/convert.hpp"

#include <cstring>
#include <string>

#include "util/memory_capacity.hpp"


namespace orv::py {

// The short name comes from PyType_GetName. If that or its UTF-8 read fails, the error is cleared
// and tp_name is used, so this never leaves an error set.
std::string type_name(PyObject* o) {
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(o)));
  if (!name) {
    PyErr_Clear();
    return Py_TYPE(o)->tp_name;
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
  if (s == nullptr) {
    PyErr_Clear();
    return Py_TYPE(o)->tp_name;
  }
  return std::string(s, static_cast<std::size_t>(n));
}

void cannot_convert(PyObject* o, const char* target) {
  raise(ErrorKind::TypeError, "'" + type_name(o) + "' object cannot be converted to '" + target + "'");
}

std::string to_string(PyObject* o) {
  // Only str instances are accepted. Because the length is passed along, embedded NUL characters
  // survive.
  if (!PyUnicode_Check(o)) cannot_convert(o, "PyString");
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &n);
  if (s == nullptr) throw_python_error();
  return std::string(s, static_cast<std::size_t>(n));
}

std::optional<std::string> to_opt_string(PyObject* o) {
  if (o == nullptr || o == Py_None) return std::nullopt;
  return to_string(o);
}

std::uint64_t to_u64(PyObject* o) {
  // PyNumber_Index accepts ints and objects with __index__ and refuses floats. A negative value
  // makes PyLong_AsUnsignedLongLong raise OverflowError.
  Ref idx = Ref::check(PyNumber_Index(o));
  unsigned long long v = PyLong_AsUnsignedLongLong(idx.get());
  // All ones (2**64-1) is a valid result, so only PyErr_Occurred marks failure.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) throw_python_error();
  return v;
}

std::int64_t to_i64(PyObject* o) {
  Ref idx = Ref::check(PyNumber_Index(o));
  long long v = PyLong_AsLongLong(idx.get());
  if (v == -1 && PyErr_Occurred()) throw_python_error();
  return v;
}

double to_f64(PyObject* o) {
  // Exact floats are read directly. Anything else goes through __float__ or __index__, where -1.0
  // is ambiguous in the same way.
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) throw_python_error();
  return v;
}

bool to_bool(PyObject* o) {
  if (o == Py_True) return true;
  if (o == Py_False) return false;
  // NumPy's bool scalars behave as booleans too.
  if (std::strcmp(Py_TYPE(o)->tp_name, "numpy.bool_") == 0 || std::strcmp(Py_TYPE(o)->tp_name, "numpy.bool") == 0) {
    int r = PyObject_IsTrue(o);
    if (r < 0) throw_python_error();
    return r != 0;
  }
  cannot_convert(o, "PyBool");
}

void require_sequence(PyObject* o) {
  if (PyUnicode_Check(o)) raise(ErrorKind::TypeError, "Can't extract `str` to `Vec`");
  if (!PySequence_Check(o)) cannot_convert(o, "Sequence");
}

std::optional<std::size_t> sequence_length(PyObject* o, std::size_t item_size) {
  const Py_ssize_t n = PySequence_Size(o);
  if (n < 0) {
    // OverflowError is passed on. Any other failure means the length is unknown, so the error is
    // cleared and the caller reads without reserving.
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) throw_python_error();
    PyErr_Clear();
    return std::nullopt;
  }
  const auto count = static_cast<std::size_t>(n);
  if (!fits_in_memory(count, item_size)) sequence_too_large(count);
  return count;
}

void sequence_too_large(std::size_t n) {
  raise_too_large("A sequence of " + std::to_string(n) + " items was given");
}

std::vector<Ref> to_vec(PyObject* o) {
  return to_vec_of<Ref>(o, [](PyObject* item) { return Ref::borrow(item); });
}

std::vector<std::uint64_t> to_u64_vec(PyObject* o) { return to_vec_of<std::uint64_t>(o, to_u64); }

std::optional<std::int64_t> try_i64(PyObject* o) {
  if (PyLong_CheckExact(o)) {
    int overflow = 0;
    // The exact-int path reports overflow without raising. For example, 2**63 yields none.
    long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
    if (overflow == 0 && !(v == -1 && PyErr_Occurred())) return v;
    PyErr_Clear();
    return std::nullopt;
  }
  // Only ints and objects with __index__ can succeed; skip the others without raising.
  if (!PyLong_Check(o) && !PyIndex_Check(o)) return std::nullopt;
  // Int subclasses and __index__ objects go through PyLong_AsLongLong, and any error it raises is
  // cleared.
  long long v = PyLong_AsLongLong(o);
  if (v == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

std::optional<double> try_f64(PyObject* o) {
  if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
  PyNumberMethods* nb = Py_TYPE(o)->tp_as_number;
  // Floats, ints and types with nb_float or nb_index are tried. Everything else returns none at
  // once.
  if (!PyFloat_Check(o) && !PyLong_Check(o) && (nb == nullptr || (nb->nb_float == nullptr && nb->nb_index == nullptr)))
    return std::nullopt;
  double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  return v;
}

Ref from_string(std::string_view s) {
  return Ref::check(PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size())));
}
Ref from_i64(std::int64_t v) { return Ref::check(PyLong_FromLongLong(v)); }
Ref from_u64(std::uint64_t v) { return Ref::check(PyLong_FromUnsignedLongLong(v)); }
Ref from_f64(double v) { return Ref::check(PyFloat_FromDouble(v)); }
Ref new_list(std::size_t n) { return Ref::check(PyList_New(static_cast<Py_ssize_t>(n))); }
Ref new_tuple(std::size_t n) { return Ref::check(PyTuple_New(static_cast<Py_ssize_t>(n))); }

std::string str_of(PyObject* o) {
  // The fallback text replaces any failure of str() or of its UTF-8 read, so this never throws for
  // that reason.
  Ref s = Ref::steal(PyObject_Str(o));
  if (!s) {
    PyErr_Clear();
    return "<unprintable " + type_name(o) + " object>";
  }
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
  if (p == nullptr) {
    PyErr_Clear();
    return "<unprintable " + type_name(o) + " object>";
  }
  return std::string(p, static_cast<std::size_t>(n));
}

}  // namespace orv::py
