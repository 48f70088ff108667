/*
 * Converts the Python forms users write into size and value ranges and into an InstanceDataHint.
 * size_range_from_py and value_range_from_py try their accepted forms in a fixed order, and the
 * first form that reads wins. The readers wrap conversions in py::attempt, so a form that does not
 * match yields none and the next form is tried. Every result goes through checked(), which raises
 * ValueError for a reversed range. instance_data_hint_from_py starts from the defaults and
 * overrides only the keys given.
 */
#include "generation/instance_data/hint.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "binding/attempt.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"

namespace orv {

PySizeRange default_size_range() {
  return {Bound<std::uint64_t>::included(1), Bound<std::uint64_t>::included(5)};
}

PyValueRange default_value_range() { return {Bound<double>::included(-1.0), Bound<double>::included(1.0)}; }

InstanceDataHint default_instance_data_hint() { return {default_size_range(), default_value_range()}; }

namespace {

// Uses the repr of the type, not of the object, so error messages name the kind of value given.
std::string type_repr(PyObject* o) {
  py::Ref r = py::Ref::check(PyObject_Repr(reinterpret_cast<PyObject*>(Py_TYPE(o))));
  return py::to_string(r.get());
}

// A failed conversion yields none instead of raising, which lets the callers fall through to the
// next form.
std::optional<std::uint64_t> try_size(PyObject* o) {
  return py::attempt([&] { return py::to_u64(o); });
}

std::optional<double> try_float(PyObject* o) {
  return py::attempt([&] { return py::to_f64(o); });
}

// (start, stop, step) of an object whose three attributes read as non-negative integers.
struct RangeObject {
  std::uint64_t start, stop, step;
};

// Duck-typed: any object whose start, stop and step attributes convert to u64 matches, not only
// Python range. A negative attribute makes it fail as a whole.
std::optional<RangeObject> range_object_from_py(PyObject* o) {
  return py::attempt([&] {
    auto field = [&](const char* name) {
      py::Ref v = py::Ref::check(PyObject_GetAttrString(o, name));
      return py::to_u64(v.get());
    };
    RangeObject r{};
    r.start = field("start");
    r.stop = field("stop");
    r.step = field("step");
    return r;
  });
}

void check_step(const RangeObject& r) {
  if (r.step != 1) raise(ErrorKind::ValueError, "Range must have step 1 and starts from a non-negative number.");
}

// The items of a tuple (or subclass) of exactly two items.
std::optional<std::pair<PyObject*, PyObject*>> pair_items(PyObject* x) {
  // PyTuple_Check also accepts tuple subclasses. The returned items are borrowed from the tuple.
  if (!PyTuple_Check(x) || PyTuple_GET_SIZE(x) != 2) return std::nullopt;
  return std::pair{PyTuple_GET_ITEM(x, 0), PyTuple_GET_ITEM(x, 1)};
}

// Three outcomes: outer none when the item cannot be read, inner none when it is None, and
// otherwise the value.
template <class T, class F>
std::optional<std::optional<T>> optional_item(PyObject* item, F&& read) {
  if (item == Py_None) return std::optional<T>{};
  if (auto v = read(item)) return std::optional<T>{*v};
  return std::nullopt;
}

// Both items read by `read`, each also accepting None; none when either fails.
template <class T, class F>
std::optional<std::pair<std::optional<T>, std::optional<T>>> optional_pair(PyObject* x, F&& read) {
  auto items = pair_items(x);
  if (!items) return std::nullopt;
  auto a = optional_item<T>(items->first, read);
  if (!a) return std::nullopt;
  auto b = optional_item<T>(items->second, read);
  if (!b) return std::nullopt;
  return std::pair{*a, *b};
}

// Both items must be dicts. Any failure inside read_bound turns into none through attempt, so the
// caller moves on.
template <class R, class ReadBound>
std::optional<R> bound_pair(PyObject* x, ReadBound&& read_bound) {
  auto items = pair_items(x);
  if (!items || !PyDict_Check(items->first) || !PyDict_Check(items->second)) return std::nullopt;
  return py::attempt([&] {
    R r;
    r.start = read_bound(items->first);
    r.end = read_bound(items->second);
    return r;
  });
}

// A 2-tuple follows Python's range convention: the start is included, the end excluded, and None
// is unbounded. For example, (2, 5) admits sizes 2, 3 and 4.
template <class T>
Bound<T> start_of(const std::optional<T>& v) {
  return v ? Bound<T>::included(*v) : Bound<T>::unbounded();
}
template <class T>
Bound<T> end_of(const std::optional<T>& v) {
  return v ? Bound<T>::excluded(*v) : Bound<T>::unbounded();
}

// A reversed size range: its lowest admitted value lies above its exclusive limit.
bool size_range_reversed(const PySizeRange& r) {
  // The two early returns are ends that can never be exceeded.
  if (!r.start.is_bounded() || !r.end.is_bounded()) return false;
  if (r.start.kind == BoundKind::Included && r.start.value == 0) return false;
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  if (r.end.kind == BoundKind::Included && r.end.value == kMax) return false;
  // 128-bit sums avoid overflow when 1 is added to the u64 maximum. Example: start included 7 and
  // end excluded 5 give 7 > 5, so the range is reversed. Start included 5 and end excluded 5 give
  // 5 > 5, which is false, so that empty range passes.
  const unsigned __int128 lowest =
      static_cast<unsigned __int128>(r.start.value) + (r.start.kind == BoundKind::Excluded ? 1 : 0);
  const unsigned __int128 limit =
      static_cast<unsigned __int128>(r.end.value) + (r.end.kind == BoundKind::Included ? 1 : 0);
  return lowest > limit;
}

bool value_range_reversed(const PyValueRange& r) {
  // The !(<=) form also counts a NaN end as reversed. Bound kinds are ignored, so [1.0, 1.0)
  // passes.
  return r.start.is_bounded() && r.end.is_bounded() && !(r.start.value <= r.end.value);
}

PySizeRange checked(PySizeRange r) {
  if (size_range_reversed(r)) raise(ErrorKind::ValueError, "Invalid range: " + size_range_debug(r));
  return r;
}

PyValueRange checked(PyValueRange r) {
  if (value_range_reversed(r)) raise(ErrorKind::ValueError, "Invalid range: " + value_range_debug(r));
  return r;
}

[[noreturn]] void value_range_type_error() { type_error("failed to convert into size range."); }

}  // namespace

PySizeRange size_range_from_py(PyObject* x) {
  using B = Bound<std::uint64_t>;
  // Ints are tried first, so 3 becomes the range 3 to 3. checked() runs outside any attempt, so
  // its ValueError propagates instead of falling through.
  if (auto n = try_size(x)) return checked(PySizeRange{B::included(*n), B::included(*n)});
  if (auto r = range_object_from_py(x)) {
    check_step(*r);
    return checked(PySizeRange{B::included(r->start), B::excluded(r->stop)});
  }
  // For example, (None, 4) gives an unbounded start and 4 excluded.
  if (auto p = optional_pair<std::uint64_t>(x, try_size)) return checked(PySizeRange{start_of(p->first), end_of(p->second)});
  if (auto r = bound_pair<PySizeRange>(x, deserialize_py_usize_bound)) return checked(*r);
  // Errors from the dict reader propagate as they are here, unlike the value path below.
  if (PyDict_Check(x)) return checked(deserialize_py_size_range(x));
  type_error("failed to convert into size range; value of type " + type_repr(x) + " given.");
}

PyValueRange value_range_from_py(PyObject* x) {
  using B = Bound<double>;
  // Ints are tried before floats so that 3 gives exactly 3.0 to 3.0. A negative int fails try_size
  // and is read by try_float.
  if (auto n = try_size(x)) {
    const double v = static_cast<double>(*n);
    return checked(PyValueRange{B::included(v), B::included(v)});
  }
  if (auto v = try_float(x)) return checked(PyValueRange{B::included(*v), B::included(*v)});
  if (auto r = range_object_from_py(x)) {
    check_step(*r);
    return checked(PyValueRange{B::included(static_cast<double>(r->start)), B::excluded(static_cast<double>(r->stop))});
  }
  if (auto p = optional_pair<double>(x, try_float)) return checked(PyValueRange{start_of(p->first), end_of(p->second)});
  if (auto r = bound_pair<PyValueRange>(x, deserialize_py_f64_bound)) return checked(*r);
  if (PyDict_Check(x)) {
    // When the dict read yields none, the generic conversion TypeError is raised instead.
    auto r = py::attempt([&] { return deserialize_py_value_range(x); });
    if (!r) value_range_type_error();
    return checked(*r);
  }
  value_range_type_error();
}

namespace {

// obj[key] through Python's item access; none when the lookup fails or gives None.
py::Ref hint_item(PyObject* obj, const char* key) {
  py::Ref k = py::from_string(key);
  auto item = py::attempt([&] { return py::Ref::check(PyObject_GetItem(obj, k.get())); });
  if (!item || item->get() == Py_None) return py::Ref();
  return std::move(*item);
}

}  // namespace

// Size is read before value, so a bad size raises first. Dict subclasses pass PyDict_Check.
InstanceDataHint instance_data_hint_from_py(PyObject* obj) {
  if (!PyDict_Check(obj)) type_error("Unsupported type for instance data hint: " + type_repr(obj));
  InstanceDataHint hint = default_instance_data_hint();
  if (py::Ref size = hint_item(obj, "size")) hint.size = size_range_from_py(size.get());
  if (py::Ref value = hint_item(obj, "value")) hint.value = value_range_from_py(value.get());
  return hint;
}

}  // namespace orv
