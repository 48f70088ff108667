/*
 * Converts free-form info values between Python objects and InfoValue/InfoMap, and also renders,
 * compares and reads them from dictionary form. Python input goes through try_info_value, which
 * tries each variant in a fixed order and gives up quietly. info_value_from_py turns that failure
 * into a TypeError. Conversion back to Python, display and equality each recurse through lists and
 * maps and call check_stack at every level. The dictionary-form reader first runs the whole value
 * through de::deserialize_py_ignored, then matches variants with read_info_value_buffered.
 */
#include "sample_set/info_value.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "binding/convert.hpp"
#include "python_values/reader.hpp"
#include "util/stack_guard.hpp"

namespace orv::exp {

namespace {

// The explicit length keeps embedded NUL characters. A str that cannot be encoded as UTF-8 (for
// example one holding a lone surrogate) yields nullopt, and its Python error is cleared so the
// caller can try other variants.
std::optional<std::string> utf8_of(PyObject* s) {
  Py_ssize_t n = 0;
  const char* p = PyUnicode_AsUTF8AndSize(s, &n);
  if (p == nullptr) {
    PyErr_Clear();
    return std::nullopt;
  }
  return std::string(p, static_cast<std::size_t>(n));
}

// A sequence other than a list or a tuple is listed in full before it is read: one that
// cannot report its length is not a list value, and one longer than memory can hold is
// refused (MemoryError) before it is listed.
bool listable(PyObject* o) {
  if (PyList_Check(o) || PyTuple_Check(o)) return true;
  try {
    py::sequence_length(o, sizeof(InfoValue));
    return true;
  } catch (const py::PythonError&) {
    return false;
  }
}

// One conversion attempt: none when no step accepts the value. A step that fails is dropped
// silently, inner failures included; only running out of stack or memory propagates.
std::optional<InfoValue> try_info_value(PyObject* o) {
  // This runs before any recursion into list items or dict values, so deep nesting stops here
  // instead of overflowing the C stack.
  check_stack();
  if (o == Py_None) return InfoValue{};
  if (PyUnicode_Check(o)) {
    // A str that fails to encode falls through. The !PyUnicode_Check test below keeps it from
    // being read as a sequence of characters.
    if (auto s = utf8_of(o)) return InfoValue{std::move(*s)};
  }
  // Integers are tried before floats, so an int that fits in 64 bits stays Int rather than
  // becoming Float.
  if (auto i = py::try_i64(o)) return InfoValue{*i};
  if (auto f = py::try_f64(o)) return InfoValue{*f};
  if (!PyUnicode_Check(o) && PySequence_Check(o) && listable(o)) {
    // PySequence_Fast gives indexed access to lists and tuples directly and builds a list for
    // other sequences. Its error message is never shown because any failure is cleared.
    py::Ref fast = py::Ref::steal(PySequence_Fast(o, ""));
    if (fast) {
      std::vector<InfoValue> items;
      items.reserve(static_cast<std::size_t>(PySequence_Fast_GET_SIZE(fast.get())));
      bool ok = true;
      // The loop stops at the first item that converts to nothing. No partial list is returned;
      // the value then falls through to the dict test.
      for (Py_ssize_t i = 0; ok && i < PySequence_Fast_GET_SIZE(fast.get()); ++i) {
        py::Ref item = py::Ref::borrow(PySequence_Fast_GET_ITEM(fast.get(), i));
        if (auto v = try_info_value(item.get())) {
          items.push_back(std::move(*v));
        } else {
          ok = false;
        }
      }
      if (ok) return InfoValue{std::move(items)};
    } else {
      PyErr_Clear();
    }
  }
  // Dicts fail PySequence_Check, so they reach this branch rather than the list branch above.
  if (PyDict_Check(o)) {
    InfoMap map;
    bool ok = true;
    Py_ssize_t pos = 0;
    PyObject* k = nullptr;
    PyObject* v = nullptr;
    while (ok && PyDict_Next(o, &pos, &k, &v)) {
      py::Ref key = py::Ref::borrow(k);
      py::Ref value = py::Ref::borrow(v);
      // A key that is not a str, or not encodable as UTF-8, rejects the whole dict. Its value is
      // then never converted.
      std::optional<std::string> name = PyUnicode_Check(key.get()) ? utf8_of(key.get()) : std::nullopt;
      std::optional<InfoValue> item = name ? try_info_value(value.get()) : std::nullopt;
      if (item) {
        map.insert_or_assign(std::move(*name), std::move(*item));
      } else {
        ok = false;
      }
    }
    if (ok) return InfoValue{Box<InfoMap>(std::move(map))};
  }
  return std::nullopt;
}

}  // namespace

// Only the outer call raises; inner failures have already turned into nullopt. The type name is
// decoded first so that only valid UTF-8 goes into the message. type_error must not return on the
// undecodable path, otherwise execution would go on to use the raw name.
InfoValue info_value_from_py(PyObject* o) {
  if (auto v = try_info_value(o)) return std::move(*v);
  const char* name = Py_TYPE(o)->tp_name;
  py::Ref decoded = py::Ref::steal(PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(std::strlen(name)), nullptr));
  if (!decoded) {
    PyErr_Clear();
    type_error("Unsupported type: unknown type");
  }
  type_error(std::string("Unsupported type: ") + name);
}

// Unlike try_info_value, each value goes through info_value_from_py, so one unsupported value
// raises TypeError for the whole map. The reserve is sized from the dict's entry count.
InfoMap info_map_from_py(PyObject* o) {
  require_dict(o);
  InfoMap out;
  out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  for_each_dict_item(o, [&](PyObject* k, PyObject* v) {
    std::string key = py::to_string(k);
    out.insert_or_assign(std::move(key), info_value_from_py(v));
  });
  return out;
}

// Lists are built at full size and then filled slot by slot, each element converted recursively.
// Maps delegate to info_map_into_py. The final return only covers a tag outside the enum.
py::Ref info_value_into_py(const InfoValue& v) {
  check_stack();
  switch (v.tag()) {
    case InfoValue::Tag::Null: return py::none();
    case InfoValue::Tag::String: return py::from_string(std::get<std::string>(v.v));
    case InfoValue::Tag::Int: return py::from_i64(std::get<std::int64_t>(v.v));
    case InfoValue::Tag::Float: return py::from_f64(std::get<double>(v.v));
    case InfoValue::Tag::List: {
      const auto& items = std::get<std::vector<InfoValue>>(v.v);
      py::Ref list = py::new_list(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) py::list_set(list, i, info_value_into_py(items[i]));
      return list;
    }
    case InfoValue::Tag::Map: return info_map_into_py(*std::get<Box<InfoMap>>(v.v));
  }
  return py::none();
}

py::Ref info_map_into_py(const InfoMap& m) {
  py::Ref d = new_dict();
  for (const auto& [k, v] : m) dict_set(d.get(), k, info_value_into_py(v));
  return d;
}

// Appends to out without clearing it. A list of Int 1 and String a renders as [1, "a"]. Nested
// maps are written in their hash-map iteration order, so only top-level maps go through the sorted
// writer.
void info_value_display(std::string& out, const InfoValue& v) {
  check_stack();
  switch (v.tag()) {
    case InfoValue::Tag::Null: out += "null"; return;
    case InfoValue::Tag::String: append_quoted(out, std::get<std::string>(v.v)); return;
    case InfoValue::Tag::Int: out += std::to_string(std::get<std::int64_t>(v.v)); return;
    case InfoValue::Tag::Float: append_float(out, std::get<double>(v.v)); return;
    case InfoValue::Tag::List: {
      out.push_back('[');
      bool first = true;
      for (const InfoValue& item : std::get<std::vector<InfoValue>>(v.v)) {
        if (!first) out += ", ";
        first = false;
        info_value_display(out, item);
      }
      out.push_back(']');
      return;
    }
    case InfoValue::Tag::Map: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, item] : *std::get<Box<InfoMap>>(v.v)) {
        if (!first) out += ", ";
        first = false;
        append_quoted(out, k);
        out += ": ";
        info_value_display(out, item);
      }
      out.push_back('}');
      return;
    }
  }
}

// Sorting the top level by key makes the text deterministic even though InfoMap is unordered.
void info_map_display(std::string& out, const InfoMap& m) {
  append_sorted_map(out, m, [](std::string& o, const InfoMap::value_type& e) {
    append_quoted(o, e.first);
    o += ": ";
    info_value_display(o, e.second);
  });
}

// Tags must match first, so Int 1 and Float 1.0 are unequal. Floats use ==, so a NaN never equals
// itself and 0.0 equals -0.0. Lists compare element by element in order.
bool info_value_eq(const InfoValue& a, const InfoValue& b) {
  check_stack();
  if (a.tag() != b.tag()) return false;
  switch (a.tag()) {
    case InfoValue::Tag::Null: return true;
    case InfoValue::Tag::String: return std::get<std::string>(a.v) == std::get<std::string>(b.v);
    case InfoValue::Tag::Int: return std::get<std::int64_t>(a.v) == std::get<std::int64_t>(b.v);
    case InfoValue::Tag::Float: return std::get<double>(a.v) == std::get<double>(b.v);
    case InfoValue::Tag::List: {
      const auto& x = std::get<std::vector<InfoValue>>(a.v);
      const auto& y = std::get<std::vector<InfoValue>>(b.v);
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!info_value_eq(x[i], y[i])) return false;
      return true;
    }
    case InfoValue::Tag::Map: return info_map_eq(*std::get<Box<InfoMap>>(a.v), *std::get<Box<InfoMap>>(b.v));
  }
  return false;
}

bool info_map_eq(const InfoMap& a, const InfoMap& b) { return maps_equal(a, b, info_value_eq); }

// ---------------------------------------------------------------------------------------------
// Dictionary form.

namespace {

// The variants tried in order on a value the reading layer has already accepted.
std::optional<InfoValue> read_info_value_buffered(PyObject* v) {
  // The reading layer has already validated v, so a nullopt here means only that no variant
  // matched. Booleans and unsupported classes land in that case.
  check_stack();
  switch (de::classify(v)) {
    case de::ValueClass::None: return InfoValue{};
    case de::ValueClass::Text: return InfoValue{de::deserialize_py_string(v)};
    case de::ValueClass::Integer: {
      long long i = PyLong_AsLongLong(v);
      // A result of -1 with an error set means the int did not fit in long long. The error is
      // raised rather than cleared.
      if (i == -1 && PyErr_Occurred()) py::throw_python_error();
      return InfoValue{static_cast<std::int64_t>(i)};
    }
    case de::ValueClass::Float: return InfoValue{PyFloat_AS_DOUBLE(v)};
    case de::ValueClass::Sequence: {
      std::vector<InfoValue> items;
      bool ok = true;
      de::deserialize_py_seq(v, "a sequence", [&](PyObject* item) {
        // deserialize_py_seq visits every item, so after the first failure the callback just skips
        // the rest.
        if (!ok) return;
        if (auto x = read_info_value_buffered(item)) {
          items.push_back(std::move(*x));
        } else {
          ok = false;
        }
      });
      if (!ok) return std::nullopt;
      return InfoValue{std::move(items)};
    }
    case de::ValueClass::Map: {
      InfoMap map;
      bool ok = true;
      de::for_each_entry_reversed(v, [&](PyObject* key, PyObject* value) {
        if (!ok) return;
        // A non-str key fails the whole map, just as in try_info_value.
        if (!PyUnicode_Check(key)) {
          ok = false;
          return;
        }
        std::string name = de::deserialize_py_string(key);
        if (auto x = read_info_value_buffered(value)) {
          map.insert_or_assign(std::move(name), std::move(*x));
        } else {
          ok = false;
        }
      });
      if (!ok) return std::nullopt;
      return InfoValue{Box<InfoMap>(std::move(map))};
    }
    case de::ValueClass::Boolean:
    case de::ValueClass::Unsupported: break;
  }
  return std::nullopt;
}

}  // namespace

// A value that matches no variant raises through de::fail. The error carries one fixed message,
// whatever part of the value failed.
InfoValue read_info_value(PyObject* v) {
  // First the whole value is read as a generic value (unsupported types and ints beyond 64
  // bits fail here, wherever they sit), then the variants are matched.
  de::deserialize_py_ignored(v);
  if (auto x = read_info_value_buffered(v)) return std::move(*x);
  de::fail("data did not match any variant of untagged enum InfoValue");
}

// Each value goes through read_info_value, so a failing value raises rather than being skipped.
// Keys come from the reading layer as text.
InfoMap read_info_map(PyObject* v) {
  InfoMap out;
  de::deserialize_py_text_map(v, [&](std::string key, PyObject* value) {
    InfoValue x = read_info_value(value);
    out.insert_or_assign(std::move(key), std::move(x));
  });
  return out;
}

}  // namespace orv::exp
