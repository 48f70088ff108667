#pragma once
// Intervals of random instance-data generation: size ranges (array lengths, unsigned) and
// value ranges (element values, floats), their dictionary form and their debug texts.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>

#include "binding/ref.hpp"

namespace orv {

enum class BoundKind : std::uint8_t { Included = 0, Excluded = 1, Unbounded = 2 };

template <class T>
struct Bound {
  BoundKind kind = BoundKind::Unbounded;
  T value{};

  static Bound included(T v) { return {BoundKind::Included, v}; }
  static Bound excluded(T v) { return {BoundKind::Excluded, v}; }
  static Bound unbounded() { return {BoundKind::Unbounded, T{}}; }
  bool is_bounded() const { return kind != BoundKind::Unbounded; }
};

// No order between the ends is enforced here.
struct PySizeRange {
  Bound<std::uint64_t> start;
  Bound<std::uint64_t> end;
};

struct PyValueRange {
  Bound<double> start;
  Bound<double> end;
};

// "PySizeRange { start: Included(1), end: Excluded(5) }",
// "PyValueRange { start: Unbounded, end: Included(2.5) }".
std::string size_range_debug(const PySizeRange& r);
std::string value_range_debug(const PyValueRange& r);

// {"start": ..., "end": ...}: a bound is "Unbounded" or {"Included": v} / {"Excluded": v},
// v an int for sizes and a float for values.
py::Ref size_range_into_py(const PySizeRange& r);
py::Ref value_range_into_py(const PyValueRange& r);

// Readers of the dictionary form (reading layer errors, RuntimeError).
// A bound: the str "Unbounded", or a one-entry dict {variant: payload}.
Bound<std::uint64_t> deserialize_py_usize_bound(PyObject* v);
Bound<double> deserialize_py_f64_bound(PyObject* v);
// A range dict (optionally wrapped as {"PySizeRange": {...}}), keys "start" and "end".
PySizeRange deserialize_py_size_range(PyObject* v);
PyValueRange deserialize_py_value_range(PyObject* v);

}  // namespace orv
