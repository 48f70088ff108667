/*
 * Turns Python values into the layer's numbers, strings and size lists, and builds every message
 * of the layer's fixed error grammar. classify sorts a value into one class, and describe, the
 * invalid_* helpers and the readers all branch on it; each failing path ends in fail, which throws
 * a RuntimeError, while errors raised by the Python conversions themselves go out through
 * py::throw_python_error. deserialize_py_ignored walks nested values recursively behind a stack
 * check, and the detail helpers let read_record unwrap a {type_name: {...}} form and map str keys
 * to field positions.
 */
#include "python_values/reader.hpp"

#include <cmath>

#include "binding/convert.hpp"
#include "model/expression/display.hpp"
#include "model/expression/numeric_value.hpp"
#include "util/stack_guard.hpp"
#include "util/value_text.hpp"

namespace orv::de {

ValueClass classify(PyObject* v) {
  if (PyDict_Check(v)) return ValueClass::Map;
  if (PyList_Check(v) || PyTuple_Check(v)) return ValueClass::Sequence;
  if (PyUnicode_Check(v)) return ValueClass::Text;
  // Boolean is tested before Integer because a Python bool also passes PyLong_Check; in the other
  // order True would be read and described as integer `1`.
  if (PyBool_Check(v)) return ValueClass::Boolean;
  if (PyLong_Check(v)) return ValueClass::Integer;
  if (PyFloat_Check(v)) return ValueClass::Float;
  if (v == Py_None) return ValueClass::None;
  return ValueClass::Unsupported;
}

namespace {

std::int64_t integer_of(PyObject* v) {
  // -1 is both a valid result and the error signal, so PyErr_Occurred tells them apart; an int
  // beyond 64 signed bits sets OverflowError, which is rethrown unchanged.
  long long i = PyLong_AsLongLong(v);
  if (i == -1 && PyErr_Occurred()) py::throw_python_error();
  return i;
}

std::string_view text_of(PyObject* v) {
  Py_ssize_t n = 0;
  // The returned buffer belongs to the str object, so the view is valid only while v is alive; a
  // str that cannot be encoded raises UnicodeEncodeError here.
  const char* s = PyUnicode_AsUTF8AndSize(v, &n);
  if (s == nullptr) py::throw_python_error();
  return {s, static_cast<std::size_t>(n)};
}

// Positional shortest digits; a finite value without a point gets ".0".
std::string float_text(double f) {
  std::string s = number_text(NumericValue::floating(f));
  // If number_text gives "2" for 2.0, the result is "2.0"; infinities and NaN keep their text
  // because isfinite is false for them.
  if (std::isfinite(f) && s.find('.') == std::string::npos) s += ".0";
  return s;
}

}  // namespace

std::string describe(PyObject* v) {
  switch (classify(v)) {
    case ValueClass::Map: return "map";
    case ValueClass::Sequence: return "sequence";
    case ValueClass::Text: {
      std::string out = "string ";
      append_debug_quoted(out, text_of(v));
      return out;
    }
    case ValueClass::Boolean: return v == Py_True ? "boolean `true`" : "boolean `false`";
    case ValueClass::Integer: return "integer `" + std::to_string(integer_of(v)) + "`";
    case ValueClass::Float: return "floating point `" + float_text(PyFloat_AS_DOUBLE(v)) + "`";
    case ValueClass::None: return "Option value";
    case ValueClass::Unsupported: break;
  }
  // describe never returns for an unsupported value: unsupported_type throws, so an invalid_type
  // call on such a value reports "Unsupported type" instead.
  unsupported_type(v);
}

void fail(std::string message) { throw Error(ErrorKind::RuntimeError, std::move(message)); }

void invalid_type_text(std::string_view description, std::string_view expected) {
  std::string m = "invalid type: ";
  m += description;
  m += ", expected ";
  m += expected;
  fail(std::move(m));
}

void invalid_type(PyObject* v, std::string_view expected) { invalid_type_text(describe(v), expected); }

void invalid_value(PyObject* v, std::string_view expected) {
  std::string m = "invalid value: " + describe(v) + ", expected ";
  m += expected;
  fail(std::move(m));
}

void invalid_length(std::size_t n, std::string_view expected) {
  std::string m = "invalid length " + std::to_string(n) + ", expected ";
  m += expected;
  fail(std::move(m));
}

void unknown_variant(std::string_view name, std::span<const std::string_view> variants) {
  std::string m = "unknown variant `";
  m += name;
  m += "`, ";
  auto quoted = [&](std::string_view v) {
    m += '`';
    m += v;
    m += '`';
  };
  // With variants {"a", "b", "c"} and name "x" the text is "unknown variant `x`, expected one of
  // `a`, `b`, `c`".
  if (variants.empty()) {
    m += "there are no variants";
  } else if (variants.size() == 1) {
    m += "expected ";
    quoted(variants[0]);
  } else if (variants.size() == 2) {
    m += "expected ";
    quoted(variants[0]);
    m += " or ";
    quoted(variants[1]);
  } else {
    m += "expected one of ";
    for (std::size_t i = 0; i < variants.size(); ++i) {
      if (i > 0) m += ", ";
      quoted(variants[i]);
    }
  }
  fail(std::move(m));
}

void missing_field(std::string_view name) {
  std::string m = "missing field `";
  m += name;
  m += '`';
  fail(std::move(m));
}

void duplicate_field(std::string_view name) {
  std::string m = "duplicate field `";
  m += name;
  m += '`';
  fail(std::move(m));
}

void unsupported_type(PyObject* v) {
  fail("Unsupported type: " + py::str_of(reinterpret_cast<PyObject*>(Py_TYPE(v))));
}

double deserialize_py_f64(PyObject* v) {
  switch (classify(v)) {
    // Ints are converted to the nearest double, so values beyond 2^53 may lose their low digits.
    case ValueClass::Integer: return static_cast<double>(integer_of(v));
    case ValueClass::Float: return PyFloat_AS_DOUBLE(v);
    default: invalid_type(v, "f64");
  }
}

namespace {

std::uint64_t unsigned_of(PyObject* v, std::string_view expected) {
  if (classify(v) != ValueClass::Integer) invalid_type(v, expected);
  const std::int64_t i = integer_of(v);
  // A negative int is a wrong value, not a wrong type: -1 gives "invalid value: integer `-1`,
  // expected u64"; ints beyond 2^63-1 already fail in integer_of with OverflowError.
  if (i < 0) invalid_value(v, expected);
  return static_cast<std::uint64_t>(i);
}

}  // namespace

std::uint64_t deserialize_py_u64(PyObject* v) { return unsigned_of(v, "u64"); }
std::uint64_t deserialize_py_usize(PyObject* v) { return unsigned_of(v, "usize"); }

std::string deserialize_py_string(PyObject* v) {
  if (classify(v) != ValueClass::Text) invalid_type(v, "a string");
  return std::string(text_of(v));
}

std::optional<double> deserialize_py_opt_f64(PyObject* v) {
  if (v == Py_None) return std::nullopt;
  return deserialize_py_f64(v);
}

std::vector<std::uint64_t> deserialize_py_usize_seq(PyObject* v) {
  std::vector<std::uint64_t> out;
  // Only lists and tuples report a size; anything else is refused by deserialize_py_seq before any
  // push.
  if (PyList_Check(v) || PyTuple_Check(v)) out.reserve(static_cast<std::size_t>(Py_SIZE(v)));
  deserialize_py_seq(v, "a sequence", [&](PyObject* item) { out.push_back(deserialize_py_usize(item)); });
  return out;
}

void deserialize_py_ignored(PyObject* v) {
  // Recursion goes one call per nesting level, so deeply nested input is stopped by the stack
  // check rather than by overflowing.
  check_stack();
  switch (classify(v)) {
    case ValueClass::Map:
      for_each_entry_reversed(v, [](PyObject* key, PyObject* value) {
        deserialize_py_ignored(key);
        deserialize_py_ignored(value);
      });
      return;
    case ValueClass::Sequence: {
      // The tuple holds references to the items for the whole walk, so nested calls cannot free
      // them.
      py::Ref items = py::Ref::check(PySequence_Tuple(v));
      const Py_ssize_t n = PyTuple_GET_SIZE(items.get());
      for (Py_ssize_t i = 0; i < n; ++i) deserialize_py_ignored(PyTuple_GET_ITEM(items.get(), i));
      return;
    }
    // Text and integers are converted only for their errors: a bad str or an int beyond 64 bits
    // fails here, as it would when read.
    case ValueClass::Text: text_of(v); return;
    case ValueClass::Integer: integer_of(v); return;
    case ValueClass::Boolean:
    case ValueClass::Float:
    case ValueClass::None: return;
    case ValueClass::Unsupported: unsupported_type(v);
  }
}

namespace detail {

PyObject* unwrap_record(PyObject* v, std::string_view type_name) {
  // Non-dicts, such as the positional list form, pass through unchanged.
  if (!PyDict_Check(v)) return v;
  py::Ref key = py::from_string(type_name);
  PyObject* inner = PyDict_GetItemWithError(v, key.get());  // borrowed
  // A null result with no error set means the key is absent, so the dict itself is the keyed form.
  if (inner == nullptr) {
    if (PyErr_Occurred()) py::throw_python_error();
    return v;
  }
  // Only a dict under the key counts as a wrapper; {"PySizeRange": 3} is read as a record whose
  // single key is unknown.
  return PyDict_Check(inner) ? inner : v;
}

std::size_t field_index(PyObject* key, const RecordSpec& spec) {
  if (!PyUnicode_Check(key)) invalid_type(key, "field identifier");
  const std::string_view name = text_of(key);
  // Returns the first matching name; the field count means "no such field", which read_record
  // skips.
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i] == name) return i;
  return spec.fields.size();
}

}  // namespace detail

}  // namespace orv::de
