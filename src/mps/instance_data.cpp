/*
 * Builds the Python instance-data dict for an MPS standard form and exposes load_mps, which parses
 * a file and returns a (Problem, dict) tuple. Keys match the placeholder names of
 * build_mps_problem, and each class's keys are written only when that class has columns, mirroring
 * the skipped build_class. Flat float arrays become numpy arrays, while b, the index lists and the
 * ragged row lists become Python lists. An empty objective array is omitted, matching the
 * objective term that build_class leaves out.
 */
#include "mps/instance_data.hpp"

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/lists.hpp"
#include "dataset_library/mps/parser.hpp"
#include "interpreter/instance_data/numpy_array_py.hpp"
#include "model/model_py.hpp"

namespace orv {

namespace {

void set_array_item_if_not_empty(const py::Ref& dict, const char* key, const std::vector<double>& array) {
  // Only ci, cb and cr can be empty here; the bound arrays are sized to their class, so they are
  // present whenever the class is.
  if (!array.empty()) dict_set(dict, key, float_vector_to_numpy(array));
}

}  // namespace

py::Ref mps_instance_data(const MpsStandardForm& f) {
  GcPause no_collections;
  py::Ref d = py::Ref::check(PyDict_New());
  dict_set(d, "ni", py::from_u64(f.ni));
  dict_set(d, "nb", py::from_u64(f.nb));
  dict_set(d, "nr", py::from_u64(f.nr));
  dict_set(d, "b", py_list(f.b));
  if (f.ni != 0) {
    set_array_item_if_not_empty(d, "ui", f.ui);
    set_array_item_if_not_empty(d, "li", f.li);
    set_array_item_if_not_empty(d, "ci", f.ci);
    dict_set(d, "ei", py_nested_list(f.ei));
    dict_set(d, "coli", py_nested_list(f.coli));
  }
  if (f.nb != 0) {
    set_array_item_if_not_empty(d, "cb", f.cb);
    dict_set(d, "eb", py_nested_list(f.eb));
    dict_set(d, "colb", py_nested_list(f.colb));
  }
  if (f.nr != 0) {
    set_array_item_if_not_empty(d, "ur", f.ur);
    set_array_item_if_not_empty(d, "lr", f.lr);
    set_array_item_if_not_empty(d, "cr", f.cr);
    dict_set(d, "er", py_nested_list(f.er));
    dict_set(d, "colr", py_nested_list(f.colr));
  }
  // The index lists are always present, even when empty, because every constraint family is built
  // whenever any class exists.
  dict_set(d, "eq_idx", py_list(f.eq_idx));
  dict_set(d, "lte_idx", py_list(f.lte_idx));
  dict_set(d, "gte_idx", py_list(f.gte_idx));
  return d;
}

py::Ref load_mps_file(const std::string& path) {
  // The form is declared outside the try so it can be used after the catch.
  MpsStandardForm form;
  try {
    form = mps_to_arrays(ds::read_mps_file(path));
  } catch (const ds::MpsParseError& e) {
    // Only parse errors are turned into ValueError with their text; other exceptions pass through
    // unchanged.
    raise(ErrorKind::ValueError, e.text());
  }
  Problem problem = build_mps_problem(form);
  py::Ref data = mps_instance_data(form);
  py::Ref result = py::new_tuple(2);
  // Problem goes in slot 0 and data in slot 1; both come from the same form, so their names agree.
  py::tuple_set(result, 0, problem_into_py(std::move(problem)));
  py::tuple_set(result, 1, std::move(data));
  return result;
}

namespace {

py::Ref load_mps(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("path")};
  auto a = py::parse("load_mps", params, args, nargs, kwnames);
  // The path must convert to a Python str.
  std::string path = py::convert_arg("path", [&] { return py::to_string(a[0]); });
  return load_mps_file(path);
}

PyMethodDef load_mps_def = py::method_def<&load_mps>(
    "load_mps", "load_mps(path)\n--\n\nLoad a MPS file as a set of `Problem` and dictionary for instance data");
py::FunctionRegistrar load_mps_registrar(py::ModuleId::Main, py::main_function_order(22), load_mps_def);

}  // namespace

}  // namespace orv
