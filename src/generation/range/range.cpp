/*
 * Converts size and value ranges to their debug text and to their Python dictionary form, and
 * reads them back. The debug and dictionary writers walk the start bound and then the end bound
 * through per-bound helpers that are overloaded on the value type. The readers hand a record with
 * the keys "start" and "end" to the record reader, and read each bound through deserialize_bound.
 * That function accepts the string "Unbounded" or a one-entry dict keyed by a variant name. Size
 * and value ranges share every template and differ only in the payload reader and the type names.
 */
#include "generation/range/range.hpp"

#include <array>
#include <string_view>

#include "binding/convert.hpp"
#include "python_values/reader.hpp"
#include "util/value_text.hpp"

namespace orv {

namespace {

// Overloads on the bound's value type choose integer text or float text.
void append_value(std::string& out, std::uint64_t v) { out += std::to_string(v); }
void append_value(std::string& out, double v) { append_float_debug_text(out, v); }

template <class T>
void append_bound(std::string& out, const Bound<T>& b) {
  switch (b.kind) {
    case BoundKind::Included: out += "Included("; break;
    case BoundKind::Excluded: out += "Excluded("; break;
    // Unbounded has no payload, so it returns before the value and the closing parenthesis.
    case BoundKind::Unbounded: out += "Unbounded"; return;
  }
  append_value(out, b.value);
  out.push_back(')');
}

template <class R>
std::string range_debug(const char* name, const R& r) {
  std::string out = name;
  out += " { start: ";
  append_bound(out, r.start);
  out += ", end: ";
  append_bound(out, r.end);
  out += " }";
  return out;
}

py::Ref value_into_py(std::uint64_t v) { return py::from_u64(v); }
py::Ref value_into_py(double v) { return py::from_f64(v); }

template <class T>
py::Ref bound_into_py(const Bound<T>& b) {
  // Mirrors deserialize_bound: Unbounded becomes a plain str, and Included or Excluded becomes a
  // one-entry dict.
  if (b.kind == BoundKind::Unbounded) return py::from_string("Unbounded");
  py::Ref dict = py::Ref::check(PyDict_New());
  py::Ref v = value_into_py(b.value);
  py::check(PyDict_SetItemString(dict.get(), b.kind == BoundKind::Included ? "Included" : "Excluded", v.get()));
  return dict;
}

template <class R>
py::Ref range_into_py(const R& r) {
  py::Ref dict = py::Ref::check(PyDict_New());
  py::Ref start = bound_into_py(r.start);
  py::check(PyDict_SetItemString(dict.get(), "start", start.get()));
  py::Ref end = bound_into_py(r.end);
  py::check(PyDict_SetItemString(dict.get(), "end", end.get()));
  return dict;
}

// The order matches BoundKind's values 0, 1 and 2, so a found index casts straight to the kind.
constexpr std::array<std::string_view, 3> kBoundVariants{"Included", "Excluded", "Unbounded"};

BoundKind bound_variant(PyObject* name_obj) {
  const std::string name = de::deserialize_py_string(name_obj);
  for (std::size_t i = 0; i < kBoundVariants.size(); ++i)
    if (kBoundVariants[i] == name) return static_cast<BoundKind>(i);
  de::unknown_variant(name, kBoundVariants);
}

template <class T, class ReadPayload>
Bound<T> deserialize_bound(PyObject* v, ReadPayload&& read_payload) {
  if (PyUnicode_Check(v)) {
    const BoundKind kind = bound_variant(v);
    // A bare string naming Included or Excluded lacks its payload, so it is reported as a type
    // mismatch.
    if (kind != BoundKind::Unbounded) de::invalid_type_text("unit variant", "newtype variant");
    return Bound<T>::unbounded();
  }
  // Only a dict with exactly one entry is read; every other shape falls through to invalid_type.
  if (PyDict_Check(v) && PyDict_GET_SIZE(v) == 1) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* payload = nullptr;
    PyDict_Next(v, &pos, &key, &payload);
    if (PyUnicode_Check(key)) {
      // PyDict_Next hands out borrowed references; holding owned ones keeps the key and the
      // payload alive while they are read, even if the dict changes.
      py::Ref keep_key = py::Ref::borrow(key);
      py::Ref keep_payload = py::Ref::borrow(payload);
      const BoundKind kind = bound_variant(key);
      // {"Unbounded": x} is accepted, and its payload is ignored.
      if (kind == BoundKind::Unbounded) return Bound<T>::unbounded();
      return Bound<T>{kind, read_payload(payload)};
    }
  }
  de::invalid_type(v, "enum Bound");
}

constexpr std::array<std::string_view, 2> kRangeFields{"start", "end"};
constexpr std::array<bool, 2> kRangeRequired{true, true};

template <class R, class ReadBound>
R deserialize_range(PyObject* v, std::string_view type_name, std::string_view expected, std::string_view length_text,
                    ReadBound&& read_bound) {
  const de::RecordSpec spec{type_name, expected, length_text, kRangeFields, kRangeRequired};
  R r;
  // The reader calls back with the field's index in kRangeFields: 0 for start and 1 for end.
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) { (i == 0 ? r.start : r.end) = read_bound(value); });
  return r;
}

}  // namespace

std::string size_range_debug(const PySizeRange& r) { return range_debug("PySizeRange", r); }
std::string value_range_debug(const PyValueRange& r) { return range_debug("PyValueRange", r); }

py::Ref size_range_into_py(const PySizeRange& r) { return range_into_py(r); }
py::Ref value_range_into_py(const PyValueRange& r) { return range_into_py(r); }

Bound<std::uint64_t> deserialize_py_usize_bound(PyObject* v) {
  return deserialize_bound<std::uint64_t>(v, [](PyObject* p) { return de::deserialize_py_usize(p); });
}

Bound<double> deserialize_py_f64_bound(PyObject* v) {
  return deserialize_bound<double>(v, [](PyObject* p) { return de::deserialize_py_f64(p); });
}

PySizeRange deserialize_py_size_range(PyObject* v) {
  return deserialize_range<PySizeRange>(v, "PySizeRange", "struct PySizeRange", "struct PySizeRange with 2 elements",
                                        deserialize_py_usize_bound);
}

PyValueRange deserialize_py_value_range(PyObject* v) {
  return deserialize_range<PyValueRange>(v, "PyValueRange", "struct PyValueRange",
                                         "struct PyValueRange with 2 elements", deserialize_py_f64_bound);
}

}  // namespace orv
