#pragma once
// Free-form information values (a small JSON-like type) and info maps, text to value.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "binding/ref.hpp"
#include "sample_set/support.hpp"

namespace orv::exp {

struct InfoValue;
using InfoMap = std::unordered_map<std::string, InfoValue>;

struct InfoValue {
  enum class Tag : std::uint8_t { Null = 0, String = 1, Int = 2, Float = 3, List = 4, Map = 5 };
  // The alternatives in tag order.
  std::variant<std::monostate, std::string, std::int64_t, double, std::vector<InfoValue>, Box<InfoMap>> v;

  Tag tag() const { return static_cast<Tag>(v.index()); }
};

// From Python: None, str, an int of 64 bits (bool included), a float (or anything with
// __float__/__index__), a sequence, a dict with str keys — tried in this order; TypeError
// "Unsupported type: <tp_name>" when none fits.
InfoValue info_value_from_py(PyObject* o);
// A dict with str keys whose values go through info_value_from_py.
InfoMap info_map_from_py(PyObject* o);

py::Ref info_value_into_py(const InfoValue& v);
py::Ref info_map_into_py(const InfoMap& m);

// "null", "\"text\"", digits, floats positionally, "[...]", "{\"k\": v}" (nested maps in
// their own order).
void info_value_display(std::string& out, const InfoValue& v);
// A top-level info map: its entries sorted by key.
void info_map_display(std::string& out, const InfoMap& m);

bool info_value_eq(const InfoValue& a, const InfoValue& b);
bool info_map_eq(const InfoMap& a, const InfoMap& b);

// Dictionary form: written as the plain Python value; read through the reading layer, where
// booleans match no variant.
inline py::Ref write_info_value(const InfoValue& v) { return info_value_into_py(v); }
inline py::Ref write_info_map(const InfoMap& m) { return info_map_into_py(m); }
InfoValue read_info_value(PyObject* v);
InfoMap read_info_map(PyObject* v);

}  // namespace orv::exp
