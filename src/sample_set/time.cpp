/*
 * Gives the three timing records their Python classes, totals, sums, equality, text forms and
 * dictionary forms. Two field tables pair each phase name with a member pointer, and the loops
 * walk them, so totals, sums, equality, texts, dictionaries and constructors follow one field
 * order. The write and read functions convert records to and from plain nested dicts keyed by
 * phase name. The extract and into_py functions move records between C++ and class instances. Each
 * MeasuringTime routine calls the SolvingTime and SystemTime routines for its two parts.
 */
#include "sample_set/time.hpp"

#include <array>
#include <string_view>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "python_values/reader.hpp"
#include "sample_set/support.hpp"

namespace orv::exp {

// The signature text shows each constructor argument with the value the record keeps when that
// argument is omitted: 0.0 here, None (absent) for SystemTime.
constinit py::Class<SolvingTime> solving_time_class{
    "SolvingTime", "orvalis.experimental",
    "(compiling_time=0.0, transpiling_time=0.0, preprocess_time=0.0, solving_time=0.0, decoding_time=0.0, "
    "postprocess_time=0.0)",
    "", /*mapping_style=*/false, /*sequence_style=*/false};
constinit py::Class<SystemTime> system_time_class{
    "SystemTime", "orvalis.experimental",
    "(posting_time=None, request_queuing_time=None, fetching_problem_time=None, fetching_result_time=None, "
    "deserialize_time=None)",
    "", /*mapping_style=*/false, /*sequence_style=*/false};
constinit py::Class<MeasuringTime> measuring_time_class{"MeasuringTime", "orvalis.experimental",
                                                        "(solving_time=None, system_time=None)", "",
                                                        /*mapping_style=*/false, /*sequence_style=*/false};

namespace {

// The fields in their order (constructor, text form, dictionary form).
struct SolvingField {
  const char* name;
  // Pointer to member: for any SolvingTime t, t.*member reads or writes that one phase.
  double SolvingTime::*member;
};
// This order must match the constructor parameters, the solving_get<I> getters and kSolvingKeys,
// since all of them pick a phase by position; reordering one table alone misassigns fields.
constexpr std::array<SolvingField, 6> kSolvingFields{{
    {"compiling_time", &SolvingTime::compiling_time},
    {"transpiling_time", &SolvingTime::transpiling_time},
    {"preprocess_time", &SolvingTime::preprocess_time},
    {"solving_time", &SolvingTime::solving_time},
    {"decoding_time", &SolvingTime::decoding_time},
    {"postprocess_time", &SolvingTime::postprocess_time},
}};

struct SystemField {
  const char* name;
  std::optional<double> SystemTime::*member;
};
// Same positional contract as kSolvingFields: system_construct's parameters, system_get<I> and
// kSystemKeys use these indices.
constexpr std::array<SystemField, 5> kSystemFields{{
    {"posting_time", &SystemTime::posting_time},
    {"request_queuing_time", &SystemTime::request_queuing_time},
    {"fetching_problem_time", &SystemTime::fetching_problem_time},
    {"fetching_result_time", &SystemTime::fetching_result_time},
    {"deserialize_time", &SystemTime::deserialize_time},
}};

}  // namespace

double solving_time_total(const SolvingTime& t) {
  // Seeding with the first phase rather than 0.0 keeps a total of -0.0 when every phase is -0.0,
  // because 0.0 + -0.0 is +0.0.
  double sum = t.*kSolvingFields[0].member;
  for (std::size_t i = 1; i < kSolvingFields.size(); ++i) sum += t.*kSolvingFields[i].member;
  return sum;
}

double measuring_time_total(const MeasuringTime& t) {
  double sum = solving_time_total(t.solving_time);
  // Absent system phases add nothing: solving phases summing to 1.5 with only posting_time = 0.5
  // present give 2.0.
  for (const SystemField& f : kSystemFields)
    if (const auto& v = t.system_time.*f.member) sum += *v;
  return sum;
}

void add_measuring_time(MeasuringTime& target, const MeasuringTime& other) {
  for (const SystemField& f : kSystemFields) {
    std::optional<double>& mine = target.system_time.*f.member;
    const std::optional<double>& theirs = other.system_time.*f.member;
    // Both present: 1.0 and 2.0 become 3.0. Only theirs present: target takes 2.0. Only mine
    // present: it stays as it is.
    if (mine && theirs) {
      *mine += *theirs;
    } else if (theirs) {
      mine = theirs;
    }
  }
  // Solving phases are plain doubles, so they are always summed.
  for (const SolvingField& f : kSolvingFields) target.solving_time.*f.member += other.solving_time.*f.member;
}

bool measuring_time_eq(const MeasuringTime& a, const MeasuringTime& b) {
  for (const SolvingField& f : kSolvingFields)
    if (!(a.solving_time.*f.member == b.solving_time.*f.member)) return false;
  for (const SystemField& f : kSystemFields) {
    const auto& x = a.system_time.*f.member;
    const auto& y = b.system_time.*f.member;
    // Presence must match first; values are compared only when both are present.
    if (x.has_value() != y.has_value() || (x && !(*x == *y))) return false;
  }
  return true;
}

void solving_time_display(std::string& out, const SolvingTime& t) {
  out += "SolvingTime(";
  for (std::size_t i = 0; i < kSolvingFields.size(); ++i) {
    if (i > 0) out += ", ";
    // Each entry reads like a keyword argument, e.g. compiling_time=<float>, so the text resembles
    // a constructor call.
    out += kSolvingFields[i].name;
    out.push_back('=');
    append_float(out, t.*kSolvingFields[i].member);
  }
  out.push_back(')');
}

void system_time_display(std::string& out, const SystemTime& t) {
  out += "SystemTime(";
  for (std::size_t i = 0; i < kSystemFields.size(); ++i) {
    if (i > 0) out += ", ";
    out += kSystemFields[i].name;
    out.push_back('=');
    if (const auto& v = t.*kSystemFields[i].member) {
      append_float(out, *v);
    } else {
      // An absent phase shows as None, e.g. posting_time=None.
      out += "None";
    }
  }
  out.push_back(')');
}

void measuring_time_display(std::string& out, const MeasuringTime& t) {
  // The nested records keep their own class names, e.g.
  // MeasuringTime(solving_time=SolvingTime(...), system_time=SystemTime(...)).
  out += "MeasuringTime(solving_time=";
  solving_time_display(out, t.solving_time);
  out += ", system_time=";
  system_time_display(out, t.system_time);
  out.push_back(')');
}

// Each extract goes through the class's own record, so an object of another class is rejected by
// py::extract.
SolvingTime extract_solving_time(PyObject* o) { return py::extract(o, solving_time_class); }
SystemTime extract_system_time(PyObject* o) { return py::extract(o, system_time_class); }
MeasuringTime extract_measuring_time(PyObject* o) { return py::extract(o, measuring_time_class); }
py::Ref measuring_time_into_py(const MeasuringTime& t) { return py::new_object(measuring_time_class, t); }

// ---------------------------------------------------------------------------------------------
// Dictionary form.

py::Ref write_solving_time(const SolvingTime& t) {
  py::Ref d = new_dict();
  // All six phases are written, each as a float under its field name.
  for (const SolvingField& f : kSolvingFields) dict_set(d.get(), f.name, py::from_f64(t.*f.member));
  return d;
}

py::Ref write_system_time(const SystemTime& t) {
  py::Ref d = new_dict();
  for (const SystemField& f : kSystemFields) {
    const auto& v = t.*f.member;
    // An absent phase is written as None, so every key is present in the dict.
    dict_set(d.get(), f.name, v ? py::from_f64(*v) : py::none());
  }
  return d;
}

py::Ref write_measuring_time(const MeasuringTime& t) {
  py::Ref d = new_dict();
  // The dictionary form nests two dicts under the keys "solving_time" and "system_time", the same
  // keys that read_measuring_time expects.
  dict_set(d.get(), "solving_time", write_solving_time(t.solving_time));
  dict_set(d.get(), "system_time", write_system_time(t.system_time));
  return d;
}

namespace {

// Must list the same names in the same order as kSolvingFields, because read_solving_time uses the
// key index i to choose the member.
constexpr std::array<std::string_view, 6> kSolvingKeys{"compiling_time", "transpiling_time", "preprocess_time",
                                                       "solving_time",   "decoding_time",    "postprocess_time"};
// Every solving phase is marked required; the flag array is passed to read_record next to the
// keys.
constexpr std::array<bool, 6> kSolvingRequired{true, true, true, true, true, true};
constexpr std::array<std::string_view, 5> kSystemKeys{"posting_time", "request_queuing_time", "fetching_problem_time",
                                                      "fetching_result_time", "deserialize_time"};
// All system phases are optional; any field the reader never hands to the callback stays absent.
constexpr std::array<bool, 5> kSystemRequired{false, false, false, false, false};
constexpr std::array<std::string_view, 2> kMeasuringKeys{"solving_time", "system_time"};
// Both parts are required; index 0 is the solving part and index 1 the system part, as
// read_measuring_time assumes.
constexpr std::array<bool, 2> kMeasuringRequired{true, true};

}  // namespace

SolvingTime read_solving_time(PyObject* v) {
  // Built once, on first call; the element counts in its texts (6, 5, 2) equal the lengths of the
  // key arrays.
  static const de::RecordSpec spec{"PySolvingTime", "struct PySolvingTime", "struct PySolvingTime with 6 elements",
                                   kSolvingKeys, kSolvingRequired};
  SolvingTime t;
  // i is the position of the matched key in kSolvingKeys, which indexes kSolvingFields directly.
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) {
    t.*kSolvingFields[i].member = de::deserialize_py_f64(value);
  });
  return t;
}

SystemTime read_system_time(PyObject* v) {
  static const de::RecordSpec spec{"PySystemTime", "struct PySystemTime", "struct PySystemTime with 5 elements",
                                   kSystemKeys, kSystemRequired};
  SystemTime t;
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) {
    // Each value goes through the optional-float reader, so the result lands directly in the
    // optional field.
    t.*kSystemFields[i].member = de::deserialize_py_opt_f64(value);
  });
  return t;
}

MeasuringTime read_measuring_time(PyObject* v) {
  static const de::RecordSpec spec{"PyMeasuringTime", "struct PyMeasuringTime",
                                   "struct PyMeasuringTime with 2 elements", kMeasuringKeys, kMeasuringRequired};
  MeasuringTime t;
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) {
    // Branching on the index relies on kMeasuringKeys listing "solving_time" before "system_time".
    if (i == 0) {
      t.solving_time = read_solving_time(value);
    } else {
      t.system_time = read_system_time(value);
    }
  });
  return t;
}

// ---------------------------------------------------------------------------------------------
// Python classes.

namespace {

py::Ref solving_construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("compiling_time"), py::optional("transpiling_time"),
                                     py::optional("preprocess_time"), py::optional("solving_time"),
                                     py::optional("decoding_time"),   py::optional("postprocess_time")};
  auto a = py::parse_new("SolvingTime.__new__", params, args, kwargs);
  SolvingTime t;
  // An omitted argument arrives as nullptr and the phase keeps 0.0: SolvingTime(solving_time=2.0)
  // gives 2.0 there and 0.0 in the other five.
  for (std::size_t i = 0; i < kSolvingFields.size(); ++i)
    if (a[i] != nullptr)
      t.*kSolvingFields[i].member = py::convert_arg(kSolvingFields[i].name, [&] { return py::to_f64(a[i]); });
  return py::new_instance<SolvingTime>(type, std::move(t));
}

template <std::size_t I>
py::Ref solving_get(PyObject* self) {
  return py::from_f64((*py::borrow<SolvingTime>(self)).*kSolvingFields[I].member);
}

py::Ref solving_total(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  // total takes no arguments; it sums the six phases through solving_time_total.
  py::parse_none("SolvingTime.total", nargs, kwnames);
  return py::from_f64(solving_time_total(*py::borrow<SolvingTime>(self)));
}

py::Ref solving_display(PyObject* self) {
  std::string out;
  solving_time_display(out, *py::borrow<SolvingTime>(self));
  return py::from_string(out);
}

// The getters have no setter, so attributes are read-only; str() and repr() share one function and
// give the same text.
const py::MemberBlock solving_block{
    {py::method_def<&solving_total>("total", "total($self)\n--\n\n")},
    {py::GetSet{"compiling_time", &py::getter_slot<&solving_get<0>>, nullptr},
     py::GetSet{"transpiling_time", &py::getter_slot<&solving_get<1>>, nullptr},
     py::GetSet{"preprocess_time", &py::getter_slot<&solving_get<2>>, nullptr},
     py::GetSet{"solving_time", &py::getter_slot<&solving_get<3>>, nullptr},
     py::GetSet{"decoding_time", &py::getter_slot<&solving_get<4>>, nullptr},
     py::GetSet{"postprocess_time", &py::getter_slot<&solving_get<5>>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&solving_construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&solving_display>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&solving_display>)}},
    {}};
// The BlockRegistrar attaches the block above to the class; the ClassRegistrar adds the class to
// the experimental module.
py::BlockRegistrar solving_registrar(solving_time_class, solving_block);
py::ClassRegistrar solving_module_registrar(py::ModuleId::Experimental, 5, solving_time_class);

py::Ref system_construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("posting_time"), py::optional("request_queuing_time"),
                                     py::optional("fetching_problem_time"), py::optional("fetching_result_time"),
                                     py::optional("deserialize_time")};
  auto a = py::parse_new("SystemTime.__new__", params, args, kwargs);
  SystemTime t;
  // a.given(i) is false for an omitted argument, which leaves that phase absent.
  for (std::size_t i = 0; i < kSystemFields.size(); ++i)
    if (a.given(i))
      t.*kSystemFields[i].member = py::convert_arg(kSystemFields[i].name, [&] { return py::to_f64(a[i]); });
  return py::new_instance<SystemTime>(type, std::move(t));
}

template <std::size_t I>
py::Ref system_get(PyObject* self) {
  // A present phase is returned as a float and an absent one as None.
  const std::optional<double> v = (*py::borrow<SystemTime>(self)).*kSystemFields[I].member;
  return v ? py::from_f64(*v) : py::none();
}

py::Ref system_display(PyObject* self) {
  std::string out;
  system_time_display(out, *py::borrow<SystemTime>(self));
  return py::from_string(out);
}

const py::MemberBlock system_block{
    {},
    {py::GetSet{"posting_time", &py::getter_slot<&system_get<0>>, nullptr},
     py::GetSet{"request_queuing_time", &py::getter_slot<&system_get<1>>, nullptr},
     py::GetSet{"fetching_problem_time", &py::getter_slot<&system_get<2>>, nullptr},
     py::GetSet{"fetching_result_time", &py::getter_slot<&system_get<3>>, nullptr},
     py::GetSet{"deserialize_time", &py::getter_slot<&system_get<4>>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&system_construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&system_display>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&system_display>)}},
    {}};
py::BlockRegistrar system_registrar(system_time_class, system_block);
py::ClassRegistrar system_module_registrar(py::ModuleId::Experimental, 6, system_time_class);

py::Ref measuring_construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("solving_time"), py::optional("system_time")};
  auto a = py::parse_new("MeasuringTime.__new__", params, args, kwargs);
  MeasuringTime t;
  // Omitted parts keep their defaults: all solving phases 0.0 and all system phases absent.
  if (a.given(0)) t.solving_time = py::convert_arg("solving_time", [&] { return extract_solving_time(a[0]); });
  if (a.given(1)) t.system_time = py::convert_arg("system_time", [&] { return extract_system_time(a[1]); });
  return py::new_instance<MeasuringTime>(type, std::move(t));
}

py::Ref measuring_total(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("MeasuringTime.total", nargs, kwnames);
  return py::from_f64(measuring_time_total(*py::borrow<MeasuringTime>(self)));
}

py::Ref view_solving_time(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("MeasuringTime.view_solving_time", nargs, kwnames);
  // Each view returns a new instance of the part's class built from the part's record.
  return py::new_object(solving_time_class, py::borrow<MeasuringTime>(self)->solving_time);
}

py::Ref view_system_time(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("MeasuringTime.view_system_time", nargs, kwnames);
  return py::new_object(system_time_class, py::borrow<MeasuringTime>(self)->system_time);
}

py::Ref measuring_display(PyObject* self) {
  std::string out;
  measuring_time_display(out, *py::borrow<MeasuringTime>(self));
  return py::from_string(out);
}

// Three methods, no getters; the parts are reached only through the view methods.
const py::MemberBlock measuring_block{
    {py::method_def<&measuring_total>("total", "total($self)\n--\n\n"),
     py::method_def<&view_solving_time>("view_solving_time", "view_solving_time($self)\n--\n\n"),
     py::method_def<&view_system_time>("view_system_time", "view_system_time($self)\n--\n\n")},
    {},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&measuring_construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&measuring_display>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&measuring_display>)}},
    {}};
py::BlockRegistrar measuring_registrar(measuring_time_class, measuring_block);
py::ClassRegistrar measuring_module_registrar(py::ModuleId::Experimental, 7, measuring_time_class);

}  // namespace

}  // namespace orv::exp
