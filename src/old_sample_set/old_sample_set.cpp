/*
 * Implements the legacy SampleSet: its cycle-collection hooks, dict conversion, equality, text
 * form, and the Python class with properties, dict methods and density checks. The record,
 * evaluation and measuring time are converted by their own modules. The metadata stays a Python
 * dict held by reference, and copies of a set share it. Equality and text call into Python on the
 * metadata and can recurse, so both check the stack first. The setters convert the new value
 * before taking the mutable borrow, and the metadata setter releases the old dict only after that
 * borrow ends.
 */
#include "old_sample_set/old_sample_set.hpp"

#include <utility>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/frame.hpp"
#include "util/stack_guard.hpp"

namespace orv::legacy {

// Only the metadata holds a Python reference the collector must see; Py_VISIT returns the
// visitor's result early when it is nonzero.
int visit_python_refs(const SampleSet& s, visitproc visit, void* arg) {
  Py_VISIT(s.metadata.get());
  return 0;
}

void clear_python_refs(SampleSet& s) {
  // The metadata is never null. Without memory for an empty dict the metadata stays, and the
  // collector breaks the cycle through the dict's own clearing.
  PyObject* empty = PyDict_New();
  if (empty == nullptr) {
    PyErr_Clear();
    return;
  }
  // std::exchange stores the empty dict before the old dict held in `old` is released at the end
  // of the scope, so any code run by that release sees metadata that is not null.
  py::Ref old = std::exchange(s.metadata, py::Ref::steal(empty));
}

// cycle_collected enrols the class in garbage collection through visit_python_refs and
// clear_python_refs.
constinit py::Class<SampleSet> sample_set_class{
    py::cycle_collected, "SampleSet", "orvalis", "(record, evaluation, measuring_time, metadata=None)",
    "A class for storing time of corvane running.\n"
    "\n"
    "A sample set holds the result of solving a problem: the solutions of all samples, their evaluation, the "
    "measured time and free metadata.\n"
    "\n"
    "Attributes\n"
    "-----------\n"
    "- `record` (`Record`): The solutions of the samples and how often each of them was observed.\n"
    "- `evaluation` (`Evaluation`): The evaluation of the samples.\n"
    "- `measuring_time` (`MeasuringTime`): The measured time.\n"
    "- `metadata` (`dict`, optional): Free metadata, kept as the given dict itself. Defaults to an empty dict."};

// ---------------------------------------------------------------------------------------------
// Record operations.

SampleSet extract_sample_set(PyObject* obj) { return py::extract(obj, sample_set_class); }
py::Ref sample_set_into_py(SampleSet s) { return py::new_object(sample_set_class, std::move(s)); }

py::Ref sample_set_to_dict(const SampleSet& s) {
  py::Ref d = new_dict();
  dict_set(d, "record", record_to_dict(s.record));
  dict_set(d, "evaluation", evaluation_to_dict(s.evaluation));
  dict_set(d, "measuring_time", measuring_time_to_dict(s.measuring_time));
  // The metadata is put into the dict as the same object, so the returned dict and the set share
  // it.
  dict_set(d, "metadata", s.metadata);
  return d;
}

namespace {

// The dictionary under a required key of the dictionary form.
py::Ref required_dict_entry(PyObject* dict, const char* key) {
  // A missing key raises ValueError and a non-dict value raises TypeError; for example, {"record":
  // [1]} gives the TypeError for 'record'.
  py::Ref v = dict_get(dict, key);
  if (!v) raise(ErrorKind::ValueError, std::string("the key '") + key + "' is not included in the dict");
  if (!PyDict_Check(v.get())) raise(ErrorKind::TypeError, std::string("the value of the key '") + key + "' is not dict");
  return v;
}

}  // namespace

// record, evaluation and measuring_time are required and read in that order, so the first bad
// entry is the one reported, and dense is passed on to record_from_dict. An absent metadata
// becomes a new empty dict, a non-dict metadata raises TypeError, and any other key is ignored.
SampleSet sample_set_from_dict(PyObject* dict, DenseSamples dense) {
  SampleSet s;
  s.record = record_from_dict(required_dict_entry(dict, "record").get(), dense);
  s.evaluation = evaluation_from_dict(required_dict_entry(dict, "evaluation").get());
  s.measuring_time = measuring_time_from_dict(required_dict_entry(dict, "measuring_time").get());
  s.metadata = dict_get(dict, "metadata");
  if (!s.metadata) {
    s.metadata = new_dict();
  } else if (!PyDict_Check(s.metadata.get())) {
    raise(ErrorKind::TypeError, "the value of the key 'metadata' is not dict");
  }
  return s;
}

bool sample_set_eq(const SampleSet& a, const SampleSet& b) {
  // Metadata may hold sample sets, whose comparison comes back here.
  check_stack();
  // The C++ comparisons run first, so Python's == on the metadata runs only when everything else
  // matches.
  if (!record_eq(a.record, b.record) || !evaluation_eq(a.evaluation, b.evaluation) ||
      !measuring_time_eq(a.measuring_time, b.measuring_time))
    return false;
  py::Ref result = py::Ref::check(PyObject_RichCompare(a.metadata.get(), b.metadata.get(), Py_EQ));
  // The comparison may return any object; its truth value decides the result, and py::check raises
  // if PyObject_IsTrue fails.
  return py::check(PyObject_IsTrue(result.get())) != 0;
}

namespace {

// full picks evaluation_repr for repr and evaluation_display for str; every other field is written
// the same way in both.
void write_text(const SampleSet& s, std::string& out, bool full) {
  // Metadata may hold sample sets, whose text comes back here.
  check_stack();
  out += "SampleSet(record=";
  record_display(s.record, out);
  out += ", evaluation=";
  if (full) {
    evaluation_repr(s.evaluation, out);
  } else {
    evaluation_display(s.evaluation, out);
  }
  out += ", measuring_time=";
  measuring_time_display(s.measuring_time, out);
  out += ", metadata=";
  // A metadata dict that cannot be printed is reported, not raised; running out of stack or
  // memory is raised.
  py::Ref text = py::Ref::steal(PyObject_Str(s.metadata.get()));
  const char* p = nullptr;
  Py_ssize_t n = 0;
  // Both PyObject_Str and PyUnicode_AsUTF8AndSize return null with an exception set on failure, so
  // a null p means there is an error to handle below.
  if (text) p = PyUnicode_AsUTF8AndSize(text.get(), &n);
  if (p != nullptr) {
    out.append(p, static_cast<std::size_t>(n));
  } else {
    if (PyErr_ExceptionMatches(PyExc_RecursionError) || PyErr_ExceptionMatches(PyExc_MemoryError))
      py::throw_python_error();
    // Any other error is reported through PyErr_WriteUnraisable, which also clears it, and the
    // text shows the metadata's type name instead.
    PyErr_WriteUnraisable(s.metadata.get());
    out += "<unprintable " + py::type_name(s.metadata.get()) + " object>";
  }
  out.push_back(')');
}

}  // namespace

// Uses the full form, so it matches repr rather than str.
void sample_set_display(const SampleSet& s, std::string& out) { write_text(s, out, true); }

// ---------------------------------------------------------------------------------------------
// The Python class.

namespace {

// Checks the value with require_dict_arg and keeps the caller's dict object itself, so later
// changes made through either reference show up in both.
py::Ref metadata_arg(PyObject* value) {
  require_dict_arg("metadata", value);
  return py::Ref::borrow(value);
}

// record, evaluation and measuring_time are required, and conversion failures are reported under
// the argument's name. An omitted metadata gets a new empty dict for each instance, so instances
// do not share a default.
py::Ref construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("record"), py::required("evaluation"),
                                     py::required("measuring_time"), py::optional("metadata")};
  auto a = py::parse_new("SampleSet.__new__", params, args, kwargs);
  SampleSet s;
  s.record = py::convert_arg("record", [&] { return extract_record(a[0]); });
  s.evaluation = py::convert_arg("evaluation", [&] { return extract_evaluation(a[1]); });
  s.measuring_time = extract_measuring_time(a[2], "measuring_time");
  s.metadata = a.given(3) ? metadata_arg(a[3]) : new_dict();
  return py::new_instance<SampleSet>(type, std::move(s));
}

py::Ref get_record(PyObject* self) { return record_into_py(py::borrow<SampleSet>(self)->record); }
py::Ref get_evaluation(PyObject* self) { return evaluation_into_py(py::borrow<SampleSet>(self)->evaluation); }
py::Ref get_measuring_time(PyObject* self) {
  return measuring_time_into_py(py::borrow<SampleSet>(self)->measuring_time);
}
// Returns the held dict itself, so changing it from Python changes the set's metadata.
py::Ref get_metadata(PyObject* self) { return py::borrow<SampleSet>(self)->metadata; }

// Each setter converts its value before the object is touched.
void set_record(PyObject* self, PyObject* value) {
  Record r = py::convert_arg("record", [&] { return extract_record(value); });
  py::borrow_mut<SampleSet>(self)->record = std::move(r);
}
void set_evaluation(PyObject* self, PyObject* value) {
  Evaluation e = py::convert_arg("evaluation", [&] { return extract_evaluation(value); });
  py::borrow_mut<SampleSet>(self)->evaluation = std::move(e);
}
void set_measuring_time(PyObject* self, PyObject* value) {
  MeasuringTime m = extract_measuring_time(value, "measuring_time");
  py::borrow_mut<SampleSet>(self)->measuring_time = m;
}
void set_metadata(PyObject* self, PyObject* value) {
  py::Ref d = metadata_arg(value);
  // old is declared outside the borrow's scope so that the previous dict outlives the borrow.
  py::Ref old;
  {
    auto s = py::borrow_mut<SampleSet>(self);
    old = std::exchange(s->metadata, std::move(d));
  }
  // The old dict is released after the borrow ends: its destructor may run Python code.
}

py::Ref text(PyObject* self) {
  std::string out;
  write_text(*py::borrow<SampleSet>(self), out, false);
  return py::from_string(out);
}

py::Ref repr(PyObject* self) {
  std::string out;
  // repr differs from str only in how the evaluation is written.
  write_text(*py::borrow<SampleSet>(self), out, true);
  return py::from_string(out);
}

// Its JSON pair goes through the script's reader and writer (sample_set_forms.cpp).
constexpr DictJsonForms<SampleSet> forms{"SampleSet.to_dict", "SampleSet.from_dict", &sample_set_into_py,
                                         &sample_set_to_dict,
                                         [](PyObject* dict) { return sample_set_from_dict(dict); }};

using Forms = DictJsonMethods<SampleSet, forms>;

// Takes no arguments, since parse_none rejects any. is_dense and is_sparse both read the record's
// solution through solution_is_dense, and is_sparse returns exactly its negation.
py::Ref is_dense(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.is_dense", nargs, kwnames);
  return py::boolean(solution_is_dense(py::borrow<SampleSet>(self)->record.solution));
}

py::Ref is_sparse(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.is_sparse", nargs, kwnames);
  return py::boolean(!solution_is_dense(py::borrow<SampleSet>(self)->record.solution));
}

// Only to_dict and from_dict are bound from forms, alongside is_dense and is_sparse; the slots
// give str, repr, comparison through sample_set_eq, and construct as __new__.
const py::MemberBlock block{
    {py::method_def<&Forms::to_dict>("to_dict",
                                     "to_dict($self)\n--\n\n"
                                     "Convert into a dict.\n"
                                     "\n"
                                     "Returns\n"
                                     "--------\n"
                                     "`dict`: A dict whose keys are name of the `SampleSet`'s fields."),
     py::method_def<&Forms::from_dict>(
         "from_dict",
         "from_dict(dict)\n--\n\n"
         "Create a `SampleSet` object from the given dict.\n"
         "\n"
         "If a key is not the name of the `SampleSet` fields, the value value is ignored.\n"
         "\n"
         "Args\n"
         "-----\n"
         "`dict` (`dict`): A dict.\n"
         "\n"
         "Returns\n"
         "--------\n"
         "A `SampleSet` object.",
         METH_STATIC),
     py::method_def<&is_dense>("is_dense",
                               "is_dense($self)\n--\n\n"
                               "Return true if the solution is dense.\n"
                               "\n"
                               "Returns\n"
                               "--------\n"
                               "`bool`: `True` if the solution is dense."),
     py::method_def<&is_sparse>("is_sparse",
                                "is_sparse($self)\n--\n\n"
                                "Return true if the solution is sparse.\n"
                                "\n"
                                "Returns\n"
                                "--------\n"
                                "`bool`: `True` if the solution is sparse.")},
    {py::GetSet{"record", &py::getter_slot<&get_record>, &py::setter_slot<&set_record>},
     py::GetSet{"evaluation", &py::getter_slot<&get_evaluation>, &py::setter_slot<&set_evaluation>},
     py::GetSet{"measuring_time", &py::getter_slot<&get_measuring_time>, &py::setter_slot<&set_measuring_time>},
     py::GetSet{"metadata", &py::getter_slot<&get_metadata>, &py::setter_slot<&set_metadata>}},
    frame_slots<&text, &repr, &compare<SampleSet, sample_set_class, &sample_set_eq>>(
        reinterpret_cast<void*>(&py::new_slot<&construct>)),
    {}};
py::BlockRegistrar block_registrar(sample_set_class, block);
// Entry 47 of the main module's class order, right after MeasuringTime at 46.
py::ClassRegistrar module_registrar(py::ModuleId::Main, py::main_class_order(47), sample_set_class);

}  // namespace

}  // namespace orv::legacy
