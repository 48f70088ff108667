/*
 * A record type describes its optional-double fields once, in a constant FloatRecordSpec. The free
 * templates walk the fields array for text, equality, dict and JSON. FloatRecordPy, instantiated
 * with that spec and the record's py::Class, builds the Python slots and methods from the same
 * templates. Property accessors are indexed by field position at compile time. As a result, adding
 * a field means adding one entry to fields and one to params.
 */
#pragma once
// The records of optional floats (SolvingTime, SystemTime): one description of the fields
// drives the constructor, the properties, the text, the comparison and the dictionary and
// JSON forms.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/object.hpp"
#include "old_sample_set/frame.hpp"
#include "old_sample_set/json.hpp"
#include "old_sample_set/text.hpp"

namespace orv::legacy {

// A single entry gives the field's name, used as the keyword, dict key, JSON key and text label,
// together with a pointer to the field in R.
template <class R>
struct FloatField {
  const char* name;
  std::optional<double> R::*member;
};

// fields[k] and params[k] must describe the same field, because construct stores argument k into
// fields[k].member.
template <class R, std::size_t N>
struct FloatRecordSpec {
  using Record = R;
  static constexpr std::size_t size = N;
  const char* class_name;       // "SolvingTime"
  const char* new_name;         // "SolvingTime.__new__", the name in argument errors
  const char* struct_name;      // "struct PySolvingTime", the name in JSON messages
  const char* struct_name_seq;  // "struct PySolvingTime with 3 elements"
  std::array<FloatField<R>, N> fields;
  std::array<py::Param, N> params;
};

// ---------------------------------------------------------------------------------------------
// Record operations.

template <class R, std::size_t N>
void float_record_display(const FloatRecordSpec<R, N>& s, const R& r, std::string& out) {
  // Writes "Name(a=..., b=...)" in field order, with each value formatted by
  // append_optional_plain_float.
  out += s.class_name;
  out.push_back('(');
  for (std::size_t k = 0; k < N; ++k) {
    if (k > 0) out += ", ";
    out += s.fields[k].name;
    out.push_back('=');
    append_optional_plain_float(out, r.*(s.fields[k].member));
  }
  out.push_back(')');
}

template <class R, std::size_t N>
bool float_record_eq(const FloatRecordSpec<R, N>& s, const R& a, const R& b) {
  // Compares the fields through optional_float_eq and returns at the first one that differs.
  for (const auto& f : s.fields)
    if (!optional_float_eq(a.*(f.member), b.*(f.member))) return false;
  return true;
}

template <class R, std::size_t N>
py::Ref float_record_to_dict(const FloatRecordSpec<R, N>& s, const R& r) {
  // One key per field, in spec order, each value from optional_float_into_py.
  py::Ref d = new_dict();
  for (const auto& f : s.fields) dict_set(d, f.name, optional_float_into_py(r.*(f.member)));
  return d;
}

// Missing keys and None give absent fields; other keys are ignored; a value that does not
// convert to float raises the host's error as it is.
template <class R, std::size_t N>
R float_record_from_dict(const FloatRecordSpec<R, N>& s, PyObject* dict) {
  R r{};
  for (const auto& f : s.fields) {
    // When the key is missing, dict_get gives an empty Ref, and v.get() passes on a null pointer
    // to optional_float_value.
    py::Ref v = dict_get(dict, f.name);
    r.*(f.member) = optional_float_value(v.get());
  }
  return r;
}

template <class R, std::size_t N>
void float_record_write_json(const FloatRecordSpec<R, N>& s, const R& r, std::string& out) {
  // Every field is written, absent ones included, in spec order.
  out.push_back('{');
  for (std::size_t k = 0; k < N; ++k) {
    if (k > 0) out.push_back(',');
    json::write_string(out, s.fields[k].name);
    out.push_back(':');
    json::write_optional_f64(out, r.*(s.fields[k].member));
  }
  out.push_back('}');
}

// An object of members (known keys once each, others skipped, missing ones absent) or an
// array of exactly N values.
template <class R, std::size_t N>
R float_record_read_json(const FloatRecordSpec<R, N>& s, json::Reader& r) {
  R rec{};
  json::read_struct(
      r, s.struct_name,
      [&](json::SeqAccess& seq) {
        // A short array fails at the first missing position. For example, with N = 3, [1.0] gives
        // invalid_length(1, ...).
        for (std::size_t k = 0; k < N; ++k) {
          if (!seq.next()) json::invalid_length(k, s.struct_name_seq);
          rec.*(s.fields[k].member) = json::read_optional_f64(r);
        }
      },
      [&](json::MapAccess& map) {
        std::array<bool, N> seen{};
        while (auto key = map.next_key()) {
          std::size_t k = 0;
          while (k < N && *key != s.fields[k].name) ++k;
          // Unknown keys are checked before duplicates, so a repeated unknown key is skipped each
          // time. Fields missing from the object stay absent.
          if (k == N) {
            map.value();
            r.ignore_value();
            continue;
          }
          if (seen[k]) json::duplicate_field(*key);
          seen[k] = true;
          map.value();
          rec.*(s.fields[k].member) = json::read_optional_f64(r);
        }
      });
  return rec;
}

// ---------------------------------------------------------------------------------------------
// The Python class.

template <const auto& S, auto& Cls>
struct FloatRecordPy {
  // "SolvingTime.to_dict", the name in argument errors; one text per method, made once.
  static const std::string& qualified(const char* method) {
    // Built once, on the first call, as function-local statics.
    static const std::string names[4] = {std::string(S.class_name) + ".to_dict", std::string(S.class_name) + ".from_dict",
                                         std::string(S.class_name) + ".to_json", std::string(S.class_name) + ".from_json"};
    static const char* const methods[4] = {"to_dict", "from_dict", "to_json", "from_json"};
    std::size_t k = 0;
    while (k < 3 && std::strcmp(methods[k], method) != 0) ++k;
    return names[k];
  }

  using Spec = std::decay_t<decltype(S)>;
  using R = typename Spec::Record;
  static constexpr std::size_t N = Spec::size;

  // parse_tuple fills a with one slot per parameter. Each slot then goes through
  // optional_float_arg with its field's name.
  static py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
    std::array<PyObject*, N> a{};
    py::parse_tuple(py::Signature{S.new_name, std::span<const py::Param>(S.params.data(), N)}, args, kwargs, a.data());
    R r{};
    for (std::size_t k = 0; k < N; ++k) r.*(S.fields[k].member) = optional_float_arg(S.fields[k].name, a[k]);
    return py::new_instance<R>(type, std::move(r));
  }

  template <std::size_t I>
  static py::Ref get(PyObject* self) {
    return optional_float_into_py((*py::borrow<R>(self)).*(S.fields[I].member));
  }

  template <std::size_t I>
  static void set(PyObject* self, PyObject* value) {
    // The value is converted before the object is touched.
    std::optional<double> v = optional_float_arg(S.fields[I].name, value);
    (*py::borrow_mut<R>(self)).*(S.fields[I].member) = v;
  }

  static py::Ref text(PyObject* self) {
    std::string out;
    float_record_display(S, *py::borrow<R>(self), out);
    return py::from_string(out);
  }

  static bool eq(const R& a, const R& b) { return float_record_eq(S, a, b); }

  // Takes no arguments.
  static py::Ref to_dict(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    py::parse_none(qualified("to_dict").c_str(), nargs, kwnames);
    return float_record_to_dict(S, *py::borrow<R>(self));
  }

  // require_dict_arg rejects anything that is not a dict before any field is converted.
  static py::Ref from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const py::Param params[] = {py::required("dict")};
    auto a = py::parse(qualified("from_dict").c_str(), params, args, nargs, kwnames);
    require_dict_arg("dict", a[0]);
    return py::new_object(Cls, float_record_from_dict(S, a[0]));
  }

  static py::Ref to_json(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
    py::parse_none(qualified("to_json").c_str(), nargs, kwnames);
    std::string out;
    float_record_write_json(S, *py::borrow<R>(self), out);
    return py::from_string(out);
  }

  // The lambda captures nothing, because S is a template argument.
  static py::Ref from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    static const py::Param params[] = {py::required("json")};
    auto a = py::parse(qualified("from_json").c_str(), params, args, nargs, kwnames);
    std::string text = json_text_arg(a[0]);
    return py::new_object(Cls, parse_json_text(text, [](json::Reader& r) { return float_record_read_json(S, r); }));
  }

  // One property per field, in spec order.
  template <std::size_t... I>
  static std::vector<py::GetSet> getsets(std::index_sequence<I...>) {
    return {py::GetSet{S.fields[I].name, &py::getter_slot<&get<I>>, &py::setter_slot<&set<I>>}...};
  }

  // The class's block; the method documentation comes from the class's own file.
  static py::MemberBlock block(const char* to_dict_doc, const char* from_dict_doc, const char* to_json_doc,
                               const char* from_json_doc) {
    // The same text function serves as both the str and repr slots. Equality goes through eq.
    return py::MemberBlock{
        {py::method_def<&to_dict>("to_dict", to_dict_doc), py::method_def<&from_dict>("from_dict", from_dict_doc, METH_STATIC),
         py::method_def<&to_json>("to_json", to_json_doc), py::method_def<&from_json>("from_json", from_json_doc, METH_STATIC)},
        getsets(std::make_index_sequence<N>{}),
        frame_slots<&text, &text, &compare<R, Cls, &eq>>(reinterpret_cast<void*>(&py::new_slot<&construct>)),
        {}};
  }
};

}  // namespace orv::legacy
