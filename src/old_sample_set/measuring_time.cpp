/*
 * Converts the MeasuringTime record (solve, system, optional total) between its C++ form, the
 * Python class, a dict, a text form and JSON, and registers the Python class. The record functions
 * hand each field to the matching SolvingTime, SystemTime or optional-float helper, and the text,
 * dict and JSON forms all use the order solve, system, total. Each instance holds one record. The
 * getters build new Python objects from the nested fields. The setters convert their value first
 * and only then borrow the instance mutably. The member block wires the dict and JSON methods, the
 * properties, the text slot and equality into the class, and the registrars add the class to the
 * main module.
 */
#include "old_sample_set/measuring_time.hpp"

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "old_sample_set/frame.hpp"
#include "old_sample_set/text.hpp"

namespace orv::legacy {

// The class descriptor holds the name, module, constructor signature and docstring; the registrars
// at the end of the file attach the member block and place the class in the main module.
constinit py::Class<MeasuringTime> measuring_time_class{
    "MeasuringTime", "orvalis", "(solve=None, system=None, total=None)",
    "A class for storing time to be measured.\n"
    "\n"
    "Attributes\n"
    "-----------\n"
    "- `solve` (`SolvingTime`): Time to solve the problem.\n"
    "- `system` (`SystemTime`): Time to measure system time.\n"
    "- `total` (`float`, optional): Total time to solve the problem. Defaults to None."};

// ---------------------------------------------------------------------------------------------
// Record operations.

MeasuringTime extract_measuring_time(PyObject* obj, const char* name) {
  return py::convert_arg(name, [&] { return py::extract(obj, measuring_time_class); });
}

py::Ref measuring_time_into_py(MeasuringTime r) { return py::new_object(measuring_time_class, std::move(r)); }

// Equality is checked field by field, each field through its own helper and in declaration order;
// it stops at the first field that differs.
bool measuring_time_eq(const MeasuringTime& a, const MeasuringTime& b) {
  return solving_time_eq(a.solve, b.solve) && system_time_eq(a.system, b.system) && optional_float_eq(a.total, b.total);
}

// Writes "MeasuringTime(solve=..., system=..., total=...)"; the nested records append their own
// text, and append_optional_plain_float appends the total.
void measuring_time_display(const MeasuringTime& r, std::string& out) {
  out += "MeasuringTime(solve=";
  solving_time_display(r.solve, out);
  out += ", system=";
  system_time_display(r.system, out);
  out += ", total=";
  append_optional_plain_float(out, r.total);
  out.push_back(')');
}

// The dict has exactly the keys solve, system and total, and nested records become nested dicts,
// so measuring_time_from_dict can read the result back.
py::Ref measuring_time_to_dict(const MeasuringTime& r) {
  py::Ref d = new_dict();
  dict_set(d, "solve", solving_time_to_dict(r.solve));
  dict_set(d, "system", system_time_to_dict(r.system));
  dict_set(d, "total", optional_float_into_py(r.total));
  return d;
}

// Every key is optional here. A missing solve or system leaves the default-constructed field, and
// a present one that is not a dict raises ValueError. total is read from whatever dict_get
// returned, including nothing when the key is absent, and optional_float_value decides what that
// gives.
MeasuringTime measuring_time_from_dict(PyObject* dict) {
  MeasuringTime r;
  if (py::Ref v = dict_get(dict, "solve")) {
    if (!PyDict_Check(v.get())) raise(ErrorKind::ValueError, "the value of the key 'solve' is not dict");
    r.solve = solving_time_from_dict(v.get());
  }
  if (py::Ref v = dict_get(dict, "system")) {
    if (!PyDict_Check(v.get())) raise(ErrorKind::ValueError, "the value of the key 'system' is not dict");
    r.system = system_time_from_dict(v.get());
  }
  py::Ref total = dict_get(dict, "total");
  r.total = optional_float_value(total.get());
  return r;
}

// Writes a compact object with the keys in the fixed order solve, system, total, with no
// whitespace between tokens.
void write_measuring_time_json(const MeasuringTime& r, std::string& out) {
  out += "{\"solve\":";
  write_solving_time_json(r.solve, out);
  out += ",\"system\":";
  write_system_time_json(r.system, out);
  out += ",\"total\":";
  json::write_optional_f64(out, r.total);
  out.push_back('}');
}

// Accepts both shapes that read_struct dispatches on: a sequence read by position in the order
// solve, system, total, or a map read by key.
MeasuringTime read_measuring_time_json(json::Reader& in) {
  MeasuringTime rec;
  json::read_struct(
      in, "struct PyMeasuringTime",
      [&](json::SeqAccess& seq) {
        const char* expecting = "struct PyMeasuringTime with 3 elements";
        // A short sequence stops at the first missing element; for example, a two-element sequence
        // fails in the check before total, reporting length 2.
        if (!seq.next()) json::invalid_length(0, expecting);
        rec.solve = read_solving_time_json(in);
        if (!seq.next()) json::invalid_length(1, expecting);
        rec.system = read_system_time_json(in);
        if (!seq.next()) json::invalid_length(2, expecting);
        rec.total = json::read_optional_f64(in);
      },
      [&](json::MapAccess& map) {
        // The flags record which keys have been seen, so a repeated key raises duplicate_field
        // instead of overwriting the earlier value.
        bool solve = false, system = false, total = false;
        while (auto key = map.next_key()) {
          if (*key == "solve") {
            if (solve) json::duplicate_field("solve");
            solve = true;
            // map.value() moves the reader to the value before the field reader consumes it; the
            // same order holds in every branch.
            map.value();
            rec.solve = read_solving_time_json(in);
          } else if (*key == "system") {
            if (system) json::duplicate_field("system");
            system = true;
            map.value();
            rec.system = read_system_time_json(in);
          } else if (*key == "total") {
            if (total) json::duplicate_field("total");
            total = true;
            map.value();
            rec.total = json::read_optional_f64(in);
          } else {
            // An unknown key is tolerated: its value is consumed with ignore_value so that the
            // next key starts at the right place.
            map.value();
            in.ignore_value();
          }
        }
        // Only solve and system are required; a map without total leaves rec.total as a
        // default-constructed, empty optional.
        if (!solve) json::missing_field("solve");
        if (!system) json::missing_field("system");
      });
  return rec;
}

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

// All three arguments may be omitted. An omitted solve or system stays default-constructed, while
// total always goes through optional_float_arg with whatever parse_new left in a[2].
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("solve"), py::optional("system"), py::optional("total")};
  auto a = py::parse_new("MeasuringTime.__new__", params, args, kwargs);
  MeasuringTime r;
  if (a.given(0)) r.solve = extract_solving_time(a[0], "solve");
  if (a.given(1)) r.system = extract_system_time(a[1], "system");
  r.total = optional_float_arg("total", a[2]);
  return py::new_instance<MeasuringTime>(type, std::move(r));
}

// Each getter reads under a shared borrow and returns a new Python object for the field: a
// SolvingTime or SystemTime instance, or the optional float.
py::Ref get_solve(PyObject* self) { return py::new_object(solving_time_class, py::borrow<MeasuringTime>(self)->solve); }
py::Ref get_system(PyObject* self) { return py::new_object(system_time_class, py::borrow<MeasuringTime>(self)->system); }
py::Ref get_total(PyObject* self) { return optional_float_into_py(py::borrow<MeasuringTime>(self)->total); }

// Each setter converts its value before the object is touched.
void set_solve(PyObject* self, PyObject* value) {
  SolvingTime v = extract_solving_time(value, "solve");
  // If extract_solving_time raises, the instance keeps its old solve, because the mutable borrow
  // is taken only after the conversion.
  py::borrow_mut<MeasuringTime>(self)->solve = v;
}
void set_system(PyObject* self, PyObject* value) {
  SystemTime v = extract_system_time(value, "system");
  py::borrow_mut<MeasuringTime>(self)->system = v;
}
void set_total(PyObject* self, PyObject* value) {
  std::optional<double> v = optional_float_arg("total", value);
  py::borrow_mut<MeasuringTime>(self)->total = v;
}

// Serves both str and repr, since frame_slots receives text in both positions.
py::Ref text(PyObject* self) {
  std::string out;
  measuring_time_display(*py::borrow<MeasuringTime>(self), out);
  return py::from_string(out);
}

// Pairs the Python method names with the conversions. to_dict and from_dict go through the dict
// functions above, to_json writes the record into a fresh string, and from_json runs
// read_measuring_time_json over the text through parse_json_text.
constexpr DictJsonForms<MeasuringTime> forms{
    "MeasuringTime.to_dict",
    "MeasuringTime.from_dict",
    &measuring_time_into_py,
    &measuring_time_to_dict,
    &measuring_time_from_dict,
    "MeasuringTime.to_json",
    "MeasuringTime.from_json",
    [](const MeasuringTime& r) {
      std::string out;
      write_measuring_time_json(r, out);
      return out;
    },
    [](std::string_view text) { return parse_json_text(text, read_measuring_time_json); }};

using Forms = DictJsonMethods<MeasuringTime, forms>;

// Lists the methods, then one getter and setter per field, then the frame slots: text for str and
// repr, comparison through measuring_time_eq, and construct as __new__.
const py::MemberBlock block{
    {py::method_def<&Forms::to_dict>("to_dict",
                                     "to_dict($self)\n--\n\n"
                                     "Convert into a dict.\n"
                                     "\n"
                                     "Returns\n"
                                     "--------\n"
                                     "`dict`: A dict whose keys are name of the MeasuringTime's fields."),
     py::method_def<&Forms::from_dict>(
         "from_dict",
         "from_dict(dict)\n--\n\n"
         "Create a `MeasuringTime` object from the given dict.\n"
         "\n"
         "If a key is not the name of the `MeasuringTime` fields, the value value is ignored.\n"
         "\n"
         "Args\n"
         "-----\n"
         "`dict` (`dict`): A dict.\n"
         "\n"
         "Returns\n"
         "--------\n"
         "A `MeasuringTime` object.",
         METH_STATIC),
     py::method_def<&Forms::to_json>("to_json",
                                     "to_json($self)\n--\n\n"
                                     "Serialize the `MeasuringTime` object into a JSON string.\n"
                                     "\n"
                                     "Returns\n"
                                     "--------\n"
                                     "`str`: A JSON string.\n"
                                     "\n"
                                     "Note\n"
                                     "-----\n"
                                     "A numpy array is serialized into a list."),
     py::method_def<&Forms::from_json>("from_json",
                                       "from_json(json)\n--\n\n"
                                       "Create a `MeasuringTime` object from the JSON string.\n"
                                       "\n"
                                       "Args\n"
                                       "-----\n"
                                       "`json` (`str`): A JSON string.\n"
                                       "\n"
                                       "Returns\n"
                                       "--------\n"
                                       "`MeasuringTime`: A `MeasuringTime` object.",
                                       METH_STATIC)},
    {py::GetSet{"solve", &py::getter_slot<&get_solve>, &py::setter_slot<&set_solve>},
     py::GetSet{"system", &py::getter_slot<&get_system>, &py::setter_slot<&set_system>},
     py::GetSet{"total", &py::getter_slot<&get_total>, &py::setter_slot<&set_total>}},
    frame_slots<&text, &text, &compare<MeasuringTime, measuring_time_class, &measuring_time_eq>>(
        reinterpret_cast<void*>(&py::new_slot<&construct>)),
    {}};
py::BlockRegistrar block_registrar(measuring_time_class, block);
// Registers the class at static initialisation as entry 46 of the main module's class order;
// SampleSet follows as entry 47.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(46), measuring_time_class);

}  // namespace

}  // namespace orv::legacy
