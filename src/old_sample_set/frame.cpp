/*
 * Helpers that the legacy result classes share at the Python boundary: None-aware float conversion
 * in both directions, dict checks, snapshots, lookups and stores, the TypeError for unsupported
 * orderings, and reading a `from_json` argument as text. Argument conversions run inside
 * py::convert_arg, so their errors carry the argument's name. Other failures surface through
 * py::check or py::throw_python_error.
 */
#include "old_sample_set/frame.hpp"

namespace orv::legacy {

std::optional<double> optional_float_arg(const char* name, PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return py::convert_arg(name, [&] { return py::to_f64(value); });
}

std::optional<double> optional_float_value(PyObject* value) {
  if (value == nullptr || value == Py_None) return std::nullopt;
  return py::to_f64(value);
}

py::Ref optional_float_into_py(const std::optional<double>& v) { return v ? py::from_f64(*v) : py::none(); }

void require_dict_arg(const char* name, PyObject* value) {
  // The error is raised inside convert_arg's lambda only in the failing case, so the message is
  // reported under the argument's name.
  if (!PyDict_Check(value)) py::convert_arg(name, [&] { py::cannot_convert(value, "PyDict"); });
}

std::vector<std::pair<py::Ref, py::Ref>> dict_items(PyObject* dict) {
  std::vector<std::pair<py::Ref, py::Ref>> out;
  // PyDict_Size gives the exact count, so the loop below never reallocates.
  out.reserve(static_cast<std::size_t>(PyDict_Size(dict)));
  PyObject* key;
  PyObject* value;
  Py_ssize_t pos = 0;
  while (PyDict_Next(dict, &pos, &key, &value)) out.emplace_back(py::Ref::borrow(key), py::Ref::borrow(value));
  return out;
}

py::Ref dict_get(PyObject* dict, const char* key) {
  py::Ref k = py::Ref::check(PyUnicode_FromString(key));
  PyObject* v = PyDict_GetItemWithError(dict, k.get());
  // A null result alone means the key is absent and comes back as a null Ref; only a pending
  // Python error is turned into an exception.
  if (v == nullptr && PyErr_Occurred()) py::throw_python_error();
  return py::Ref::borrow(v);
}

void dict_set(const py::Ref& dict, const char* key, py::Ref value) {
  py::check(PyDict_SetItemString(dict.get(), key, value.get()));
}

void dict_set(const py::Ref& dict, std::string_view key, py::Ref value) {
  py::Ref k = py::from_string(key);
  py::check(PyDict_SetItem(dict.get(), k.get(), value.get()));
}

py::Ref new_dict() { return py::Ref::check(PyDict_New()); }

void ordering_not_supported(int op, const char* class_name) {
  // compare sends only the four orderings here, so any op that is not <, <= or > must be >=.
  const char* text = op == Py_LT ? "<" : op == Py_LE ? "<=" : op == Py_GT ? ">" : ">=";
  raise(ErrorKind::TypeError, std::string("Comparison '") + text + "' not supported for " + class_name);
}

std::string json_text_arg(PyObject* value) {
  return py::convert_arg("json", [&] { return py::to_string(value); });
}

}  // namespace orv::legacy
