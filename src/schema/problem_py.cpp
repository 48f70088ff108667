// Problem.get_problem_schema, Problem.generate_random_dataset and
// Problem.generate_random_instance.
#include <optional>
#include <string>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "generation/instance_data/hint.hpp"
#include "interpreter/instance_data/python.hpp"
#include "interpreter/interpreter_py.hpp"
#include "model/classes_py.hpp"
#include "schema/model.hpp"

namespace orv {

namespace {

// Rebuilds the schema from the problem on every call, so it reflects the problem as it stands at
// that moment.
py::Ref get_problem_schema(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kwnames) {
  // Any argument passed is rejected, with the method's name in the error.
  py::parse_none("Problem.get_problem_schema", nargs, kwnames);
  return schema_into_py(problem_schema_new(py::borrow<ProblemCell>(self)->problem));
}

// Each field keeps its default unless the call passes the argument. The defaults are the hint from
// default_instance_data_hint, no per-name hints, and no seed, which seeds the generator from the
// system's entropy.
struct GenerationArgs {
  InstanceDataHint default_hint = default_instance_data_hint();
  HintMap options;
  std::optional<std::uint64_t> seed;
};

// Each key goes through py::to_string and each value through instance_data_hint_from_py; a failure
// in either ends the read.
HintMap options_from_py(PyObject* obj) {
  if (!PyDict_Check(obj)) py::cannot_convert(obj, "PyDict");
  HintMap options;
  // A snapshot: reading a hint may run Python code.
  py::Ref items = py::Ref::check(PyDict_Items(obj));
  // PyDict_Items returns a new list of (key, value) tuples, read with the unchecked macros;
  // changes to the dict during the loop do not reach this list.
  const Py_ssize_t n = PyList_GET_SIZE(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    std::string name = py::to_string(PyTuple_GET_ITEM(pair, 0));
    InstanceDataHint hint = instance_data_hint_from_py(PyTuple_GET_ITEM(pair, 1));
    options.insert_or_assign(std::move(name), std::move(hint));
  }
  return options;
}

// Reads `default`, `options` and `seed`, in that order, and hands them with the borrowed
// problem to `run`.
template <class Run>
py::Ref with_generation_args(const char* display_name, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames, Run&& run) {
  // Built once and shared by both generation methods. All three parameters are optional, so a bare
  // call uses the defaults of GenerationArgs.
  static const py::Param params[] = {py::optional("default"), py::optional("options"), py::optional("seed")};
  auto a = py::parse(display_name, params, args, nargs, kwnames);
  auto cell = py::borrow<ProblemCell>(self);
  GenerationArgs g;
  // convert_arg attaches the argument's name to a failed conversion. Since default is read before
  // options and seed, the first bad one of these is the one reported.
  if (a[0] != nullptr) g.default_hint = py::convert_arg("default", [&] { return instance_data_hint_from_py(a[0]); });
  if (a[1] != nullptr) g.options = py::convert_arg("options", [&] { return options_from_py(a[1]); });
  // The seed goes through py::to_u64, so it is read as an unsigned 64-bit integer.
  if (a.given(2)) g.seed = py::convert_arg("seed", [&] { return py::to_u64(a[2]); });
  // The problem stays borrowed from self's cell while run draws and converts.
  return run(cell->problem, g);
}

// Returns a new dict from each placeholder name to its drawn value, filled in name order because
// GeneratedData is a std::map.
py::Ref generate_random_dataset(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_generation_args("Problem.generate_random_dataset", self, args, nargs, kwnames,
                              [](const Problem& problem, const GenerationArgs& g) {
                                GeneratedData data = problem_random_instance_data(problem, g.default_hint, g.options,
                                                                                  g.seed);
                                py::Ref dict = py::Ref::check(PyDict_New());
                                for (const auto& [name, value] : data) {
                                  py::Ref key = py::from_string(name);
                                  // Each value is converted by instance_data_value_to_py and
                                  // stored under its name.
                                  py::Ref v = instance_data_value_to_py(value);
                                  py::check(PyDict_SetItem(dict.get(), key.get(), v.get()));
                                }
                                return dict;
                              });
}

// Draws exactly as generate_random_dataset does, so a given seed yields the same data in both. The
// data then go into a new Interpreter instead of a dict.
py::Ref generate_random_instance(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return with_generation_args("Problem.generate_random_instance", self, args, nargs, kwnames,
                              [](const Problem& problem, const GenerationArgs& g) {
                                GeneratedData data = problem_random_instance_data(problem, g.default_hint, g.options,
                                                                                  g.seed);
                                Interpreter interpreter;
                                interpreter.instance_data.reserve(data.size());
                                // The values are moved out, since data is not used again.
                                for (auto& [name, value] : data)
                                  interpreter.instance_data.emplace(name, std::move(value));
                                // Evaluating the problem against the drawn data builds the
                                // returned instance object.
                                return eval_problem_to_instance_object(interpreter, problem);
                              });
}

// The part before "--" is the signature line CPython reads for __text_signature__; the rest is the
// docstring.
constexpr const char* kSchemaDoc = "get_problem_schema($self)\n--\n\nReturns the schema of the problem.";

// Appended only to the dataset docstring, between its Returns and Examples sections.
constexpr const char* kRangeSyntaxDoc =
    "Range Parameters and Range Syntax\n"
    "----------------------------------\n"
    "A range parameter is a dictionary with the optional keys \"size\" and \"value\":\n\n"
    "- \"size\": the range of the lengths of the array axes that the shape of a placeholder leaves\n"
    "    open. Defaults to `closed(1, 5)`.\n"
    "- \"value\": the range of the values of the placeholder. Defaults to `closed(-1.0, 1.0)`.\n\n"
    "A range is written in one of the following forms:\n\n"
    "- a number `a`: the single value $[a, a]$ (a size must be a non-negative integer);\n"
    "- Python's `range(a, b)`: the half-open interval $[a, b)$ (the step must be 1);\n"
    "- a tuple `(a, b)`: the half-open interval $[a, b)$; either end may be None for no bound;\n"
    "- a tuple of two bounds, each `{\"Included\": a}`, `{\"Excluded\": a}` or \"Unbounded\";\n"
    "- a dictionary {\"start\": bound, \"end\": bound}, as returned by the functions of the `range`\n"
    "    submodule, such as `range.closed(a, b)`, `range.value.open(a, b)` or `range.size.at_most(b)`.\n\n"
    "Values of a placeholder of `DataType.INTEGER` are whole numbers.\n\n";

constexpr const char* kDatasetDoc =
    "generate_random_dataset(seed, default, options)\n--\n\n"
    "Generates a dictionary of random `InstanceDataValue` for a given problem.\n\n"
    "Args\n-----\n"
    "- `seed` (optional): seed for random number generation.\n"
    "- `default` (optional): default range parameters for placeholders which is not specified in `options`.\n"
    "- `options` (optional): a dictionary whose key is the name of a placeholder and whose value is its range\n"
    "    parameters.\n\n"
    "Returns\n--------\n"
    "A dictionary from the name of each placeholder to its random value: a float for a scalar, a NumPy\n"
    "array for an array and a `JaggedArray` for a jagged array.\n\n";

// In the example, N is drawn from range(10, 20) as 11 and c has shape (N,), so c holds 11 values;
// the exact numbers follow from seed 123.
constexpr const char* kDatasetExampleDoc =
    "Examples\n---------\n"
    "```python\n"
    ">>> import orvalis as ov\n"
    ">>> N = ov.Placeholder(\"N\", dtype=ov.DataType.INTEGER)\n"
    ">>> c = ov.Placeholder(\"c\", dtype=ov.DataType.FLOAT, shape=(N,))\n"
    ">>> x = ov.BinaryVar(\"x\", shape=(N,))\n"
    ">>> i = ov.Element(\"i\", belong_to=N)\n"
    ">>> problem = ov.Problem(\"problem\")\n"
    ">>> problem += ov.sum(i, c[i] * x[i])\n"
    ">>> problem.generate_random_dataset(\n"
    "...     seed=123,\n"
    "...     options={\n"
    "...         \"N\": {\"value\": range(10, 20)},\n"
    "...         \"c\": {\"value\": ov.range.value.closed(-1.0, 1.0)},\n"
    "...     },\n"
    "... )\n"
    "{'N': 11.0, 'c': array([ 0.93914459, -0.06511935, -0.7460324 , -0.32443706,  0.99981451,\n"
    "       -0.24407535,  0.31329469,  0.52206453, -0.1291936 ,  0.30443087,\n"
    "        0.53125838])}\n"
    "```\n";

// Unlike the dataset docstring, this one carries no range syntax and no example.
constexpr const char* kInstanceDoc =
    "generate_random_instance(seed, default, options)\n--\n\n"
    "Generates random `vantor.v1.Instance` for a given problem.\n\n"
    "The instance data are drawn as `generate_random_dataset` draws them, then the problem is evaluated\n"
    "against them by a new `Interpreter`.\n\n"
    "Args\n-----\n"
    "- `seed` (optional): seed for random number generation.\n"
    "- `default` (optional): default range parameters for placeholders which is not specified in `options`.\n"
    "- `options` (optional): a dictionary whose key is the name of a placeholder and whose value is its range\n"
    "    parameters.\n\n"
    "Returns\n--------\n"
    "`vantor.v1.Instance`: the instance of the problem under the random instance data.\n\n"
    "Raises\n-------\n"
    "- `InterpreterError`: Raises if the problem cannot be evaluated against the data.\n";

// Defined before block in this file, so it is built first and its c_str() is valid when the method
// table takes it. The string must outlive the registered method.
const std::string dataset_doc = std::string(kDatasetDoc) + kRangeSyntaxDoc + kDatasetExampleDoc;

// Holds the three methods of this file; the block's other three member lists are left empty.
const py::MemberBlock block{
    {py::method_def<&get_problem_schema>("get_problem_schema", kSchemaDoc),
     py::method_def<&generate_random_dataset>("generate_random_dataset", dataset_doc.c_str()),
     py::method_def<&generate_random_instance>("generate_random_instance", kInstanceDoc)},
    {},
    {},
    {}};
// After the Problem's own members (src/model/problem_py.cpp).
py::BlockRegistrar registrar(problem_class, block, 1);

}  // namespace

}  // namespace orv
