/*
 * Implements SparseVarValues, a named map from index tuples to doubles together with a shape and a
 * VarType, and the VarType enum class. TupleMap is a hash map keyed by index vectors using
 * TupleKeyHash. In Python it appears as a dict of int tuples for the constructor and the values
 * getter, and as a list of (key, value) pairs in dictionary form. Text forms sort entries by key
 * so their output does not depend on hash order, while the dict and list conversions follow the
 * map's iteration order.
 */
#include "sample_set/tuple_map.hpp"

#include <array>
#include <string_view>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "model/sense_class_py.hpp"
#include "python_values/reader.hpp"
#include "sample_set/dense_array.hpp"
#include "sample_set/support.hpp"
#include "util/value_text.hpp"

namespace orv::exp {

// No signature or doc text is given; the class's members come from the SenseClass block at the end
// of this file.
constinit py::Class<VarType> var_type_class{"VarType", "orvalis.experimental", nullptr, nullptr,
                                            /*mapping_style=*/false, /*sequence_style=*/false};
constinit py::Class<SparseVarValues> sparse_var_values_class{
    "SparseVarValues", "orvalis.experimental", "(name, values, shape, var_type=...)", "",
    /*mapping_style=*/false, /*sequence_style=*/false};

std::size_t TupleKeyHash::operator()(const TupleKey& k) const noexcept {
  // 64-bit mixing of every index (splitmix64 finaliser), seeded with the length.
  std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ k.size();
  // Each index is folded into the running hash before the mixing steps, so the result depends on
  // index order as well as index values; (1, 2) and (2, 1) pass through different states.
  for (std::uint64_t x : k) {
    h ^= x + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ULL;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebULL;
    h ^= h >> 31;
  }
  // Where size_t is narrower than 64 bits, the cast keeps only the low bits.
  return static_cast<std::size_t>(h);
}

const char* var_type_name(VarType t) {
  switch (t) {
    case VarType::Continuous: return "CONTINUOUS";
    case VarType::Integer: return "INTEGER";
    case VarType::Binary: return "BINARY";
  }
  // Reached only for a value outside the three enumerators, which then displays as CONTINUOUS.
  return "CONTINUOUS";
}

bool tuple_map_eq(const TupleMap& a, const TupleMap& b) {
  // Values are compared with ==, so a NaN entry makes two maps unequal and 0.0 equals -0.0.
  return maps_equal(a, b, [](double x, double y) { return x == y; });
}

bool sparse_var_values_eq(const SparseVarValues& a, const SparseVarValues& b) {
  // Shape is compared as a whole vector, so shapes of different lengths are unequal.
  return a.name == b.name && tuple_map_eq(a.values, b.values) && a.shape == b.shape && a.var_type == b.var_type;
}

// ---------------------------------------------------------------------------------------------
// Python conversions.

TupleKey tuple_key_from_py(PyObject* o) {
  // A failure to convert surfaces as TypeError "failed to extract field TupleKey.0" with the
  // original error as its cause.
  return extract_field("TupleKey.0", [&] { return py::to_u64_vec(o); });
}

py::Ref tuple_key_into_py(std::span<const std::uint64_t> key) {
  // An empty key gives the empty tuple ().
  py::Ref t = py::new_tuple(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) py::tuple_set(t, i, py::from_u64(key[i]));
  return t;
}

TupleMap tuple_map_from_py(PyObject* o) {
  require_dict(o);
  TupleMap out;
  // The reserve uses the dict size; keys that convert to equal TupleKeys produce fewer map entries
  // than that.
  out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  for_each_dict_item(o, [&](PyObject* k, PyObject* v) {
    TupleKey key = tuple_key_from_py(k);
    // insert_or_assign lets a later entry win when two dict keys convert to the same TupleKey.
    out.insert_or_assign(std::move(key), py::to_f64(v));
  });
  return out;
}

TupleMap tuple_map_field_from_py(PyObject* o) {
  return extract_field("TupleMap.0", [&] { return tuple_map_from_py(o); });
}

py::Ref tuple_map_into_py(const TupleMap& m) {
  py::Ref d = new_dict();
  // Entries follow hash map order, so the dict's order is not sorted.
  for (const auto& [k, v] : m) {
    py::Ref key = tuple_key_into_py(k);
    py::Ref value = py::from_f64(v);
    py::check(PyDict_SetItem(d.get(), key.get(), value.get()));
  }
  return d;
}

VarType extract_var_type(PyObject* o) {
  // Only instances of the VarType class pass this check; plain texts such as "BINARY" are rejected
  // here.
  if (!py::is_instance(o, var_type_class)) py::cannot_convert(o, "VarType");
  return py::as_object<VarType>(o)->rec;
}

SparseVarValues extract_sparse_var_values(PyObject* o) { return py::extract(o, sparse_var_values_class); }

py::Ref var_type_into_py(VarType t) { return py::new_object(var_type_class, t); }

py::Ref sparse_var_values_into_py(SparseVarValues v) { return py::new_object(sparse_var_values_class, std::move(v)); }

// ---------------------------------------------------------------------------------------------
// Text forms.

void append_tuple_key_text(std::string& out, std::span<const std::uint64_t> key) {
  for (std::size_t i = 0; i < key.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(key[i]);
  }
  // A lone index gets a trailing comma to match Python tuple syntax: {3} gives "3," and the
  // caller's parentheses make "(3,)"; an empty key gives "()".
  if (key.size() == 1) out.push_back(',');
}

void append_tuple_map_text(std::string& out, const TupleMap& m) {
  // Produces entries such as {(0, 1): 2.5, (1, 0): 4} in key order, whatever the hash order.
  append_sorted_map(out, m, [](std::string& o, const TupleMap::value_type& e) {
    o.push_back('(');
    append_tuple_key_text(o, e.first);
    o += "): ";
    append_float(o, e.second);
  });
}

void var_type_display(std::string& out, VarType t) {
  out += "VarType.";
  out += var_type_name(t);
}

void sparse_var_values_display(std::string& out, const SparseVarValues& v) {
  // For example: SparseVarValues(name="x", values={(0,): 1.5}, shape=(2,),
  // var_type=VarType.CONTINUOUS).
  out += "SparseVarValues(name=";
  append_quoted(out, v.name);
  out += ", values=";
  append_tuple_map_text(out, v.values);
  out += ", shape=(";
  append_tuple_key_text(out, v.shape);
  out += "), var_type=";
  var_type_display(out, v.var_type);
  out.push_back(')');
}

std::string tuple_key_debug(std::span<const std::uint64_t> key) { return "TupleKey(" + index_list_text(key) + ")"; }

// ---------------------------------------------------------------------------------------------
// Dictionary form.

py::Ref write_index_tuple(std::span<const std::uint64_t> sizes) { return tuple_key_into_py(sizes); }

py::Ref write_tuple_map(const TupleMap& m) {
  // The list is created with m.size() slots, and the loop fills each slot exactly once through i.
  py::Ref list = py::new_list(m.size());
  std::size_t i = 0;
  for (const auto& [k, v] : m) {
    py::Ref pair = py::new_tuple(2);
    py::tuple_set(pair, 0, write_index_tuple(k));
    py::tuple_set(pair, 1, py::from_f64(v));
    py::list_set(list, i++, std::move(pair));
  }
  return list;
}

namespace {

// Texts used in the dictionary-form reading errors: one for a malformed pair and one for the map
// as a whole.
constexpr std::string_view kPairExpected = "a tuple of size 2";
constexpr std::string_view kSparseExpected =
    "failed to parse sparse var values -- key must be a tuple of unsigned integers";

}  // namespace

TupleKey deserialize_py_tuple_key(PyObject* v) { return de::deserialize_py_usize_seq(v); }

std::pair<TupleKey, double> deserialize_py_tuple_map_entry(PyObject* v) {
  // Only values the reader classifies as a sequence are accepted; the item access below reads them
  // as a list or a tuple.
  if (de::classify(v) != de::ValueClass::Sequence) de::invalid_type(v, kPairExpected);
  const Py_ssize_t n = Py_SIZE(v);
  // Fewer than two items is a length error, e.g. a 1-item tuple reports length 1.
  if (n < 2) de::invalid_length(static_cast<std::size_t>(n), kPairExpected);
  // Both items stay referenced while they are read.
  py::Ref key_obj = py::Ref::borrow(PyList_Check(v) ? PyList_GET_ITEM(v, 0) : PyTuple_GET_ITEM(v, 0));
  py::Ref value_obj = py::Ref::borrow(PyList_Check(v) ? PyList_GET_ITEM(v, 1) : PyTuple_GET_ITEM(v, 1));
  // The key is read before the value, so a bad key is reported even when the value is also bad.
  TupleKey key = deserialize_py_tuple_key(key_obj.get());
  const double value = de::deserialize_py_f64(value_obj.get());
  return {std::move(key), value};
}

TupleMap deserialize_py_tuple_map(PyObject* v) {
  TupleMap out;
  // Each item must be a (key, value) pair; a repeated key keeps the last value read.
  de::deserialize_py_seq(v, kSparseExpected, [&](PyObject* item) {
    auto [key, value] = deserialize_py_tuple_map_entry(item);
    out.insert_or_assign(std::move(key), value);
  });
  return out;
}

namespace {

constexpr std::array<std::string_view, 3> kVarTypeNames{"CONTINUOUS", "INTEGER", "BINARY"};

}  // namespace

VarType var_type_from_name(std::string_view name) {
  for (std::size_t i = 0; i < kVarTypeNames.size(); ++i)
    if (kVarTypeNames[i] == name) return static_cast<VarType>(i);
  de::unknown_variant(name, kVarTypeNames);
}

VarType deserialize_py_var_type(PyObject* v) {
  // Accepts a bare name such as "INTEGER".
  if (de::classify(v) == de::ValueClass::Text) return var_type_from_name(de::deserialize_py_string(v));
  // Also accepts a one-entry dict whose key is the name, e.g. {"INTEGER": ...}; the entry's value
  // is never read.
  if (de::classify(v) == de::ValueClass::Map && PyDict_GET_SIZE(v) == 1) {
    Py_ssize_t pos = 0;
    PyObject* key = nullptr;
    PyObject* value = nullptr;
    PyDict_Next(v, &pos, &key, &value);
    if (PyUnicode_Check(key)) {
      py::Ref keep = py::Ref::borrow(key);
      return var_type_from_name(de::deserialize_py_string(keep.get()));
    }
  }
  // Any other shape, including a one-entry dict with a non-text key, ends in this error.
  de::invalid_type(v, "enum PyVarType");
}

// ---------------------------------------------------------------------------------------------
// Python classes.

namespace {

VarType var_type_arg(PyObject* o) {
  // nullptr means the argument was omitted, which selects Continuous.
  if (o == nullptr) return VarType::Continuous;
  return py::convert_arg("var_type", [&] { return extract_var_type(o); });
}

py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"), py::required("values"), py::required("shape"),
                                     py::optional("var_type")};
  auto a = py::parse_new("SparseVarValues.__new__", params, args, kwargs);
  SparseVarValues rec;
  rec.name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  // Conversion failures carry two layers: the "values" argument name from convert_arg and "failed
  // to extract field TupleMap.0" from tuple_map_field_from_py.
  rec.values = py::convert_arg("values", [&] { return tuple_map_field_from_py(a[1]); });
  rec.shape = py::convert_arg("shape", [&] { return py::to_u64_vec(a[2]); });
  // var_type accepts only a VarType instance; text names are not converted here.
  rec.var_type = var_type_arg(a[3]);
  return py::new_instance<SparseVarValues>(type, std::move(rec));
}

py::Ref from_array(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("name"), py::required("array"), py::optional("var_type")};
  // A static method, so it has no receiver; its arguments follow the constructor's conventions.
  auto a = py::parse("SparseVarValues.from_array", params, args, nargs, kwnames);
  std::string name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  PyObject* array = py::convert_arg("array", [&] { return extract_float64_array(a[1]); });
  const VarType var_type = var_type_arg(a[2]);
  // Building the sparse record from the array is delegated to sparse_var_values_from_array; the
  // result is wrapped as a new instance.
  return sparse_var_values_into_py(sparse_var_values_from_array(std::move(name), array, var_type));
}

py::Ref to_dense(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SparseVarValues.to_dense", nargs, kwnames);
  // to_dense takes no arguments; the dense array is built from the record by
  // sparse_var_values_to_dense.
  return sparse_var_values_to_dense(*py::borrow<SparseVarValues>(self));
}

py::Ref get_name(PyObject* self) { return py::from_string(py::borrow<SparseVarValues>(self)->name); }
// Each access builds a new dict, so changing the returned dict does not change the record.
py::Ref get_values(PyObject* self) { return tuple_map_into_py(py::borrow<SparseVarValues>(self)->values); }
py::Ref get_shape(PyObject* self) { return write_index_tuple(py::borrow<SparseVarValues>(self)->shape); }
py::Ref get_var_type(PyObject* self) { return var_type_into_py(py::borrow<SparseVarValues>(self)->var_type); }

py::Ref display(PyObject* self) {
  std::string out;
  sparse_var_values_display(out, *py::borrow<SparseVarValues>(self));
  return py::from_string(out);
}

// Getters have no setters, so every attribute is read-only; str() and repr() share one function.
const py::MemberBlock sparse_block{
    {py::method_def<&from_array>("from_array", "from_array(name, array, var_type=...)\n--\n\n", METH_STATIC),
     py::method_def<&to_dense>("to_dense", "to_dense($self)\n--\n\n")},
    {py::GetSet{"name", &py::getter_slot<&get_name>, nullptr},
     py::GetSet{"values", &py::getter_slot<&get_values>, nullptr},
     py::GetSet{"var_type", &py::getter_slot<&get_var_type>, nullptr},
     py::GetSet{"shape", &py::getter_slot<&get_shape>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&display>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&display>)}},
    {}};
py::BlockRegistrar sparse_registrar(sparse_var_values_class, sparse_block);
py::ClassRegistrar sparse_module_registrar(py::ModuleId::Experimental, 4, sparse_var_values_class);

using VarTypeProtocol = SenseClass<VarType, var_type_class, &var_type_name>;
// The three names become members of the class, each made by VarTypeProtocol::make for its
// enumerator.
const py::MemberBlock var_type_block = VarTypeProtocol::block({{"CONTINUOUS", &VarTypeProtocol::make<VarType::Continuous>},
                                                               {"INTEGER", &VarTypeProtocol::make<VarType::Integer>},
                                                               {"BINARY", &VarTypeProtocol::make<VarType::Binary>}});
py::BlockRegistrar var_type_registrar(var_type_class, var_type_block);
// Registers VarType with the experimental module, just as the SparseVarValues and timing classes
// are registered.
py::ClassRegistrar var_type_module_registrar(py::ModuleId::Experimental, 3, var_type_class);

}  // namespace

}  // namespace orv::exp
