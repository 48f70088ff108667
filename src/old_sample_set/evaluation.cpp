/*
 * Converts Evaluation records between C++ and Python objects, debug text, compact JSON and a
 * pandas DataFrame, and defines the Python class over them. The *_from_py readers turn NumPy
 * arrays, sequences and dicts with string keys into vectors and name-ordered maps. The
 * constructor, the property setters and from_dict all go through those same readers, so they
 * accept the same inputs. The *_into_py helpers build the Python values that the getters and
 * to_dict return. The JSON writer emits the six fields in kFields order, and the reader accepts
 * either an object with all six keys or a six-element array.
 */
#include "old_sample_set/evaluation.hpp"

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/frame.hpp"
#include "old_sample_set/json.hpp"
#include "old_sample_set/numpy.hpp"
#include "util/value_text.hpp"

namespace orv::legacy {

// The signature string lists the six keywords in the same order as the params array in construct
// and as kFields, so positional constructor arguments follow that order.
constinit py::Class<Evaluation> evaluation_class{
    "Evaluation", "orvalis",
    "(energy=None, objective=None, constraint_violations=None, constraint_forall=None, constraint_values=None, "
    "penalty=None)",
    "A class for evaluation.\n"
    "\n"
    "The Evaluation class is to represent the result of evaluating a model.\n"
    "\n"
    "Attributes:\n"
    "    energy (numpy.ndarray): The value of energy of each sample.\n"
    "    objective (numpy.ndarray): The value of an objective function of each sample.\n"
    "    constraint_violations (dict[str, numpy.ndarray]): The constraint violation of each sample.\n"
    "    constraint_forall (dict[str, numpy.ndarray]): The constraint forall of each sample.\n"
    "    constraint_values (numpy.ndarray): The constraint value of each sample.\n"
    "    penalty (dict[str, numpy.ndarray]): The penalty of each sample."};

namespace {

// ---------------------------------------------------------------------------------------------
// Reading Python values.

std::vector<double> f64_list_from_py(PyObject* o) {
  // When f64_vector_from_numpy yields a value, that vector is used. Otherwise o is read item by
  // item with py::to_f64, and its conversion errors propagate.
  if (auto v = f64_vector_from_numpy(o)) return std::move(*v);
  return py::to_vec_of<double>(o, py::to_f64);
}

// Each item of o must itself convert with py::to_u64_vec, which gives one index list per expanded
// constraint instance.
std::vector<std::vector<std::uint64_t>> index_lists_from_py(PyObject* o) {
  return py::to_vec_of<std::vector<std::uint64_t>>(o, py::to_u64_vec);
}

// Only dicts pass the check; anything else goes to py::cannot_convert. The result is ordered by
// key bytes, not by dict order. If two distinct keys convert to the same string, insert_or_assign
// keeps the value that comes later in iteration.
template <class V, class F>
std::map<std::string, V> map_from_py(PyObject* o, F&& value_from_py) {
  if (!PyDict_Check(o)) py::cannot_convert(o, "PyDict");
  std::map<std::string, V> out;
  for (auto& [key, value] : dict_items(o)) {
    std::string name = py::to_string(key.get());
    out.insert_or_assign(std::move(name), value_from_py(value.get()));
  }
  return out;
}

// The values may be NumPy arrays or plain sequences, because each one goes through
// f64_list_from_py.
ValuesByName values_by_name_from_py(PyObject* o) { return map_from_py<std::vector<double>>(o, f64_list_from_py); }

// The values of this map are lists of index lists, so a ragged input such as {"c": [[0], [1, 2]]}
// still converts here.
IndexListsByName index_lists_by_name_from_py(PyObject* o) {
  return map_from_py<std::vector<std::vector<std::uint64_t>>>(o, index_lists_from_py);
}

// A sequence of dicts, one per sample, each read like a constraint_violations map.
std::vector<ValuesByName> values_by_name_list_from_py(PyObject* o) {
  return py::to_vec_of<ValuesByName>(o, values_by_name_from_py);
}

// ---------------------------------------------------------------------------------------------
// Python values.

py::Ref values_by_name_into_py(const ValuesByName& m) {
  // Each value is passed to f64_array_to_numpy, so the getter and to_dict return NumPy arrays
  // rather than lists.
  py::Ref d = new_dict();
  for (const auto& [name, values] : m) dict_set(d, std::string_view(name), f64_array_to_numpy(values));
  return d;
}

// Each entry as a two-dimensional uint64 array, one row per index list.
py::Ref index_lists_by_name_into_py(const IndexListsByName& m) {
  py::Ref d = new_dict();
  for (const auto& [name, lists] : m) {
    // The width comes from the first list. For example, {{0,1},{2,3}} gives cols 2, and
    // {{0},{1,2}} raises "invalid length: 2, but expected 1". An empty entry gives cols 0.
    const std::size_t cols = lists.empty() ? 0 : lists.front().size();
    for (const auto& list : lists)
      if (list.size() != cols)
        raise(ErrorKind::TypeError,
              "invalid length: " + std::to_string(list.size()) + ", but expected " + std::to_string(cols));
    // cols is passed separately because, with no rows, the width cannot be read from the lists.
    dict_set(d, std::string_view(name), u64_matrix_to_numpy(lists, cols));
  }
  return d;
}

// One dict per sample, in the same order as constraint_values.
py::Ref values_by_name_list_into_py(const std::vector<ValuesByName>& v) {
  py::Ref list = py::new_list(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) py::list_set(list, k, values_by_name_into_py(v[k]));
  return list;
}

// Gives plain Python floats instead of an array, for use as pandas column and cell contents.
py::Ref f64_list_into_plain_py(const std::vector<double>& v) {
  py::Ref list = py::new_list(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) py::list_set(list, k, py::from_f64(v[k]));
  return list;
}

// A tuple rather than a list, so the result can serve as a dict key in constraint_expr_values.
py::Ref index_list_tuple(const std::vector<std::uint64_t>& v) {
  py::Ref t = py::new_tuple(v.size());
  for (std::size_t k = 0; k < v.size(); ++k) py::tuple_set(t, k, py::from_u64(v[k]));
  return t;
}

// Nested plain lists of ints. A list of different-length index lists is allowed here, unlike the
// matrix form.
py::Ref index_lists_into_plain_py(const std::vector<std::vector<std::uint64_t>>& lists) {
  py::Ref out = py::new_list(lists.size());
  for (std::size_t k = 0; k < lists.size(); ++k) {
    py::Ref inner = py::new_list(lists[k].size());
    for (std::size_t j = 0; j < lists[k].size(); ++j) py::list_set(inner, j, py::from_u64(lists[k][j]));
    py::list_set(out, k, std::move(inner));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Text.

void write_f64_list_text(std::string& out, const std::vector<double>& v) {
  // Writes "[a, b]", with each float in its debug text form.
  out.push_back('[');
  for (std::size_t k = 0; k < v.size(); ++k) {
    if (k > 0) out += ", ";
    append_float_debug_text(out, v[k]);
  }
  out.push_back(']');
}

// Writes "[[...], [...]]", with each inner list formatted by append_index_list.
void write_index_lists_text(std::string& out, const std::vector<std::vector<std::uint64_t>>& lists) {
  out.push_back('[');
  for (std::size_t k = 0; k < lists.size(); ++k) {
    if (k > 0) out += ", ";
    append_index_list(out, lists[k]);
  }
  out.push_back(']');
}

// Writes {"name": value, ...} in the map's byte order. Each name is quoted by append_debug_quoted
// and each value is written by write_value.
template <class M, class F>
void write_map_text(std::string& out, const M& m, F&& write_value) {
  out.push_back('{');
  bool first = true;
  for (const auto& [name, value] : m) {
    if (!first) out += ", ";
    first = false;
    append_debug_quoted(out, name);
    out += ": ";
    write_value(out, value);
  }
  out.push_back('}');
}

void write_values_by_name_text(std::string& out, const ValuesByName& m) { write_map_text(out, m, write_f64_list_text); }

// When full is false, constraint_forall and constraint_values are left out and penalty follows
// constraint_violations directly. Only repr passes true.
void write_evaluation_text(const Evaluation& e, std::string& out, bool full) {
  out += "Evaluation(energy=";
  write_f64_list_text(out, e.energy);
  out += ", objective=";
  write_f64_list_text(out, e.objective);
  out += ", constraint_violations=";
  write_values_by_name_text(out, e.constraint_violations);
  if (full) {
    out += ", constraint_forall=";
    write_map_text(out, e.constraint_forall, write_index_lists_text);
    out += ", constraint_values=[";
    for (std::size_t k = 0; k < e.constraint_values.size(); ++k) {
      if (k > 0) out += ", ";
      write_values_by_name_text(out, e.constraint_values[k]);
    }
    out.push_back(']');
  }
  out += ", penalty=";
  write_values_by_name_text(out, e.penalty);
  out.push_back(')');
}

// ---------------------------------------------------------------------------------------------
// JSON.

void write_values_by_name_json(std::string& out, const ValuesByName& m) {
  // Compact JSON with no spaces, unlike the debug text.
  out.push_back('{');
  bool first = true;
  for (const auto& [name, values] : m) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, name);
    out.push_back(':');
    json::write_f64_list(out, values);
  }
  out.push_back('}');
}

// The keys are written in kFields order. An empty map gives {} and an empty constraint_values
// gives [].
std::string evaluation_to_json(const Evaluation& e) {
  std::string out = "{\"energy\":";
  json::write_f64_list(out, e.energy);
  out += ",\"objective\":";
  json::write_f64_list(out, e.objective);
  out += ",\"constraint_violations\":";
  write_values_by_name_json(out, e.constraint_violations);
  out += ",\"constraint_forall\":{";
  bool first = true;
  for (const auto& [name, lists] : e.constraint_forall) {
    if (!first) out.push_back(',');
    first = false;
    json::write_string(out, name);
    out += ":[";
    for (std::size_t k = 0; k < lists.size(); ++k) {
      if (k > 0) out.push_back(',');
      json::write_u64_list(out, lists[k]);
    }
    out.push_back(']');
  }
  out += "},\"constraint_values\":[";
  for (std::size_t k = 0; k < e.constraint_values.size(); ++k) {
    if (k > 0) out.push_back(',');
    write_values_by_name_json(out, e.constraint_values[k]);
  }
  out += "],\"penalty\":";
  write_values_by_name_json(out, e.penalty);
  out.push_back('}');
  return out;
}

// After each key, map.value() is called before read_value consumes the value from r. When a key
// repeats, insert_or_assign lets the later value win.
template <class V, class F>
std::map<std::string, V> read_map_json(json::Reader& r, F&& read_value) {
  std::map<std::string, V> out;
  json::read_map(r, [&](json::MapAccess& map) {
    while (auto key = map.next_key()) {
      map.value();
      out.insert_or_assign(std::move(*key), read_value(r));
    }
  });
  return out;
}

ValuesByName read_values_by_name_json(json::Reader& r) { return read_map_json<std::vector<double>>(r, json::read_f64_list); }

// A JSON array whose items are unsigned-integer arrays.
std::vector<std::vector<std::uint64_t>> read_index_lists_json(json::Reader& r) {
  std::vector<std::vector<std::uint64_t>> out;
  json::read_seq(r, [&](json::SeqAccess& seq) {
    while (seq.next()) out.push_back(json::read_u64_list(r));
  });
  return out;
}

// A JSON array of objects, one per sample.
std::vector<ValuesByName> read_values_by_name_list_json(json::Reader& r) {
  std::vector<ValuesByName> out;
  json::read_seq(r, [&](json::SeqAccess& seq) {
    while (seq.next()) out.push_back(read_values_by_name_json(r));
  });
  return out;
}

// Position k is both the case that read_field_json handles and the order in which
// evaluation_to_json writes the fields. All three must change together.
constexpr const char* kFields[6] = {"energy", "objective", "constraint_violations", "constraint_forall",
                                    "constraint_values", "penalty"};

// The default branch handles k == 5 only. Both callers pass k below 6.
void read_field_json(json::Reader& r, Evaluation& e, std::size_t k) {
  switch (k) {
    case 0: e.energy = json::read_f64_list(r); break;
    case 1: e.objective = json::read_f64_list(r); break;
    case 2: e.constraint_violations = read_values_by_name_json(r); break;
    case 3: e.constraint_forall = read_map_json<std::vector<std::vector<std::uint64_t>>>(r, read_index_lists_json); break;
    case 4: e.constraint_values = read_values_by_name_list_json(r); break;
    default: e.penalty = read_values_by_name_json(r); break;
  }
}

// The array form reads exactly six values in field order. The object form skips unknown keys,
// rejects a repeated known key and requires all six keys. By contrast, evaluation_from_dict leaves
// missing fields empty.
Evaluation read_evaluation_json(json::Reader& r) {
  Evaluation e;
  json::read_struct(
      r, "struct PyEvaluation",
      [&](json::SeqAccess& seq) {
        // For example, an array holding four values fails at k == 4 with invalid_length(4, ...).
        for (std::size_t k = 0; k < 6; ++k) {
          if (!seq.next()) json::invalid_length(k, "struct PyEvaluation with 6 elements");
          read_field_json(r, e, k);
        }
      },
      [&](json::MapAccess& map) {
        // seen[k] records which known fields have been read, for the duplicate and missing checks.
        bool seen[6] = {};
        while (auto key = map.next_key()) {
          std::size_t k = 0;
          while (k < 6 && *key != kFields[k]) ++k;
          // The duplicate check runs before map.value(), so the error is raised while the reader
          // is still at the repeated key.
          if (k < 6 && seen[k]) json::duplicate_field(*key);
          map.value();
          if (k == 6) {
            // The value of an unknown key is skipped whole, whatever its type.
            r.ignore_value();
            continue;
          }
          seen[k] = true;
          read_field_json(r, e, k);
        }
        // The fields are checked in kFields order, so the first missing field in that order is the
        // one reported.
        for (std::size_t k = 0; k < 6; ++k)
          if (!seen[k]) json::missing_field(kFields[k]);
      });
  return e;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Record operations.

Evaluation extract_evaluation(PyObject* obj) { return py::extract(obj, evaluation_class); }
// Takes the record by value and moves it into the new Python object.
py::Ref evaluation_into_py(Evaluation e) { return py::new_object(evaluation_class, std::move(e)); }

// Compares doubles exactly, so a NaN anywhere makes two records unequal, even to themselves. The
// comparison is ordered, because std::map orders its names.
bool evaluation_eq(const Evaluation& a, const Evaluation& b) {
  return a.energy == b.energy && a.objective == b.objective && a.constraint_violations == b.constraint_violations &&
         a.constraint_forall == b.constraint_forall && a.constraint_values == b.constraint_values &&
         a.penalty == b.penalty;
}

// The short form, used for str().
void evaluation_display(const Evaluation& e, std::string& out) { write_evaluation_text(e, out, false); }
// The full form, used for repr().
void evaluation_repr(const Evaluation& e, std::string& out) { write_evaluation_text(e, out, true); }

// Each constraint_forall entry becomes a two-dimensional uint64 array, so ragged index lists make
// to_dict raise TypeError.
py::Ref evaluation_to_dict(const Evaluation& e) {
  py::Ref d = new_dict();
  dict_set(d, "energy", f64_array_to_numpy(e.energy));
  dict_set(d, "objective", f64_array_to_numpy(e.objective));
  dict_set(d, "constraint_violations", values_by_name_into_py(e.constraint_violations));
  dict_set(d, "constraint_forall", index_lists_by_name_into_py(e.constraint_forall));
  dict_set(d, "constraint_values", values_by_name_list_into_py(e.constraint_values));
  dict_set(d, "penalty", values_by_name_into_py(e.penalty));
  return d;
}

// Only the six known keys are looked up, so other keys are ignored, and a missing key leaves its
// field empty. A failed conversion raises its error without naming the field, unlike the
// constructor.
Evaluation evaluation_from_dict(PyObject* dict) {
  Evaluation e;
  if (py::Ref v = dict_get(dict, "energy")) e.energy = f64_list_from_py(v.get());
  if (py::Ref v = dict_get(dict, "objective")) e.objective = f64_list_from_py(v.get());
  if (py::Ref v = dict_get(dict, "constraint_violations")) e.constraint_violations = values_by_name_from_py(v.get());
  if (py::Ref v = dict_get(dict, "constraint_forall")) e.constraint_forall = index_lists_by_name_from_py(v.get());
  if (py::Ref v = dict_get(dict, "constraint_values")) e.constraint_values = values_by_name_list_from_py(v.get());
  if (py::Ref v = dict_get(dict, "penalty")) e.penalty = values_by_name_from_py(v.get());
  return e;
}

// Builds a dict of columns for pandas.DataFrame.from_dict. Violations and penalties become one
// column per name, named "constraint_violation[name]" (singular) and "penalty[name]".
py::Ref evaluation_to_pandas(const Evaluation& e) {
  py::Ref columns = new_dict();
  dict_set(columns, "energy", f64_list_into_plain_py(e.energy));
  dict_set(columns, "objective", f64_list_into_plain_py(e.objective));
  // An empty map gives a None column instead of a column of empty dicts.
  if (e.constraint_forall.empty()) {
    dict_set(columns, "constraint_forall", py::none());
  } else {
    // The whole map on every row, each row a dict of its own.
    py::Ref rows = py::new_list(e.energy.size());
    // The row count comes from energy. For example, three energies and a map with one name give
    // three identical dicts, each with its own fresh lists.
    for (std::size_t k = 0; k < e.energy.size(); ++k) {
      py::Ref row = new_dict();
      for (const auto& [name, lists] : e.constraint_forall)
        dict_set(row, std::string_view(name), index_lists_into_plain_py(lists));
      py::list_set(rows, k, std::move(row));
    }
    dict_set(columns, "constraint_forall", std::move(rows));
  }
  if (e.constraint_values.empty()) {
    dict_set(columns, "constraint_values", py::none());
  } else {
    // Here the row count is the number of per-sample maps, not the number of energies.
    py::Ref rows = py::new_list(e.constraint_values.size());
    for (std::size_t k = 0; k < e.constraint_values.size(); ++k) {
      py::Ref row = new_dict();
      for (const auto& [name, values] : e.constraint_values[k])
        dict_set(row, std::string_view(name), f64_list_into_plain_py(values));
      py::list_set(rows, k, std::move(row));
    }
    dict_set(columns, "constraint_values", std::move(rows));
  }
  for (const auto& [name, values] : e.constraint_violations)
    dict_set(columns, "constraint_violation[" + name + "]", f64_list_into_plain_py(values));
  for (const auto& [name, values] : e.penalty) dict_set(columns, "penalty[" + name + "]", f64_list_into_plain_py(values));
  // pandas is imported only when to_pandas runs, and the DataFrame.from_dict lookups happen on
  // every call.
  py::Ref pandas = py::Ref::check(PyImport_ImportModule("pandas"));
  py::Ref frame = py::Ref::check(PyObject_GetAttrString(pandas.get(), "DataFrame"));
  py::Ref from_dict = py::Ref::check(PyObject_GetAttrString(frame.get(), "from_dict"));
  return py::Ref::check(PyObject_CallOneArg(from_dict.get(), columns.get()));
}

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

// Runs the conversion through py::convert_arg with the field's name. The constructor and the
// property setters share it.
template <class T, T (*From)(PyObject*)>
T field_arg(const char* name, PyObject* value) {
  return py::convert_arg(name, [&] { return From(value); });
}

// All six parameters are optional, and a parameter not given leaves its field empty. The given
// arguments are converted in parameter order, so the first bad one is the one reported.
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("energy"),           py::optional("objective"),
                                     py::optional("constraint_violations"), py::optional("constraint_forall"),
                                     py::optional("constraint_values"), py::optional("penalty")};
  auto a = py::parse_new("Evaluation.__new__", params, args, kwargs);
  Evaluation e;
  if (a.given(0)) e.energy = field_arg<std::vector<double>, f64_list_from_py>("energy", a[0]);
  if (a.given(1)) e.objective = field_arg<std::vector<double>, f64_list_from_py>("objective", a[1]);
  if (a.given(2))
    e.constraint_violations = field_arg<ValuesByName, values_by_name_from_py>("constraint_violations", a[2]);
  if (a.given(3))
    e.constraint_forall = field_arg<IndexListsByName, index_lists_by_name_from_py>("constraint_forall", a[3]);
  if (a.given(4))
    e.constraint_values = field_arg<std::vector<ValuesByName>, values_by_name_list_from_py>("constraint_values", a[4]);
  if (a.given(5)) e.penalty = field_arg<ValuesByName, values_by_name_from_py>("penalty", a[5]);
  return py::new_instance<Evaluation>(type, std::move(e));
}

// A property of one field: the getter builds new Python objects, the setter converts the
// value before the object is touched and replaces the whole field.
template <class T, T Evaluation::*Field, T (*From)(PyObject*), py::Ref (*Into)(const T&)>
struct FieldProperty {
  static py::Ref get(PyObject* self) { return Into((*py::borrow<Evaluation>(self)).*Field); }
  static void set(PyObject* self, PyObject* value, const char* name) {
    T v = field_arg<T, From>(name, value);
    (*py::borrow_mut<Evaluation>(self)).*Field = std::move(v);
  }
};

// Gives f64_array_to_numpy the exact function type that FieldProperty's Into parameter expects.
py::Ref f64_array_into_py(const std::vector<double>& v) { return f64_array_to_numpy(v); }

using Energy = FieldProperty<std::vector<double>, &Evaluation::energy, f64_list_from_py, f64_array_into_py>;
using Objective = FieldProperty<std::vector<double>, &Evaluation::objective, f64_list_from_py, f64_array_into_py>;
using Violations = FieldProperty<ValuesByName, &Evaluation::constraint_violations, values_by_name_from_py,
                                 values_by_name_into_py>;
using Forall = FieldProperty<IndexListsByName, &Evaluation::constraint_forall, index_lists_by_name_from_py,
                             index_lists_by_name_into_py>;
using Values = FieldProperty<std::vector<ValuesByName>, &Evaluation::constraint_values, values_by_name_list_from_py,
                             values_by_name_list_into_py>;
using Penalty = FieldProperty<ValuesByName, &Evaluation::penalty, values_by_name_from_py, values_by_name_into_py>;

// Each setter passes the Python attribute name, so a failed conversion names that attribute.
void set_energy(PyObject* self, PyObject* v) { Energy::set(self, v, "energy"); }
void set_objective(PyObject* self, PyObject* v) { Objective::set(self, v, "objective"); }
void set_violations(PyObject* self, PyObject* v) { Violations::set(self, v, "constraint_violations"); }
void set_forall(PyObject* self, PyObject* v) { Forall::set(self, v, "constraint_forall"); }
void set_values(PyObject* self, PyObject* v) { Values::set(self, v, "constraint_values"); }
void set_penalty(PyObject* self, PyObject* v) { Penalty::set(self, v, "penalty"); }

// For each sample, and for each name in constraint_forall, index tuple k is paired with value k.
// Names that appear only in the sample are skipped, and a forall name missing from the sample
// raises KeyError.
py::Ref constraint_expr_values(PyObject* self) {
  auto e = py::borrow<Evaluation>(self);
  py::Ref out = py::new_list(e->constraint_values.size());
  for (std::size_t s = 0; s < e->constraint_values.size(); ++s) {
    const ValuesByName& sample = e->constraint_values[s];
    py::Ref by_name = new_dict();
    for (const auto& [name, lists] : e->constraint_forall) {
      auto found = sample.find(name);
      if (found == sample.end()) raise(ErrorKind::KeyError, name);
      const std::vector<double>& values = found->second;
      py::Ref inner = new_dict();
      // The pairing stops at the shorter of the two lists. For example, index lists [[0],[1]] with
      // values [0.5] give {(0,): 0.5}.
      const std::size_t n = std::min(lists.size(), values.size());
      for (std::size_t k = 0; k < n; ++k) {
        py::Ref key = index_list_tuple(lists[k]);
        py::Ref value = py::from_f64(values[k]);
        // PyDict_SetItem is used directly because the key is a tuple, not a string. A repeated
        // index tuple keeps the later value.
        py::check(PyDict_SetItem(inner.get(), key.get(), value.get()));
      }
      dict_set(by_name, std::string_view(name), std::move(inner));
    }
    py::list_set(out, s, std::move(by_name));
  }
  return out;
}

// str() uses the short text.
py::Ref text(PyObject* self) {
  std::string out;
  evaluation_display(*py::borrow<Evaluation>(self), out);
  return py::from_string(out);
}

// repr() uses the full text.
py::Ref repr(PyObject* self) {
  std::string out;
  evaluation_repr(*py::borrow<Evaluation>(self), out);
  return py::from_string(out);
}

// Connects the dict and JSON methods to this record. The qualified names are the ones used in
// argument errors, and from_json parses with read_evaluation_json.
constexpr DictJsonForms<Evaluation> forms{
    "Evaluation.to_dict",
    "Evaluation.from_dict",
    &evaluation_into_py,
    &evaluation_to_dict,
    &evaluation_from_dict,
    "Evaluation.to_json",
    "Evaluation.from_json",
    &evaluation_to_json,
    [](std::string_view text) { return parse_json_text(text, read_evaluation_json); }};

using Forms = DictJsonMethods<Evaluation, forms>;

// to_pandas takes no arguments; parse_none checks that none were given.
py::Ref to_pandas(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("Evaluation.to_pandas", nargs, kwnames);
  return evaluation_to_pandas(*py::borrow<Evaluation>(self));
}

// The block holds the five methods, the seven properties and the slots. constraint_expr_values has
// no setter, so it is read-only. Comparison goes through evaluation_eq.
const py::MemberBlock block{
    {py::method_def<&Forms::to_dict>("to_dict",
                                     "to_dict($self)\n--\n\n"
                                     "Convert into a dict.\n\n"
                                     "Returns:\n"
                                     "    dict: A dict whose keys are name of the Evaluation's fields."),
     py::method_def<&Forms::from_dict>(
         "from_dict",
         "from_dict(dict)\n--\n\n"
         "Create a Evaluation object from the given dict.\n\n"
         "If a key is not the name of the Evaluation fields, the value value is ignored.\n\n"
         "Args:\n"
         "    dict: A dict whose keys are name of the Evaluation fields.",
         METH_STATIC),
     py::method_def<&Forms::to_json>("to_json",
                                     "to_json($self)\n--\n\n"
                                     "Serialize the Evaluation object into a JSON string.\n\n"
                                     "Returns:\n"
                                     "    str: A JSON string.\n\n"
                                     "Note:\n"
                                     "    A numpy array is converted into a list."),
     py::method_def<&Forms::from_json>("from_json",
                                       "from_json(json)\n--\n\n"
                                       "Create a Evaluation object from the JSON string.\n\n"
                                       "Args:\n"
                                       "    json (str): A JSON string.\n\n"
                                       "Returns:\n"
                                       "    Evaluation: An Evaluation object.",
                                       METH_STATIC),
     py::method_def<&to_pandas>("to_pandas",
                                "to_pandas($self)\n--\n\n"
                                "Convert into a pandas DataFrame.\n\n"
                                "Returns:\n"
                                "    pandas.DataFrame: A pandas DataFrame.")},
    {py::GetSet{"energy", &py::getter_slot<&Energy::get>, &py::setter_slot<&set_energy>},
     py::GetSet{"objective", &py::getter_slot<&Objective::get>, &py::setter_slot<&set_objective>},
     py::GetSet{"constraint_violations", &py::getter_slot<&Violations::get>, &py::setter_slot<&set_violations>},
     py::GetSet{"constraint_forall", &py::getter_slot<&Forall::get>, &py::setter_slot<&set_forall>},
     py::GetSet{"constraint_values", &py::getter_slot<&Values::get>, &py::setter_slot<&set_values>},
     py::GetSet{"penalty", &py::getter_slot<&Penalty::get>, &py::setter_slot<&set_penalty>},
     py::GetSet{"constraint_expr_values", &py::getter_slot<&constraint_expr_values>, nullptr,
                "Return the values for the each constraint.\n\n"
                "The return value is a list of dictionaries.\n"
                "Each dictionary has the keys of the constraint names and the dictionary values.\n"
                "The dictionary values have the keys of the forall indices as tuple and the values for the forall "
                "indices.\n\n"
                "Returns:\n"
                "    A list of dictionaries."}},
    frame_slots<&text, &repr, &compare<Evaluation, evaluation_class, &evaluation_eq>>(
        reinterpret_cast<void*>(&py::new_slot<&construct>)),
    {}};
// Connects the block of methods, properties and slots to evaluation_class.
py::BlockRegistrar block_registrar(evaluation_class, block);
// Adds the class to the main module at its main_class_order position.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(42), evaluation_class);

}  // namespace

}  // namespace orv::legacy
