/*
 * Defines the Python class SolvingTime, whose three optional float fields (preprocess, solve,
 * postprocess) are all described by one spec table. The spec pairs each field name with its member
 * and with a constructor parameter in the same order. FloatRecordPy builds the class's methods
 * from that spec. The exported functions below forward to the generic float_record routines with
 * the same spec, so equality, display, dict and JSON forms all use the same names in the same
 * order. The registrars at namespace scope attach the methods and add the class to the main module
 * during static initialization.
 */
#include "old_sample_set/solving_time.hpp"

#include "old_sample_set/float_record.hpp"

namespace orv::legacy {

constinit py::Class<SolvingTime> solving_time_class{
    "SolvingTime", "orvalis", "(preprocess=None, solve=None, postprocess=None)",
    "A class for storing time to solve a problem.\n"
    "\n"
    "Attributes\n"
    "-----------\n"
    "- `preprocess` (`float`, optional): Time to preprocess the problem. Defaults to None.\n"
    "- `solve` (`float`, optional): Time to solve the problem. Defaults to None.\n"
    "- `postprocess` (`float`, optional): Time to postprocess the problem. Defaults to None."};

namespace {

// The two lists must line up: the Nth field name, its member and its constructor parameter are one
// field.
constexpr FloatRecordSpec<SolvingTime, 3> spec{
    "SolvingTime",
    "SolvingTime.__new__",
    "struct PySolvingTime",
    "struct PySolvingTime with 3 elements",
    {{{"preprocess", &SolvingTime::preprocess}, {"solve", &SolvingTime::solve}, {"postprocess", &SolvingTime::postprocess}}},
    {{py::optional("preprocess"), py::optional("solve"), py::optional("postprocess")}}};

using Py = FloatRecordPy<spec, solving_time_class>;

const py::MemberBlock block = Py::block(
    "to_dict($self)\n--\n\n"
    "Convert into a dict.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`dict`: A dict with keys \"preprocess\", \"solve\", and \"postprocess\".",
    "from_dict(dict)\n--\n\n"
    "Create a `SolvingTime` object from the given dict.\n"
    "\n"
    "If a key is not one of \"preprocess\", \"solve\", or \"postprocess\", the value is ignored.\n"
    "\n"
    "Args\n"
    "-----\n"
    "`dict` (`dict`): A dict.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "A `SolvingTime` object.",
    "to_json($self)\n--\n\n"
    "Serialize the `SolvingTime` object into a JSON string.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`str`: A JSON string.\n"
    "\n"
    "Note\n"
    "-----\n"
    "A numpy array is serialized into a list.",
    "from_json(json)\n--\n\n"
    "Create a `SolvingTime` object from the JSON string.\n"
    "\n"
    "Args\n"
    "-----\n"
    "`json` (`str`): A JSON string.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`SolvingTime`: A `SolvingTime` object.");
py::BlockRegistrar block_registrar(solving_time_class, block);
// Passes 44 to main_class_order for this class's place among the main module's classes.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(44), solving_time_class);

}  // namespace

// A failed extraction is reported as an argument error under `name`.
SolvingTime extract_solving_time(PyObject* obj, const char* name) {
  return py::convert_arg(name, [&] { return py::extract(obj, solving_time_class); });
}
// Each of these forwards to the generic routine with this file's spec, so every form sees the same
// three fields.
bool solving_time_eq(const SolvingTime& a, const SolvingTime& b) { return float_record_eq(spec, a, b); }
void solving_time_display(const SolvingTime& r, std::string& out) { float_record_display(spec, r, out); }
py::Ref solving_time_to_dict(const SolvingTime& r) { return float_record_to_dict(spec, r); }
SolvingTime solving_time_from_dict(PyObject* dict) { return float_record_from_dict(spec, dict); }
void write_solving_time_json(const SolvingTime& r, std::string& out) { float_record_write_json(spec, r, out); }
SolvingTime read_solving_time_json(json::Reader& in) { return float_record_read_json(spec, in); }

}  // namespace orv::legacy
