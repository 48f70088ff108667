// The JSON, table and dense forms of a legacy sample set and its report of backend timing
// spans. JSON and timing work in the host interpreter: short Python scripts, run at each call.
#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/frame.hpp"
#include "old_sample_set/old_sample_set.hpp"

namespace orv::legacy {

namespace {

// Runs in the interpreter on each to_json call. Under OPT_SERIALIZE_NUMPY orjson writes numpy
// arrays itself, and `default` turns any other array it is handed into a plain list, returning
// every other object unchanged. orjson returns bytes, which are decoded to a UTF-8 str.
constexpr const char* kJsonWriter = R"(import orjson
import numpy as np


def default(obj):
    if isinstance(obj, np.ndarray):
        return obj.tolist()
    return obj


def dump(obj):
    return orjson.dumps(obj, default=default, option=orjson.OPT_SERIALIZE_NUMPY).decode("utf-8")
)";

// Only parses the text; the C++ caller checks that the top level is an object.
constexpr const char* kJsonReader = R"(import orjson


def load(obj):
    return orjson.loads(obj)
)";

// Walks the metadata dict. Each dict with "start_time" becomes {time, span_id, parent_id}, so a
// span whose end lies 1.5 s after its start gets time 1.5. Dicts without "start_time" are walked
// the same way and kept under their key, and non-dict values are dropped. Both timestamps must
// match the format, with fractional seconds and a trailing Z, or strptime raises.
constexpr const char* kSpanDurations = R"(import datetime as dt


def timedelta(start, end):
    fmt = "%Y-%m-%dT%H:%M:%S.%fZ"
    return (dt.datetime.strptime(end, fmt) - dt.datetime.strptime(start, fmt)).total_seconds()


def get_timedelta_by_span(spans):
    result = {}
    for key, value in spans.items():
        if isinstance(value, dict):
            if "start_time" in value:
                result[key] = {
                    "time": timedelta(value["start_time"], value["end_time"]),
                    "span_id": value["context"]["span_id"],
                    "parent_id": value["parent_id"],
                }
            else:
                result[key] = get_timedelta_by_span(value)
    return result
)";

// Builds the tree under one root. The root is popped from `spans`, and each node's children are
// the spans whose parent_id equals the node's id. A node with children loses its id and time and
// takes the children as its entries, while a leaf keeps only its time. The recursion passes the
// children as the new tree, so depth follows the parent chain. An absent root gives an empty dict.
constexpr const char* kSpanTree = R"(def aggregate(spans, root, tree=None):
    if tree is None:
        span = spans.pop(root, None)
        if span is None:
            return {}
        tree = {root: {"id": span["span_id"], "time": span["time"]}}
    for node in tree.values():
        children = {
            name: {"id": span["span_id"], "time": span["time"]}
            for name, span in spans.items()
            if span.get("parent_id", "") == node["id"]
        }
        if children:
            del node["id"]
            del node["time"]
            node.update(aggregate(spans, root, children))
        else:
            del node["id"]
    return tree
)";

// Replaces every dict holding "time" with that time, in place, and recurses into other dicts. For
// example {"solve": {"fetch": {"time": 0.5}}} becomes {"solve": {"fetch": 0.5}}.
constexpr const char* kFlattening = R"(def reformat(tree):
    for key, value in tree.items():
        if isinstance(value, dict):
            if "time" in value:
                tree[key] = value["time"]
            else:
                tree[key] = reformat(value)
    return tree
)";

// Compiles and runs a script in the module of an empty name (made by the first call and kept
// in the module table, so later scripts run in it too) and returns one of its functions.
py::Ref script_function(const char* script, const char* function) {
  // The script is compiled and executed afresh on every call, with an empty file name; no compiled
  // code is kept between calls.
  py::Ref code = py::Ref::check(Py_CompileString(script, "", Py_file_input));
  py::Ref module = py::Ref::check(PyImport_ExecCodeModuleEx("", code.get(), ""));
  return py::Ref::check(PyObject_GetAttrString(module.get(), function));
}

py::Ref call(const py::Ref& function, std::initializer_list<PyObject*> args) {
  std::vector<PyObject*> argv(args);
  // Positional arguments only: kwnames is null, and the count is passed without the vectorcall
  // offset flag.
  return py::Ref::check(PyObject_Vectorcall(function.get(), argv.data(), argv.size(), nullptr));
}

// Returns the value unchanged when it is a dict; any other type raises the conversion error naming
// "PyDict".
py::Ref require_dict(py::Ref value) {
  if (!PyDict_Check(value.get())) py::cannot_convert(value.get(), "PyDict");
  return value;
}

// ---------------------------------------------------------------------------------------------
// The Python methods.

py::Ref to_json(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  // to_json takes no arguments, and parse_none rejects any that are given.
  py::parse_none("SampleSet.to_json", nargs, kwnames);
  py::Ref dump = script_function(kJsonWriter, "dump");
  // The sample set becomes a Python dict first, so its arrays reach the dump script as numpy
  // objects.
  py::Ref dict = sample_set_to_dict(*py::borrow<SampleSet>(self));
  py::Ref text = call(dump, {dict.get()});
  // The str from orjson passes through a C++ string before it is returned as a new Python str.
  return py::from_string(py::to_string(text.get()));
}

py::Ref from_json(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("json")};
  auto a = py::parse("SampleSet.from_json", params, args, nargs, kwnames);
  // Only str passes this check, so bytes are rejected here even though orjson.loads would take
  // them.
  if (!PyUnicode_Check(a[0])) py::convert_arg("json", [&] { py::cannot_convert(a[0], "PyString"); });
  py::Ref load = script_function(kJsonReader, "load");
  // A JSON list or scalar at the top level raises here, before any sample set is built.
  py::Ref dict = require_dict(call(load, {a[0]}));
  // The text holds the arrays that to_json wrote as lists: they read back as arrays.
  return sample_set_into_py(sample_set_from_dict(dict.get(), DenseSamples::DecodedJson));
}

py::Ref to_pandas(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.to_pandas", nargs, kwnames);
  // pandas is imported on each call, not once.
  py::Ref pandas = py::Ref::check(PyImport_ImportModule("pandas"));
  py::Ref tables;
  {
    auto s = py::borrow<SampleSet>(self);
    py::Ref record = record_to_pandas(s->record);
    py::Ref evaluation = evaluation_to_pandas(s->evaluation);
    tables = py::Ref::check(PyTuple_Pack(2, record.get(), evaluation.get()));
  }
  py::Ref concat = py::Ref::check(PyObject_GetAttrString(pandas.get(), "concat"));
  py::Ref kwargs = new_dict();
  // axis=1 places the evaluation columns beside the record columns, with rows matched by index.
  dict_set(kwargs, "axis", py::from_i64(1));
  py::Ref args = py::Ref::check(PyTuple_Pack(1, tables.get()));
  return py::Ref::check(PyObject_Call(concat.get(), args.get(), kwargs.get()));
}

py::Ref to_dense(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.to_dense", nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  // A new SampleSet is built on every call; only the record is converted.
  SampleSet out;
  out.record = record_to_dense(s->record);
  out.evaluation = clone_evaluation(s->evaluation);
  out.measuring_time = s->measuring_time;
  out.metadata = s->metadata;
  return sample_set_into_py(std::move(out));
}

// Returns a dict keyed by root span name, each holding a nested dict of child span durations in
// seconds.
py::Ref get_backend_calculation_time(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  py::parse_none("SampleSet.get_backend_calculation_time", nargs, kwnames);
  py::Ref metadata = py::borrow<SampleSet>(self)->metadata;

  // Root spans: top-level dicts whose "parent_id" is None, found before any script runs.
  std::vector<py::Ref> roots;
  // Only top-level entries can be roots; spans nested inside other dicts are never treated as
  // roots.
  for (auto& [key, value] : dict_items(metadata.get())) {
    if (!PyDict_Check(value.get())) continue;
    py::Ref parent = dict_get(value.get(), "parent_id");
    // parent_id must be exactly None; a missing key or any other value skips the entry.
    if (!parent || parent.get() != Py_None) continue;
    py::to_string(key.get());  // a root's name must be a str
    roots.push_back(key);
  }

  py::Ref result = new_dict();
  for (const py::Ref& root : roots) {
    // All three scripts run again for each root, because aggregate pops the root from the dict it
    // gets. Example: metadata with "solve" (root, 1.5 s, span_id "a") and "fetch" (parent_id "a",
    // 0.5 s) yields {"solve": {"fetch": {"time": 0.5}}}, which flattens to {"solve": {"fetch":
    // 0.5}}. The root's own 1.5 s is dropped because it has a child.
    py::Ref spans = require_dict(call(script_function(kSpanDurations, "get_timedelta_by_span"), {metadata.get()}));
    py::Ref tree = require_dict(call(script_function(kSpanTree, "aggregate"), {spans.get(), root.get()}));
    py::Ref flat = require_dict(call(script_function(kFlattening, "reformat"), {tree.get()}));
    // flat holds only this root's key, or nothing when aggregate found no root, so each root adds
    // at most one entry.
    py::check(PyDict_Update(result.get(), flat.get()));
  }
  // When no root span exists, the result is an empty dict.
  return result;
}

// Each docstring opens with "name(args)\n--\n\n", the form from which Python reads a text
// signature. from_json is METH_STATIC, so it is called on the class and receives no instance.
const py::MemberBlock block{
    {py::method_def<&to_json>("to_json",
                              "to_json($self)\n--\n\n"
                              "Serialize the `SampleSet` object into a JSON string.\n"
                              "\n"
                              "Returns\n"
                              "--------\n"
                              "`str`: A JSON string.\n"
                              "\n"
                              "Note\n"
                              "-----\n"
                              "A numpy array is converted into a list."),
     py::method_def<&from_json>("from_json",
                                "from_json(json)\n--\n\n"
                                "Create a `SampleSet` object from the JSON string.\n"
                                "\n"
                                "Args\n"
                                "-----\n"
                                "`json` (`str`): A JSON string.\n"
                                "\n"
                                "Returns\n"
                                "--------\n"
                                "`SampleSet`: A `SampleSet` object.",
                                METH_STATIC),
     py::method_def<&to_pandas>("to_pandas",
                                "to_pandas($self)\n--\n\n"
                                "Convert into a pandas DataFrame.\n"
                                "\n"
                                "Returns\n"
                                "--------\n"
                                "`pandas.DataFrame`: A pandas DataFrame."),
     py::method_def<&to_dense>("to_dense",
                               "to_dense($self)\n--\n\n"
                               "Return a `SampleSet` whose record is converted into a dense solution format.\n"
                               "If the record is already a dense solution format, return itself.\n"
                               "\n"
                               "Returns\n"
                               "--------\n"
                               "`SampleSet`: A `SampleSet` object."),
     py::method_def<&get_backend_calculation_time>(
         "get_backend_calculation_time",
         "get_backend_calculation_time($self)\n--\n\n"
         "Return report of the calculation time of the Corvane backends.\n"
         "\n"
         "Returns\n"
         "--------\n"
         "`dict`: A dictionary of the calculation time of the Corvane backends.")},
    {},
    {},
    {}};
// Built at namespace scope, so the methods are attached to sample_set_class during static
// initialization.
py::BlockRegistrar block_registrar(sample_set_class, block);

}  // namespace

}  // namespace orv::legacy
