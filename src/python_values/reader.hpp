#pragma once
// Folder `python_values/`: records read from Python values (protobuf/deserialize reads bytes). Uses
// binding/, model/ and util/.
//
// The reading layer: records and their field values read straight from Python objects
// (dicts, lists, tuples, str, bool, int, float, None), with one fixed error grammar.
//
// Every error of this layer is a RuntimeError with one of the texts
//   "invalid type: <description>, expected <expected>"
//   "invalid value: <description>, expected <expected>"
//   "invalid length <n>, expected <expected>"
//   "unknown variant `<name>`, expected one of `A`, `B`"
//   "missing field `<name>`", "duplicate field `<name>`"
//   "Unsupported type: <str of the type>"
// while the host's OverflowError (an int beyond 64 signed bits) and UnicodeEncodeError (a
// str that is not valid UTF-8) pass through unchanged.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "binding/python_error.hpp"
#include "binding/ref.hpp"

namespace orv::de {

// The class of a Python value, tested in this order.
enum class ValueClass : std::uint8_t { Map, Sequence, Text, Boolean, Integer, Float, None, Unsupported };

ValueClass classify(PyObject* v);

// The description of a value in the messages: "integer `3`", "floating point `2.0`",
// "boolean `true`", "string \"a\"", "Option value", "sequence", "map". Converts the value
// as the layer does when it meets it (OverflowError, UnicodeEncodeError).
std::string describe(PyObject* v);

[[noreturn]] void fail(std::string message);
// An unsupported value gives "Unsupported type: ..." instead.
[[noreturn]] void invalid_type(PyObject* v, std::string_view expected);
[[noreturn]] void invalid_type_text(std::string_view description, std::string_view expected);
[[noreturn]] void invalid_value(PyObject* v, std::string_view expected);
[[noreturn]] void invalid_length(std::size_t n, std::string_view expected);
[[noreturn]] void unknown_variant(std::string_view name, std::span<const std::string_view> variants);
[[noreturn]] void missing_field(std::string_view name);
[[noreturn]] void duplicate_field(std::string_view name);
[[noreturn]] void unsupported_type(PyObject* v);

// An int (to the nearest double) or a float.
double deserialize_py_f64(PyObject* v);
// A non-negative int; expected texts "u64" and "usize".
std::uint64_t deserialize_py_u64(PyObject* v);
std::uint64_t deserialize_py_usize(PyObject* v);
// A str as UTF-8.
std::string deserialize_py_string(PyObject* v);
// None gives an absent value; anything else is read as a float.
std::optional<double> deserialize_py_opt_f64(PyObject* v);
// Walks and discards any supported value (maps last entry first, sequences in order). It is
// also the first stage of reading a generic value: it refuses unsupported types and ints
// beyond 64 bits anywhere inside.
void deserialize_py_ignored(PyObject* v);

// The items of a list or tuple, in order: f(item) with a reference that stays alive for the
// call; anything else is refused with `expected`.
template <class F>
void deserialize_py_seq(PyObject* v, std::string_view expected, F&& f);
// A list or tuple of sizes ("a sequence").
std::vector<std::uint64_t> deserialize_py_usize_seq(PyObject* v);
// The entries of a dict with text keys, from the last to the first: f(key, value), the key
// read before the value; anything but a dict is refused with "a map".
template <class F>
void deserialize_py_text_map(PyObject* v, F&& f);

// The entries of a dict, from the last to the first, on a snapshot of its items:
// f(key, value) with borrowed references that stay alive for the call.
template <class F>
void for_each_entry_reversed(PyObject* dict, F&& f) {
  py::Ref items = py::Ref::check(PyDict_Items(dict));
  for (Py_ssize_t i = PyList_GET_SIZE(items.get()); i-- > 0;) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    f(PyTuple_GET_ITEM(pair, 0), PyTuple_GET_ITEM(pair, 1));
  }
}

// A record with named fields, read from its keyed form (a dict, optionally wrapped as
// {type_name: {...}}) or its positional form (a list or tuple of the field values in order).
struct RecordSpec {
  std::string_view type_name;       // "PySizeRange": the wrapper key
  std::string_view expected;        // "struct PySizeRange"
  std::string_view length_text;     // "struct PySizeRange with 2 elements"
  std::span<const std::string_view> fields;
  std::span<const bool> required;   // one flag per field
};

// read_field(i, value) reads field i; unknown keys are skipped with deserialize_py_ignored.
// Returns the set of fields met as a bit mask (fields beyond 64 are not supported).
template <class F>
std::uint64_t read_record(PyObject* v, const RecordSpec& spec, F&& read_field);

namespace detail {
PyObject* unwrap_record(PyObject* v, std::string_view type_name);
// The index of a field named by a str key; spec.fields.size() when it names none. Refuses a
// key that is not a str ("field identifier").
std::size_t field_index(PyObject* key, const RecordSpec& spec);
}  // namespace detail

template <class F>
void deserialize_py_seq(PyObject* v, std::string_view expected, F&& f) {
  if (classify(v) != ValueClass::Sequence) invalid_type(v, expected);
  py::Ref fast = py::Ref::check(PySequence_Fast(v, ""));
  // The size is read again on every step: a conversion may run Python code.
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
    py::Ref item = py::Ref::borrow(PySequence_Fast_GET_ITEM(fast.get(), i));
    f(item.get());
  }
}

template <class F>
void deserialize_py_text_map(PyObject* v, F&& f) {
  if (classify(v) != ValueClass::Map) invalid_type(v, "a map");
  for_each_entry_reversed(v, [&](PyObject* key, PyObject* value) {
    std::string k = deserialize_py_string(key);
    f(std::move(k), value);
  });
}

template <class F>
std::uint64_t read_record(PyObject* v, const RecordSpec& spec, F&& read_field) {
  v = detail::unwrap_record(v, spec.type_name);
  std::uint64_t met = 0;
  switch (classify(v)) {
    case ValueClass::Map: {
      for_each_entry_reversed(v, [&](PyObject* key, PyObject* value) {
        const std::size_t i = detail::field_index(key, spec);
        if (i == spec.fields.size()) {
          deserialize_py_ignored(value);
          return;
        }
        if (met & (std::uint64_t{1} << i)) duplicate_field(spec.fields[i]);
        met |= std::uint64_t{1} << i;
        read_field(i, value);
      });
      for (std::size_t i = 0; i < spec.fields.size(); ++i)
        if (spec.required[i] && !(met & (std::uint64_t{1} << i))) missing_field(spec.fields[i]);
      return met;
    }
    case ValueClass::Sequence: {
      py::Ref fast = py::Ref::check(PySequence_Fast(v, ""));
      const std::size_t n = static_cast<std::size_t>(PySequence_Fast_GET_SIZE(fast.get()));
      for (std::size_t i = 0; i < spec.fields.size(); ++i) {
        if (i >= n) invalid_length(n, spec.length_text);
        read_field(i, PySequence_Fast_GET_ITEM(fast.get(), static_cast<Py_ssize_t>(i)));
        met |= std::uint64_t{1} << i;
      }
      return met;
    }
    default:
      invalid_type(v, spec.expected);
  }
}

}  // namespace orv::de
