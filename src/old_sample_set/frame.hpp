#pragma once
// What the six legacy result classes share: optional floats of arguments and properties,
// dictionaries read and written key by key, the comparison slot that offers only == and !=,
// and the JSON texts read whole.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "binding/object.hpp"
#include "binding/ref.hpp"
#include "old_sample_set/json.hpp"

namespace orv::legacy {

// None (or an absent argument) is an absent value; anything else goes through the host's
// float conversion, a TypeError reported under `name`.
std::optional<double> optional_float_arg(const char* name, PyObject* value);
// The same without the argument prefix (dictionary forms).
std::optional<double> optional_float_value(PyObject* value);
py::Ref optional_float_into_py(const std::optional<double>& v);

// Absent on both sides, or present on both sides and equal as doubles.
inline bool optional_float_eq(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

// A dict or an instance of a subclass; the argument error "'<type>' object cannot be
// converted to 'PyDict'" under `name` otherwise.
void require_dict_arg(const char* name, PyObject* value);

// A snapshot of a dict's items, so that Python code run while they are converted cannot
// pull them from under the caller.
std::vector<std::pair<py::Ref, py::Ref>> dict_items(PyObject* dict);
// The value under a text key, or null when absent; errors of the lookup propagate.
py::Ref dict_get(PyObject* dict, const char* key);
void dict_set(const py::Ref& dict, const char* key, py::Ref value);
void dict_set(const py::Ref& dict, std::string_view key, py::Ref value);
py::Ref new_dict();

// TypeError "Comparison '<op>' not supported for <Class>".
[[noreturn]] void ordering_not_supported(int op, const char* class_name);

// The comparison slot of a legacy class: == and != by `eq` against another instance of the
// class; NotImplemented for anything else; the orderings raise.
template <class R, py::Class<R>& Cls, bool (*Eq)(const R&, const R&)>
py::Ref compare(PyObject* a, PyObject* b, int op) {
  auto self = py::borrow<R>(a);
  auto other = py::try_borrow(b, Cls);
  if (!other) return py::not_implemented();
  switch (op) {
    case Py_EQ: return py::boolean(Eq(*self, **other));
    case Py_NE: return py::boolean(!Eq(*self, **other));
    default: ordering_not_supported(op, Cls.name);
  }
}

// Reads a whole JSON text with `read`; any failure is ValueError with its position.
template <class F>
auto parse_json_text(std::string_view text, F&& read) -> decltype(read(std::declval<json::Reader&>())) {
  json::Reader r(text);
  try {
    auto value = read(r);
    r.end();
    return value;
  } catch (json::ParseError& e) {
    r.fix(e);
    raise(ErrorKind::ValueError, e.text());
  }
}

// The `json` argument of a `from_json`.
std::string json_text_arg(PyObject* value);

// The dict and JSON forms of a legacy class as its methods reach them. The names are the
// methods' own in argument errors ("Record.to_dict"); a class that writes its own JSON pair
// leaves that half null.
template <class R>
struct DictJsonForms {
  const char* to_dict_name;
  const char* from_dict_name;
  py::Ref (*into_py)(R);
  py::Ref (*to_dict)(const R&);
  R (*from_dict)(PyObject* dict);
  const char* to_json_name = nullptr;
  const char* from_json_name = nullptr;
  std::string (*to_json)(const R&) = nullptr;
  R (*from_json)(std::string_view text) = nullptr;
};

// The `to_dict`, `from_dict(dict)`, `to_json` and `from_json(json)` methods over a class's forms.
template <class R, const DictJsonForms<R>& F>
struct DictJsonMethods {
  static py::Ref to_dict(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    py::parse_none(F.to_dict_name, nargs, kwnames);
    return F.to_dict(*py::borrow<R>(self));
  }

  static py::Ref from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const py::Param params[] = {py::required("dict")};
    auto a = py::parse(F.from_dict_name, params, args, nargs, kwnames);
    require_dict_arg("dict", a[0]);
    return F.into_py(F.from_dict(a[0]));
  }

  static py::Ref to_json(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    py::parse_none(F.to_json_name, nargs, kwnames);
    return py::from_string(F.to_json(*py::borrow<R>(self)));
  }

  static py::Ref from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const py::Param params[] = {py::required("json")};
    auto a = py::parse(F.from_json_name, params, args, nargs, kwnames);
    std::string text = json_text_arg(a[0]);
    return F.into_py(F.from_json(text));
  }
};

// The slot entries of a class's text and comparison protocol.
template <py::UnaryFn Str, py::UnaryFn Repr, py::RichFn Compare>
std::vector<PyType_Slot> frame_slots(void* constructor) {
  return {{Py_tp_new, constructor},
          {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<Str>)},
          {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<Repr>)},
          {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<Compare>)}};
}

}  // namespace orv::legacy
