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
#include "util/rc.hpp"
#include "util/stack_guard.hpp"

namespace orv::exp {

struct InfoValue;
using InfoMap = std::unordered_map<std::string, InfoValue>;

struct InfoValue {
  enum class Tag : std::uint8_t { Null = 0, String = 1, Int = 2, Float = 3, List = 4, Map = 5 };
  // The alternatives in tag order.
  using Variant = std::variant<std::monostate, std::string, std::int64_t, double, std::vector<InfoValue>, Box<InfoMap>>;
  Variant v;

  InfoValue() = default;
  InfoValue(Variant value) noexcept : v(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // Copies check the stack at every level of lists and maps (RecursionError, MemoryError);
  // releases of values nested deeper than the stack allows go through the work list.
  InfoValue(const InfoValue& o) : v(o.tag() >= Tag::List ? checked(o.v) : o.v) {}
  InfoValue(InfoValue&&) noexcept = default;
  InfoValue& operator=(const InfoValue& o) {
    v = o.tag() >= Tag::List ? checked(o.v) : o.v;
    return *this;
  }
  InfoValue& operator=(InfoValue&&) noexcept = default;
  ~InfoValue() {
    if (tag() == Tag::List) {
      auto& list = *std::get_if<std::vector<InfoValue>>(&v);
      if (!list.empty()) release_nested(list);
    } else if (tag() == Tag::Map) {
      auto& map = *std::get_if<Box<InfoMap>>(&v);
      if (map) release_nested(*map);
    }
  }

  Tag tag() const { return static_cast<Tag>(v.index()); }

 private:
  // The alternatives once the stack has been checked.
  static const Variant& checked(const Variant& v) {
    check_stack();
    return v;
  }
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
