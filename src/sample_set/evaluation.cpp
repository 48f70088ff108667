/*
 * Binds Violation and EvaluationResult as Python classes in the experimental module, with
 * equality, text forms and a dictionary form. Both text forms of a violation start with
 * violation_head; the short form then elides expr_values and the full form writes them out. The
 * result display takes a function pointer that decides which violation form each nested entry
 * uses. The dictionary writers and readers use the same keys in the same order. The Python getters
 * build fresh Python objects from the stored values on each access.
 */
#include "sample_set/evaluation.hpp"

#include <array>
#include <string_view>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "python_values/reader.hpp"
#include "sample_set/support.hpp"

namespace orv::exp {

constinit py::Class<Violation> violation_class{"Violation", "orvalis.experimental",
                                               "(name, total_violation, expr_values)", "",
                                               /*mapping_style=*/false, /*sequence_style=*/true};
constinit py::Class<EvaluationResult> evaluation_result_class{
    "EvaluationResult", "orvalis.experimental", "(objective=0.0, constraints=..., penalties=...)", "",
    /*mapping_style=*/false, /*sequence_style=*/false};

bool violation_eq(const Violation& a, const Violation& b) {
  // Totals are compared with ==, so a NaN total makes two violations unequal, and 0.0 equals -0.0.
  return a.name == b.name && a.total_violation == b.total_violation && tuple_map_eq(a.expr_values, b.expr_values);
}

bool evaluation_result_eq(const EvaluationResult& a, const EvaluationResult& b) {
  // The constraint and penalty maps are compared with maps_equal, using violation_eq for the
  // values.
  return a.objective == b.objective && maps_equal(a.constraints, b.constraints, violation_eq) &&
         maps_equal(a.penalties, b.penalties, violation_eq);
}

namespace {

// Writes the part shared by both violation forms, up to and including the ", " that each form then
// completes.
void violation_head(std::string& out, const Violation& v) {
  out += "Violation(name=";
  append_quoted(out, v.name);
  out += ", total_violation=";
  append_float(out, v.total_violation);
  out += ", ";
}

void evaluation_display(std::string& out, const EvaluationResult& e, void (*violation)(std::string&, const Violation&)) {
  // Each map entry is written as the quoted name, ": ", then the violation in whichever form the
  // caller passed in.
  auto entry = [&](std::string& o, const ViolationMap::value_type& kv) {
    append_quoted(o, kv.first);
    o += ": ";
    violation(o, kv.second);
  };
  out += "EvaluationResult(objective=";
  append_float(out, e.objective);
  out += ", constraints=";
  append_sorted_map(out, e.constraints, entry);
  out += ", penalties=";
  append_sorted_map(out, e.penalties, entry);
  out.push_back(')');
}

}  // namespace

void violation_short_display(std::string& out, const Violation& v) {
  violation_head(out, v);
  // The space before the closing parenthesis is part of the short form's text.
  out += "... )";
}

void violation_display(std::string& out, const Violation& v) {
  violation_head(out, v);
  out += "expr_values=";
  append_tuple_map_text(out, v.expr_values);
  out.push_back(')');
}

void evaluation_result_short_display(std::string& out, const EvaluationResult& e) {
  evaluation_display(out, e, &violation_short_display);
}

void evaluation_result_display(std::string& out, const EvaluationResult& e) {
  evaluation_display(out, e, &violation_display);
}

Violation extract_violation(PyObject* o) { return py::extract(o, violation_class); }
EvaluationResult extract_evaluation_result(PyObject* o) { return py::extract(o, evaluation_result_class); }
// The result is taken by value and moved into the new Python object.
py::Ref evaluation_result_into_py(EvaluationResult e) { return py::new_object(evaluation_result_class, std::move(e)); }

// ---------------------------------------------------------------------------------------------
// Dictionary form.

py::Ref write_violation(const Violation& v) {
  // These keys are the ones read_violation expects, so its input can be the dict this function
  // produces.
  py::Ref d = new_dict();
  dict_set(d.get(), "name", py::from_string(v.name));
  dict_set(d.get(), "total_violation", py::from_f64(v.total_violation));
  dict_set(d.get(), "expr_values", write_tuple_map(v.expr_values));
  return d;
}

namespace {

py::Ref write_violation_map(const ViolationMap& m) {
  py::Ref d = new_dict();
  for (const auto& [k, v] : m) dict_set(d.get(), k, write_violation(v));
  return d;
}

ViolationMap read_violation_map(PyObject* v) {
  ViolationMap out;
  de::deserialize_py_text_map(v, [&](std::string key, PyObject* value) {
    Violation x = read_violation(value);
    // When two keys read back as the same string, the later violation replaces the earlier one.
    out.insert_or_assign(std::move(key), std::move(x));
  });
  return out;
}

// The position of a key in this array is the index i that read_record passes to the readers'
// callbacks.
constexpr std::array<std::string_view, 3> kViolationKeys{"name", "total_violation", "expr_values"};
constexpr std::array<std::string_view, 3> kEvaluationKeys{"objective", "constraints", "penalties"};
// Every key is marked required in both records.
constexpr std::array<bool, 3> kAllRequired{true, true, true};

}  // namespace

py::Ref write_evaluation_result(const EvaluationResult& e) {
  py::Ref d = new_dict();
  dict_set(d.get(), "objective", py::from_f64(e.objective));
  dict_set(d.get(), "constraints", write_violation_map(e.constraints));
  dict_set(d.get(), "penalties", write_violation_map(e.penalties));
  return d;
}

Violation read_violation(PyObject* v) {
  // The spec is built once, on the first call.
  static const de::RecordSpec spec{"PyViolation", "struct PyViolation", "struct PyViolation with 3 elements",
                                   kViolationKeys, kAllRequired};
  Violation out;
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) {
    // i follows kViolationKeys: 0 is name, 1 is total_violation, and the default branch takes
    // index 2, expr_values.
    switch (i) {
      case 0: out.name = de::deserialize_py_string(value); break;
      case 1: out.total_violation = de::deserialize_py_f64(value); break;
      default: out.expr_values = deserialize_py_tuple_map(value); break;
    }
  });
  return out;
}

EvaluationResult read_evaluation_result(PyObject* v) {
  static const de::RecordSpec spec{"PyEvaluation", "struct PyEvaluation", "struct PyEvaluation with 3 elements",
                                   kEvaluationKeys, kAllRequired};
  EvaluationResult out;
  de::read_record(v, spec, [&](std::size_t i, PyObject* value) {
    // i follows kEvaluationKeys: 0 is objective, 1 is constraints, and the default branch takes
    // index 2, penalties.
    switch (i) {
      case 0: out.objective = de::deserialize_py_f64(value); break;
      case 1: out.constraints = read_violation_map(value); break;
      default: out.penalties = read_violation_map(value); break;
    }
  });
  return out;
}

// ---------------------------------------------------------------------------------------------
// Python classes.

namespace {

ViolationMap violation_map_from_py(PyObject* o) {
  // The dict check runs before PyDict_GET_SIZE, which is used here only to reserve space.
  require_dict(o);
  ViolationMap out;
  out.reserve(static_cast<std::size_t>(PyDict_GET_SIZE(o)));
  for_each_dict_item(o, [&](PyObject* k, PyObject* v) {
    std::string key = py::to_string(k);
    // Keys go through py::to_string, and any value that is not a Violation fails in
    // extract_violation; a repeated string key keeps the later violation.
    out.insert_or_assign(std::move(key), extract_violation(v));
  });
  return out;
}

py::Ref violation_map_into_py(const ViolationMap& m) {
  py::Ref d = new_dict();
  // Each call builds a new dict, so changing the dict a getter returns does not change the stored
  // map.
  for (const auto& [k, v] : m) dict_set(d.get(), k, py::new_object(violation_class, v));
  return d;
}

py::Ref violation_construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::required("name"), py::required("total_violation"),
                                     py::required("expr_values")};
  // All three arguments are required; each is converted in turn under its own name.
  auto a = py::parse_new("Violation.__new__", params, args, kwargs);
  Violation v;
  v.name = py::convert_arg("name", [&] { return py::to_string(a[0]); });
  v.total_violation = py::convert_arg("total_violation", [&] { return py::to_f64(a[1]); });
  v.expr_values = py::convert_arg("expr_values", [&] { return tuple_map_field_from_py(a[2]); });
  return py::new_instance<Violation>(type, std::move(v));
}

py::Ref violation_get_name(PyObject* self) { return py::from_string(py::borrow<Violation>(self)->name); }
py::Ref violation_get_total(PyObject* self) { return py::from_f64(py::borrow<Violation>(self)->total_violation); }
py::Ref violation_get_values(PyObject* self) { return tuple_map_into_py(py::borrow<Violation>(self)->expr_values); }

py::Ref violation_str(PyObject* self) {
  std::string out;
  violation_short_display(out, *py::borrow<Violation>(self));
  return py::from_string(out);
}

py::Ref violation_repr(PyObject* self) {
  std::string out;
  violation_display(out, *py::borrow<Violation>(self));
  return py::from_string(out);
}

// Every attribute has a getter and a null setter, so the attributes are read-only from Python.
const py::MemberBlock violation_block{
    {},
    {py::GetSet{"name", &py::getter_slot<&violation_get_name>, nullptr},
     py::GetSet{"total_violation", &py::getter_slot<&violation_get_total>, nullptr},
     py::GetSet{"expr_values", &py::getter_slot<&violation_get_values>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&violation_construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&violation_str>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&violation_repr>)}},
    {}};
py::BlockRegistrar violation_registrar(violation_class, violation_block);
py::ClassRegistrar violation_module_registrar(py::ModuleId::Experimental, 1, violation_class);

py::Ref evaluation_construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  static const py::Param params[] = {py::optional("objective"), py::optional("constraints"),
                                     py::optional("penalties")};
  auto a = py::parse_new("EvaluationResult.__new__", params, args, kwargs);
  EvaluationResult e;
  // An omitted argument keeps its default: objective 0.0 and empty constraint and penalty maps.
  if (a[0] != nullptr) e.objective = py::convert_arg("objective", [&] { return py::to_f64(a[0]); });
  if (a[1] != nullptr) e.constraints = py::convert_arg("constraints", [&] { return violation_map_from_py(a[1]); });
  if (a[2] != nullptr) e.penalties = py::convert_arg("penalties", [&] { return violation_map_from_py(a[2]); });
  return py::new_instance<EvaluationResult>(type, std::move(e));
}

py::Ref evaluation_get_objective(PyObject* self) {
  return py::from_f64(py::borrow<EvaluationResult>(self)->objective);
}
py::Ref evaluation_get_constraints(PyObject* self) {
  return violation_map_into_py(py::borrow<EvaluationResult>(self)->constraints);
}
py::Ref evaluation_get_penalties(PyObject* self) {
  return violation_map_into_py(py::borrow<EvaluationResult>(self)->penalties);
}

py::Ref evaluation_str(PyObject* self) {
  std::string out;
  evaluation_result_short_display(out, *py::borrow<EvaluationResult>(self));
  return py::from_string(out);
}

py::Ref evaluation_repr(PyObject* self) {
  std::string out;
  evaluation_result_display(out, *py::borrow<EvaluationResult>(self));
  return py::from_string(out);
}

// As with Violation, the three attributes have getters only.
const py::MemberBlock evaluation_block{
    {},
    {py::GetSet{"objective", &py::getter_slot<&evaluation_get_objective>, nullptr},
     py::GetSet{"constraints", &py::getter_slot<&evaluation_get_constraints>, nullptr},
     py::GetSet{"penalties", &py::getter_slot<&evaluation_get_penalties>, nullptr}},
    {{Py_tp_new, reinterpret_cast<void*>(&py::new_slot<&evaluation_construct>)},
     {Py_tp_str, reinterpret_cast<void*>(&py::unary_slot<&evaluation_str>)},
     {Py_tp_repr, reinterpret_cast<void*>(&py::unary_slot<&evaluation_repr>)}},
    {}};
py::BlockRegistrar evaluation_registrar(evaluation_result_class, evaluation_block);
py::ClassRegistrar evaluation_module_registrar(py::ModuleId::Experimental, 2, evaluation_result_class);

}  // namespace

}  // namespace orv::exp
