/*
 * Defines the Python class SystemTime, a record of five optional float durations named by its spec
 * table. The spec pairs each field name with its member and with a constructor parameter in the
 * same order. FloatRecordPy builds to_dict, from_dict, to_json and from_json from that spec, and
 * the exported helpers below pass the same spec to the generic float_record routines. Equality,
 * display, dict and JSON forms therefore all use the same names in one order. The registrars at
 * namespace scope attach the methods and add the class to the main module during static
 * initialization.
 */
#include "old_sample_set/system_time.hpp"

#include "old_sample_set/float_record.hpp"

namespace orv::legacy {

constinit py::Class<SystemTime> system_time_class{
    "SystemTime", "orvalis",
    "(post_problem_and_instance_data=None, request_queue=None, fetch_problem_and_instance_data=None, "
    "fetch_result=None, deserialize_solution=None)",
    "A class for storing time of corvane running.\n"
    "\n"
    "Attributes\n"
    "-----------\n"
    "- `post_problem_and_instance_data` (`float`, optional): Time to upload problem and instance_data to blob. "
    "Defaults to None.\n"
    "- `request_queue` (`float`, optional): Time to send request to queue. Defaults to None.\n"
    "- `fetch_problem_and_instance_data` (`float`, optional): Time to fetch problme and instance_data from blob. "
    "Defaults to None.\n"
    "- `fetch_result` (`float`, optional): Time to fetch result. Defaults to None.\n"
    "- `deserialize_solution` (`float`, optional): Time to deserialize json object. Defaults to None."};

namespace {

// Field names, members and constructor parameters are listed in one order. The Nth entry of each
// list describes the same field, and the count 5 must match both lists.
constexpr FloatRecordSpec<SystemTime, 5> spec{
    "SystemTime",
    "SystemTime.__new__",
    "struct PySystemTime",
    "struct PySystemTime with 5 elements",
    {{{"post_problem_and_instance_data", &SystemTime::post_problem_and_instance_data},
      {"request_queue", &SystemTime::request_queue},
      {"fetch_problem_and_instance_data", &SystemTime::fetch_problem_and_instance_data},
      {"fetch_result", &SystemTime::fetch_result},
      {"deserialize_solution", &SystemTime::deserialize_solution}}},
    {{py::optional("post_problem_and_instance_data"), py::optional("request_queue"),
      py::optional("fetch_problem_and_instance_data"), py::optional("fetch_result"),
      py::optional("deserialize_solution")}}};

using Py = FloatRecordPy<spec, system_time_class>;

// The four docstrings are given in the order to_dict, from_dict, to_json, from_json, each opening
// with the text-signature form that Python reads.
const py::MemberBlock block = Py::block(
    "to_dict($self)\n--\n\n"
    "Convert into a dict.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`dict`: A dict whose keys are name of the SystemTime's fields.",
    "from_dict(dict)\n--\n\n"
    "Create a `SystemTime` object from the given dict.\n"
    "\n"
    "If a key is not the name of the `SystemTime` fields, the value value is ignored.\n"
    "\n"
    "Args\n"
    "-----\n"
    "`dict` (`dict`): A dict.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "A `SystemTime` object.",
    "to_json($self)\n--\n\n"
    "Serialize the `SystemTime` object into a JSON string.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`str`: A JSON string.\n"
    "\n"
    "Note\n"
    "-----\n"
    "A numpy array is serialized into a list.",
    "from_json(json)\n--\n\n"
    "Create a `SystemTime` object from the JSON string.\n"
    "\n"
    "Args\n"
    "-----\n"
    "`json` (`str`): A JSON string.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`SystemTime`: A `SystemTime` object.");
py::BlockRegistrar block_registrar(system_time_class, block);
// Passes 45 to main_class_order, one after SolvingTime's 44, for this class's place in the main
// module.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(45), system_time_class);

}  // namespace

// Returns the extracted record, or reports an argument error under `name` when obj cannot be
// extracted as a SystemTime.
SystemTime extract_system_time(PyObject* obj, const char* name) {
  return py::convert_arg(name, [&] { return py::extract(obj, system_time_class); });
}
// These six helpers forward to the generic float_record routines with this file's spec. A field
// added to the spec therefore reaches equality, display, dict and JSON forms together.
bool system_time_eq(const SystemTime& a, const SystemTime& b) { return float_record_eq(spec, a, b); }
void system_time_display(const SystemTime& r, std::string& out) { float_record_display(spec, r, out); }
py::Ref system_time_to_dict(const SystemTime& r) { return float_record_to_dict(spec, r); }
SystemTime system_time_from_dict(PyObject* dict) { return float_record_from_dict(spec, dict); }
void write_system_time_json(const SystemTime& r, std::string& out) { float_record_write_json(spec, r, out); }
SystemTime read_system_time_json(json::Reader& in) { return float_record_read_json(spec, in); }

}  // namespace orv::legacy
