/*
 * Implements the experimental SampleSet Python class: a list of Sample plus a set id, set-level
 * and run-level info maps, a measuring time, and measuring times keyed by run id. The Python entry
 * points borrow the native SampleSet from self. They either build a new SampleSet and wrap it with
 * experimental_sample_set_into_py, or convert fields into fresh Python objects, so callers never
 * get references into the stored data. Dictionary form is written by write_sample_set and read
 * back through the de reading layer with all six keys required. The MemberBlock at the end binds
 * the static constructors, methods, read-only getters and type slots, and the registrars attach it
 * to the class and the experimental module.
 */
#include "sample_set/sample_set.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "protobuf/uuid.hpp"
#include "python_values/reader.hpp"
#include "sample_set/support.hpp"

namespace orv::exp {

// Declared sequence-style rather than mapping-style, matching the integer-indexed get_item and the
// per-sample iteration below.
constinit py::Class<SampleSet> experimental_sample_set_class{
    "SampleSet", "orvalis.experimental",
    "(data=..., *, set_id=..., set_info=None, run_info=None, measuring_time=..., run_times=...)", "",
    /*mapping_style=*/false, /*sequence_style=*/true};

using RunTimes = std::unordered_map<std::string, MeasuringTime>;

// Only set_id gets a fresh value. Every other field keeps its default, including empty data and
// maps.
SampleSet default_experimental_sample_set() {
  SampleSet s;
  s.set_id = new_uuid_v4();
  return s;
}

SampleSet extract_experimental_sample_set(PyObject* o) { return py::extract(o, experimental_sample_set_class); }

py::Ref experimental_sample_set_into_py(SampleSet s) {
  return py::new_object(experimental_sample_set_class, std::move(s));
}

namespace {

// ---------------------------------------------------------------------------------------------
// Equality and text forms.

bool sample_set_eq(const SampleSet& a, const SampleSet& b) {
  // Sample counts are compared first, then samples pairwise in order, so the same samples in a
  // different order are unequal. The metadata is checked only after all samples match.
  if (a.data.size() != b.data.size()) return false;
  for (std::size_t i = 0; i < a.data.size(); ++i)
    if (!sample_eq(a.data[i], b.data[i])) return false;
  return a.set_id == b.set_id && info_map_eq(a.set_info, b.set_info) && info_map_eq(a.run_info, b.run_info) &&
         measuring_time_eq(a.measuring_time, b.measuring_time) &&
         maps_equal(a.run_times, b.run_times, measuring_time_eq);
}

// The sample writer is passed in so str and repr share this layout: str uses the short sample
// form, repr the full one. Both info maps and run_times are written sorted by key, so the text
// does not depend on hash order.
void sample_set_display(std::string& out, const SampleSet& s, void (*sample)(std::string&, const Sample&)) {
  out += "SampleSet(data=[";
  for (std::size_t i = 0; i < s.data.size(); ++i) {
    if (i > 0) out += ", ";
    sample(out, s.data[i]);
  }
  out += "], set_id=";
  append_quoted(out, s.set_id);
  out += ", set_info=";
  info_map_display(out, s.set_info);
  out += ", run_info=";
  info_map_display(out, s.run_info);
  out += ", measuring_time=";
  measuring_time_display(out, s.measuring_time);
  out += ", run_times=";
  append_sorted_map(out, s.run_times, [](std::string& o, const RunTimes::value_type& e) {
    append_quoted(o, e.first);
    o += ": ";
    measuring_time_display(o, e.second);
  });
  out.push_back(')');
}

// ---------------------------------------------------------------------------------------------
// Dictionary form.

constexpr std::array<std::string_view, 6> kSampleSetKeys{"data",     "set_id",         "set_info",
                                                         "run_info", "measuring_time", "run_times"};
// All six keys are required, so a dictionary missing any of them is rejected by read_record.
constexpr std::array<bool, 6> kSampleSetRequired{true, true, true, true, true, true};

// Writes exactly the keys listed in kSampleSetKeys, so read_sample_set can read the output back.
// run_times becomes a nested dict of measuring times.
py::Ref write_sample_set(const SampleSet& s) {
  py::Ref d = new_dict();
  py::Ref data = py::new_list(s.data.size());
  for (std::size_t i = 0; i < s.data.size(); ++i) py::list_set(data, i, write_sample(s.data[i]));
  dict_set(d.get(), "data", std::move(data));
  dict_set(d.get(), "set_id", py::from_string(s.set_id));
  dict_set(d.get(), "set_info", write_info_map(s.set_info));
  dict_set(d.get(), "run_info", write_info_map(s.run_info));
  dict_set(d.get(), "measuring_time", write_measuring_time(s.measuring_time));
  py::Ref times = new_dict();
  for (const auto& [k, v] : s.run_times) dict_set(times.get(), k, write_measuring_time(v));
  dict_set(d.get(), "run_times", std::move(times));
  return d;
}

SampleSet read_sample_set(PyObject* v) {
  // Static, so the record description is built once and shared by every call.
  static const de::RecordSpec spec{"PySampleSet", "struct PySampleSet", "struct PySampleSet with 6 elements",
                                   kSampleSetKeys, kSampleSetRequired};
  SampleSet out;
  // i is the position of the key in kSampleSetKeys. The default branch therefore handles index 5,
  // run_times.
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) {
    switch (i) {
      case 0: {
        std::vector<Sample> data;
        // A sample that fails to read raises and abandons the whole set.
        de::deserialize_py_seq(value, "a sequence", [&](PyObject* item) { data.push_back(read_sample(item)); });
        out.data = std::move(data);
        break;
      }
      case 1: out.set_id = de::deserialize_py_string(value); break;
      case 2: out.set_info = read_info_map(value); break;
      case 3: out.run_info = read_info_map(value); break;
      case 4: out.measuring_time = read_measuring_time(value); break;
      default: {
        RunTimes times;
        // Keys arrive already checked as text. If the same key comes twice, the later entry wins
        // through insert_or_assign.
        de::deserialize_py_text_map(value, [&](std::string key, PyObject* item) {
          MeasuringTime t = read_measuring_time(item);
          times.insert_or_assign(std::move(key), t);
        });
        out.run_times = std::move(times);
        break;
      }
    }
  });
  return out;
}

// ---------------------------------------------------------------------------------------------
// Selection, merge and split.

std::vector<const Sample*> feasible_samples(const SampleSet& s, double epsilon) {
  // The result points into s.data, so it is valid only while s is alive and its data unchanged.
  std::vector<const Sample*> out;
  for (const Sample& sample : s.data)
    if (sample_is_feasible(sample, epsilon)) out.push_back(&sample);
  return out;
}

// The result gets a fresh set id, and its set_info and measuring_time stay at their defaults; only
// data, run_info and run_times come from the members. Samples are appended in member order.
SampleSet concat(std::vector<SampleSet> family) {
  SampleSet out = default_experimental_sample_set();
  for (SampleSet& member : family) {
    out.data.insert(out.data.end(), std::make_move_iterator(member.data.begin()),
                    std::make_move_iterator(member.data.end()));
    // Values are moved out because family is owned here. For a run_info key shared by several
    // members, the last member's value wins.
    for (auto& [k, v] : member.run_info) out.run_info.insert_or_assign(k, std::move(v));
    for (const auto& [k, t] : member.run_times) {
      // A run id seen again has its time added. If two members both have run r with times t1 and
      // t2, the result holds t1 combined with t2 by add_measuring_time.
      auto [it, inserted] = out.run_times.try_emplace(k, t);
      if (!inserted) add_measuring_time(it->second, t);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Python class.

std::vector<Sample> data_from_py(PyObject* o) { return py::to_vec_of<Sample>(o, extract_sample); }

// Requires a dict; keys go through py::to_string and values through extract_measuring_time. Any
// failure raises and is reported under the run_times argument by the caller.
RunTimes run_times_from_py(PyObject* o) {
  require_dict(o);
  RunTimes out;
  out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  for_each_dict_item(o, [&](PyObject* k, PyObject* v) {
    std::string key = py::to_string(k);
    out.insert_or_assign(std::move(key), extract_measuring_time(v));
  });
  return out;
}

// Each conversion runs inside convert_arg under its argument name. Omitted fields keep their
// defaults, except set_id, which gets a new UUID when not given.
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("data"),           py::kw_optional("set_id"),
                                     py::kw_optional("set_info"),    py::kw_optional("run_info"),
                                     py::kw_optional("measuring_time"), py::kw_optional("run_times")};
  auto a = py::parse_new("SampleSet.__new__", params, args, kwargs);
  SampleSet s;
  if (a[0] != nullptr) s.data = py::convert_arg("data", [&] { return data_from_py(a[0]); });
  s.set_id = a[1] != nullptr ? py::convert_arg("set_id", [&] { return py::to_string(a[1]); }) : new_uuid_v4();
  // set_info and run_info are tested with given() while the others are tested against nullptr; the
  // signature lists None as their default.
  if (a.given(2)) s.set_info = py::convert_arg("set_info", [&] { return info_map_from_py(a[2]); });
  if (a.given(3)) s.run_info = py::convert_arg("run_info", [&] { return info_map_from_py(a[3]); });
  if (a[4] != nullptr)
    s.measuring_time = py::convert_arg("measuring_time", [&] { return extract_measuring_time(a[4]); });
  if (a[5] != nullptr) s.run_times = py::convert_arg("run_times", [&] { return run_times_from_py(a[5]); });
  // Building from type rather than the class object lets a subclass's __new__ produce an instance
  // of that subclass.
  return py::new_instance<SampleSet>(type, std::move(s));
}

// Every dense-array dict is converted before any sample is built, so a bad entry raises before any
// work is done. All samples share one new run id, have one occurrence each, no variable types and
// empty run info.
py::Ref from_array(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("samples")};
  auto a = py::parse("SampleSet.from_array", params, args, nargs, kwnames);
  std::vector<DenseArrays> all =
      py::convert_arg("samples", [&] { return py::to_vec_of<DenseArrays>(a[0], dense_arrays_from_py); });
  const std::string run_id = new_uuid_v4();
  const InfoMap no_info;
  SampleSet s = default_experimental_sample_set();
  s.data.reserve(all.size());
  for (const DenseArrays& arrays : all) s.data.push_back(sample_from_dense_arrays(arrays, 1, nullptr, run_id, no_info));
  return experimental_sample_set_into_py(std::move(s));
}

py::Ref concat_method(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("family")};
  auto a = py::parse("SampleSet.concat", params, args, nargs, kwnames);
  std::vector<SampleSet> family =
      py::convert_arg("family", [&] { return py::to_vec_of<SampleSet>(a[0], extract_experimental_sample_set); });
  return experimental_sample_set_into_py(concat(std::move(family)));
}

py::Ref from_dict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("dict")};
  auto a = py::parse("SampleSet.from_dict", params, args, nargs, kwnames);
  // Only the dict check is reported under the argument name; errors from read_sample_set propagate
  // as the reading layer raises them.
  py::convert_arg("dict", [&] { require_dict(a[0]); });
  return experimental_sample_set_into_py(read_sample_set(a[0]));
}

py::Ref to_dict(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.to_dict", nargs, kwnames);
  return write_sample_set(*py::borrow<SampleSet>(self));
}

// Shared by feasibles and lowest. An omitted epsilon gives 1e-8, the default named in their
// docstrings.
double epsilon_arg(const char* display_name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::optional("epsilon")};
  auto a = py::parse(display_name, params, args, nargs, kwnames);
  if (a[0] == nullptr) return 1e-8;
  return py::convert_arg("epsilon", [&] { return py::to_f64(a[0]); });
}

// Unlike concat and separate, the result keeps the original set_id. All metadata is copied whole,
// including run_info and run_times of runs with no feasible sample left.
py::Ref feasibles(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const double epsilon = epsilon_arg("SampleSet.feasibles", args, nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  SampleSet out;
  for (const Sample* sample : feasible_samples(*s, epsilon)) out.data.push_back(*sample);
  out.set_id = s->set_id;
  out.set_info = s->set_info;
  out.run_info = s->run_info;
  out.measuring_time = s->measuring_time;
  out.run_times = s->run_times;
  return experimental_sample_set_into_py(std::move(out));
}

py::Ref lowest(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  const double epsilon = epsilon_arg("SampleSet.lowest", args, nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  const std::vector<const Sample*> feasible = feasible_samples(*s, epsilon);
  std::vector<const Sample*> kept;
  if (!feasible.empty()) {
    // The minimum ignores NaN objectives (NaN only when every objective is NaN).
    double m = feasible.front()->eval.objective;
    // If the first objective is NaN, m takes the next objective. Objectives NaN, 3, 1 give m =
    // NaN, then 3, then 1. A NaN x never lowers m, because x < m is false.
    for (std::size_t i = 1; i < feasible.size(); ++i) {
      const double x = feasible[i]->eval.objective;
      if (std::isnan(m) || x < m) m = x;
    }
    // A sample is kept when its objective is at most m + epsilon. With m = 1 and epsilon 1e-8,
    // objective 1.000000005 is kept. NaN objectives never pass, so an all-NaN set gives an empty
    // list.
    for (const Sample* sample : feasible)
      if (m >= sample->eval.objective - epsilon) kept.push_back(sample);
  }
  py::Ref list = py::new_list(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) py::list_set(list, i, sample_into_py(*kept[i]));
  return list;
}

py::Ref separate(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.separate", nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  std::vector<SampleSet> groups;
  // Keys are views of run_id strings inside s->data, which stays unchanged during the loop. Groups
  // keep the order in which run ids first appear.
  std::unordered_map<std::string_view, std::size_t> group_of;
  for (const Sample& sample : s->data) {
    auto [it, opened] = group_of.try_emplace(sample.run_id, groups.size());
    // Each new group gets a fresh set id, the full set_info, and only the run_info and run_times
    // entries for its own run id. Its measuring_time stays at the default.
    if (opened) {
      SampleSet g;
      g.set_id = new_uuid_v4();
      g.set_info = s->set_info;
      if (auto r = s->run_info.find(sample.run_id); r != s->run_info.end()) g.run_info.emplace(*r);
      if (auto t = s->run_times.find(sample.run_id); t != s->run_times.end()) g.run_times.emplace(*t);
      groups.push_back(std::move(g));
    }
    groups[it->second].data.push_back(sample);
  }
  py::Ref d = new_dict();
  for (SampleSet& g : groups) {
    // The run id is copied before g is moved out. A group is opened only together with its first
    // sample, so data is never empty here.
    const std::string run_id = g.data.front().run_id;
    dict_set(d.get(), run_id, experimental_sample_set_into_py(std::move(g)));
  }
  return d;
}

Py_ssize_t length(PyObject* self) { return static_cast<Py_ssize_t>(py::borrow<SampleSet>(self)->data.size()); }

// The index goes through to_u64, so a negative index is not counted from the end. An index past
// the end raises IndexError.
py::Ref get_item(PyObject* self, PyObject* index) {
  const std::uint64_t i = py::convert_arg("idx", [&] { return py::to_u64(index); });
  auto s = py::borrow<SampleSet>(self);
  if (i >= s->data.size()) raise(ErrorKind::IndexError, "SampleSet index out of range");
  return sample_into_py(s->data[i]);
}

// The iterator gets its own copy of the samples and hands them out by moving, leaving the set's
// data untouched.
py::Ref iter(PyObject* self) { return sample_iter_into_py(py::borrow<SampleSet>(self)->data); }

// Each access builds a new list of new Sample objects. Changing the returned list does not change
// the set.
py::Ref get_data(PyObject* self) {
  auto s = py::borrow<SampleSet>(self);
  py::Ref list = py::new_list(s->data.size());
  for (std::size_t i = 0; i < s->data.size(); ++i) py::list_set(list, i, sample_into_py(s->data[i]));
  return list;
}
py::Ref get_set_id(PyObject* self) { return py::from_string(py::borrow<SampleSet>(self)->set_id); }
py::Ref get_set_info(PyObject* self) { return info_map_into_py(py::borrow<SampleSet>(self)->set_info); }
py::Ref get_run_info(PyObject* self) { return info_map_into_py(py::borrow<SampleSet>(self)->run_info); }
py::Ref get_measuring_time(PyObject* self) {
  return measuring_time_into_py(py::borrow<SampleSet>(self)->measuring_time);
}
py::Ref get_run_times(PyObject* self) {
  auto s = py::borrow<SampleSet>(self);
  py::Ref d = new_dict();
  for (const auto& [k, t] : s->run_times) dict_set(d.get(), k, measuring_time_into_py(t));
  return d;
}

py::Ref str(PyObject* self) {
  std::string out;
  sample_set_display(out, *py::borrow<SampleSet>(self), &sample_short_display);
  return py::from_string(out);
}

py::Ref repr(PyObject* self) {
  std::string out;
  sample_set_display(out, *py::borrow<SampleSet>(self), &sample_display);
  return py::from_string(out);
}

bool equal_to(PyObject* self, PyObject* other) {
  // An other object that is not an experimental SampleSet simply compares unequal; no error is
  // raised.
  auto theirs = py::try_borrow(other, experimental_sample_set_class);
  return theirs && sample_set_eq(*py::borrow<SampleSet>(self), **theirs);
}

constexpr const char* kFromArrayDoc =
    "from_array(samples)\n--\n\n"
    "Builds a SampleSet from a list of dictionaries, where each entry is interpreted as a sample.\n\n"
    "Args\n-----\n- `samples`(`list[dict[str, list | numpy.ndarray]]`)";
constexpr const char* kConcatDoc =
    "concat(family)\n--\n\n"
    "Creates a single SampleSet by concatenating a list of multiple SampleSets.\n\n"
    "Args\n-----\n- `family` (`list[SampleSet]`)";
constexpr const char* kFeasiblesDoc =
    "feasibles($self, epsilon=1e-8)\n--\n\n"
    "Returns a SampleSet containing only the feasible samples.\n\n"
    "Args\n-----\n"
    "- `epsilon` (`float`, optional): Tolerance threshold for constraint violations. Defaults to $1e-8$.\n\n"
    "Returns\n--------\n- `SampleSet`: a feasible subset of the current set.";
constexpr const char* kSeparateDoc =
    "separate($self)\n--\n\n"
    "Splits this `SampleSet` based on the `run_id` of the samples.\n\n"
    "In other words, for each distinct `run_id` among the `Sample`s contained in this instance, a\n"
    "new `SampleSet` is created to store all `Sample`s with that ID.\n\n"
    "Returns\n-----\n- `sets` (dict[str, SampleSet]): The separated SampleSets. Keys are the run IDs.";
constexpr const char* kLowestDoc =
    "lowest($self, epsilon=1e-8)\n--\n\n"
    "Returns a list of the feasible samples which have the lowest objective value.\n"
    "If there are no feasible solutions, this returns an empty list.\n\n"
    "Args\n-----\n"
    "- `epsilon` (`float`, optional): Tolerance threshold. Objective values within this tolerance are included, "
    "even if not exactly the minimum value. Defaults to $1e-8$.\n\n"
    "Returns\n-----\n"
    "`lowest_samples`: A list of Sample objects with the lowest ojective value in this SampleSet.";

// The getters have no setters, so every attribute is read-only from Python. Length, subscript and
// iteration all work on data.
const py::MemberBlock block{
    {py::method_def<&from_array>("from_array", kFromArrayDoc, METH_STATIC),
     py::method_def<&concat_method>("concat", kConcatDoc, METH_STATIC),
     py::method_def<&from_dict>("from_dict", kFromDictDoc, METH_STATIC),
     py::method_def<&to_dict>("to_dict", kToDictDoc),
     py::method_def<&feasibles>("feasibles", kFeasiblesDoc),
     py::method_def<&separate>("separate", kSeparateDoc),
     py::method_def<&lowest>("lowest", kLowestDoc)},
    {py::GetSet{"data", &py::getter_slot<&get_data>, nullptr},
     py::GetSet{"set_id", &py::getter_slot<&get_set_id>, nullptr},
     py::GetSet{"set_info", &py::getter_slot<&get_set_info>, nullptr},
     py::GetSet{"run_info", &py::getter_slot<&get_run_info>, nullptr},
     py::GetSet{"measuring_time", &py::getter_slot<&get_measuring_time>, nullptr},
     py::GetSet{"run_times", &py::getter_slot<&get_run_times>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&str>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&repr>)},
     {Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<&equality_richcompare<&equal_to>>)},
     {Py_mp_length, reinterpret_cast<void*>(&py::len_slot<&length>)},
     {Py_mp_subscript, reinterpret_cast<void*>(&py::binary_slot<&get_item>)},
     {Py_tp_iter, reinterpret_cast<void*>(&py::unary_slot<&iter>)}},
    {}};
py::BlockRegistrar registrar(experimental_sample_set_class, block);
py::ClassRegistrar module_registrar(py::ModuleId::Experimental, 9, experimental_sample_set_class);

}  // namespace

}  // namespace orv::exp
