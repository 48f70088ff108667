/*
 * Converts a parsed QPLIB file into the Python results of `load_qplib`. `load_qplib_file` reads
 * the file, optionally clamps infinite values, and derives the term data; parse and term errors
 * become a `ValueError` carrying their text. It then builds the `Problem` and the instance-data
 * dict from the same term data, and builds the extra-data dict from the model only when asked. The
 * result is a 2-tuple, or a 3-tuple with the extra data. The Python entry point always clamps
 * infinities and is registered in the main module at order 23.
 */
#include "qplib_format/instance_data.hpp"

#include <limits>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/lists.hpp"
#include "model/model_py.hpp"
#include "qplib_format/convert.hpp"

namespace orv {

namespace {

using ds::Pair;
using ds::VarClass;

// Per pair (or class): entry k of the list is record k's list of that pair (or class).
template <class Records, class Key, class Get>
py::Ref per_record(const Records& records, Key key, Get get) {
  py::Ref list = py::new_list(records.size());
  // The list is sized up front, so every slot k in 0..size-1 is filled by index and nothing is
  // appended.
  for (std::size_t k = 0; k < records.size(); ++k) py::list_set(list, k, py_list(get(records[k], key)));
  return list;
}

// Coefficient lists for every pair go in under the pair's name, then column lists under "col_"
// plus that name; linear terms follow the same scheme keyed by class letter. Every key holds one
// entry per constraint record.
void qplib_constraint_instance_data(const py::Ref& dict, const ds::QplibTermData& d) {
  const auto& quadratic = d.constraint_quadratic_terms;
  // Generic lambdas, so one accessor serves both Pair and VarClass keys and both record types.
  // Returning references hands the record's own lists to py_list without building a vector here.
  const auto coefficients = [](const auto& r, auto key) -> const auto& { return r.coefficients_of(key); };
  const auto columns = [](const auto& r, auto key) -> const auto& { return r.columns_of(key); };
  for (Pair p : ds::kPairs) dict_set(dict, ds::pair_name(p), per_record(quadratic, p, coefficients));
  for (Pair p : ds::kPairs)
    dict_set(dict, ("col_" + std::string(ds::pair_name(p))).c_str(), per_record(quadratic, p, columns));
  const auto& linear = d.constraint_linear_terms;
  for (VarClass c : ds::kVarClasses) dict_set(dict, ds::class_letter(c), per_record(linear, c, coefficients));
  for (VarClass c : ds::kVarClasses)
    dict_set(dict, ("col_" + std::string(ds::class_letter(c))).c_str(), per_record(linear, c, columns));
}

// The file's index minus one; the file's index 0 shows as -1.
py::Ref index_key(std::uint64_t k) {
  // In unsigned arithmetic the file's index 0 minus one wraps to the maximum value, and only that
  // value maps to Python -1. Every other index is passed through unchanged.
  return k == std::numeric_limits<std::uint64_t>::max() ? py::from_i64(-1) : py::from_u64(k);
}

// Keys go through index_key and values through the given converter, in the map's iteration order;
// any failed insert raises through py::check.
template <class Map, class Value>
py::Ref index_dict(const Map& map, Value value) {
  py::Ref dict = py::Ref::check(PyDict_New());
  for (const auto& [k, v] : map) py::check(PyDict_SetItem(dict.get(), index_key(k).get(), value(v).get()));
  return dict;
}

}  // namespace

py::Ref qplib_instance_data(const ds::QplibTermData& d) {
  // The guard is held until the function returns, which covers the building of every object in the
  // dict.
  GcPause no_collections;
  py::Ref dict = py::Ref::check(PyDict_New());
  dict_set(dict, "ni", py::from_u64(d.ni));
  dict_set(dict, "nb", py::from_u64(d.nb));
  dict_set(dict, "nr", py::from_u64(d.nr));
  dict_set(dict, "ui", py_list(d.ui));
  dict_set(dict, "ur", py_list(d.ur));
  dict_set(dict, "li", py_list(d.li));
  dict_set(dict, "lr", py_list(d.lr));
  // The objective uses this explicit list rather than ds::kPairs, so the order of its "q0_" keys
  // is fixed here.
  static constexpr Pair objective_order[] = {Pair::BB, Pair::BI, Pair::BR, Pair::II, Pair::IR, Pair::RR};
  for (Pair p : objective_order)
    dict_set(dict, ("q0_" + std::string(ds::pair_name(p))).c_str(), py_list(d.objective_terms.coefficients_of(p)));
  for (Pair p : objective_order)
    dict_set(dict, ("q0_col_" + std::string(ds::pair_name(p))).c_str(), py_list(d.objective_terms.columns_of(p)));
  dict_set(dict, "b0_b", py_list(d.b0_b));
  dict_set(dict, "b0_i", py_list(d.b0_i));
  dict_set(dict, "b0_r", py_list(d.b0_r));
  // Constraint term keys are inserted between the objective's linear terms and the constraint
  // bounds, and the dict keeps that insertion order.
  qplib_constraint_instance_data(dict, d);
  // Each index list is paired with its bound list: gte_idx with constr_c_l, and lte_idx with
  // constr_c_u.
  dict_set(dict, "gte_idx", py_list(d.gte_idx));
  dict_set(dict, "constr_c_l", py_list(d.constr_c_l));
  dict_set(dict, "lte_idx", py_list(d.lte_idx));
  dict_set(dict, "constr_c_u", py_list(d.constr_c_u));
  return dict;
}

// Each default starting value is a float, and the per-index overrides are dicts with float values;
// names become dicts of strings.
py::Ref qplib_extra_data(const ds::QplibModel& m) {
  const auto number = [](double v) { return py::from_f64(v); };
  const auto text = [](const std::string& s) { return py::from_string(s); };
  py::Ref dict = py::Ref::check(PyDict_New());
  dict_set(dict, "default_starting_x", py::from_f64(m.default_starting_x));
  dict_set(dict, "starting_x", index_dict(m.starting_x, number));
  dict_set(dict, "default_starting_y", py::from_f64(m.default_starting_y));
  dict_set(dict, "starting_y", index_dict(m.starting_y, number));
  dict_set(dict, "default_starting_z", py::from_f64(m.default_starting_z));
  dict_set(dict, "starting_z", index_dict(m.starting_z, number));
  dict_set(dict, "var_names", index_dict(m.var_names, text));
  dict_set(dict, "constr_names", index_dict(m.constr_names, text));
  return dict;
}

py::Ref load_qplib_file(const std::string& path, bool clamp_infinity, bool load_extra_data) {
  // Declared outside the try block so that both survive it; model is still needed later for the
  // extra data.
  ds::QplibModel model;
  ds::QplibTermData data;
  try {
    model = ds::read_qplib_file(path);
    if (clamp_infinity) ds::clamp_infinity(model);
    data = ds::build_qplib_instance_data(model);
  } catch (const ds::QplibParseError& e) {
    raise(ErrorKind::ValueError, e.text());
  } catch (const ds::QplibTermError& e) {
    raise(ErrorKind::ValueError, e.text());
  }
  Problem problem = build_qplib_problem(data);
  py::Ref instance_data = qplib_instance_data(data);
  py::Ref extra;
  if (load_extra_data) extra = qplib_extra_data(model);
  // The tuple size follows the flag; slot 2 is filled only when extra was built.
  py::Ref result = py::new_tuple(load_extra_data ? 3 : 2);
  py::tuple_set(result, 0, problem_into_py(std::move(problem)));
  py::tuple_set(result, 1, std::move(instance_data));
  if (load_extra_data) py::tuple_set(result, 2, std::move(extra));
  return result;
}

namespace {

// `path` is required. When `load_extra_data` is absent, a[1] is null and the flag stays false.
// Python callers cannot turn off infinity clamping.
py::Ref load_qplib(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("path"), py::optional("load_extra_data")};
  auto a = py::parse("load_qplib", params, args, nargs, kwnames);
  std::string path = py::convert_arg("path", [&] { return py::to_string(a[0]); });
  bool load_extra_data = false;
  if (a[1] != nullptr) load_extra_data = py::convert_arg("load_extra_data", [&] { return py::to_bool(a[1]); });
  return load_qplib_file(path, true, load_extra_data);
}

// The signature line followed by "--" and a blank line follows CPython's docstring convention for
// a text signature.
constexpr const char* kLoadQplibDoc =
    "load_qplib(path, load_extra_data=False)\n"
    "--\n"
    "\n"
    "Load a file in QPLIB format to generate a `Problem` object and a\n"
    "corresponding instance data dictionary.\n"
    "\n"
    "Note regarding the final sections of qplib files:\n"
    "- starting points of x, y (lagrange multipliers), z (dual variables)\n"
    "- variable names and constraint names\n"
    "\n"
    "These are not directly supported by orvalis and not linked to the\n"
    "Problem object, and are thus not part of the instance data. With the\n"
    "optional argument `load_extra_data=True`, these final sections of the qplib\n"
    "file are parsed and returned alongisde the problem.\n"
    "\n"
    "The `extra_data` dictionary is provided effectively raw, just as it is in\n"
    "the file, with entries being dictionaries keyed by variable/constraint\n"
    "indices. These are provided as-is, and do not match the rest the indices\n"
    "seen in `instance_data`.\n"
    "\n"
    "Args\n"
    "-----\n"
    "- `load_extra_data`(`bool`)\n"
    "\n"
    "Returns\n"
    "----\n"
    "- (`problem`, `instance_data)`: a `Problem` and a dictionary generated from\n"
    "the parsed file.\n"
    "\n"
    "or\n"
    "\n"
    "- (`problem`, `instance_data`, `extra_data`): if `load_extra_data`; the\n"
    "additional dictionary holds information on starting points, variable names\n"
    "and constraint names, as defined in the file.";

PyMethodDef load_qplib_def = py::method_def<&load_qplib>("load_qplib", kLoadQplibDoc);
// Registers `load_qplib` in the main module at position 23 of the function order.
py::FunctionRegistrar load_qplib_registrar(py::ModuleId::Main, py::main_function_order(23), load_qplib_def);

}  // namespace

}  // namespace orv
