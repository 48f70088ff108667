// Conversion of legacy sample sets (the main module's SampleSet) into experimental ones.
#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/old_sample_set.hpp"
#include "protobuf/uuid.hpp"
#include "sample_set/sample_set.hpp"

namespace orv::exp {

namespace {

// The legacy record does not promise that its per-sample lists agree; a conversion that
// runs past one of them stops with this error.
[[noreturn]] void inconsistent(const std::string& what) {
  raise(ErrorKind::ValueError, "Inconsistent legacy sample set: " + what);
}

// Wraps a variable or constraint name in backticks for the inconsistency messages.
std::string quoted(const std::string& name) { return "`" + name + "`"; }

// The non-zero elements (NaN kept) of a row-major array, keyed by their index.
TupleMap values_from_dense(const legacy::NdArray& a) {
  TupleMap out;
  std::size_t n = 1;
  // The element count is the product of the shape; any zero axis makes it 0, and an empty shape
  // gives 1, a scalar read from the empty key.
  for (std::uint64_t d : a.shape) n = d == 0 ? 0 : n * static_cast<std::size_t>(d);
  // The count is capped at the data length, so short data yields only its leading elements instead
  // of an error.
  n = std::min(n, a.data.size());
  TupleKey idx(a.shape.size(), 0);
  for (std::size_t i = 0; i < n; ++i) {
    const double v = a.data[i];
    if (v != 0.0) out.emplace(idx, v);
    // Row-major order with no strides: for shape (2, 2) the keys run (0,0), (0,1), (1,0), (1,1).
    for (std::size_t k = idx.size(); k-- > 0;) {
      if (++idx[k] < a.shape[k]) break;
      idx[k] = 0;
    }
  }
  return out;
}

TupleMap values_from_coo(const legacy::COOFormat& c, const std::string& name, std::size_t sample) {
  TupleMap out;
  // A shape-less variable always gets one entry under the empty key, 0.0 when no value is listed;
  // the dense path above would drop that zero.
  if (c.shape.empty()) {
    out.emplace(TupleKey{}, c.non_zero_values.empty() ? 0.0 : c.non_zero_values.front());
    return out;
  }
  for (std::size_t k = 0; k < c.non_zero_values.size(); ++k) {
    TupleKey key;
    key.reserve(c.non_zero_indices.size());
    // The key's length is the number of index lists in non_zero_indices, not the length of shape.
    for (std::size_t d = 0; d < c.non_zero_indices.size(); ++d) {
      const auto& axis = c.non_zero_indices[d];
      if (k >= axis.size())
        inconsistent("non_zero_indices[" + std::to_string(d) + "] of variable " + quoted(name) + " in sample " +
                     std::to_string(sample) + " has no entry " + std::to_string(k));
      key.push_back(axis[k]);
    }
    // When a coordinate repeats, its later value replaces the earlier one.
    out.insert_or_assign(std::move(key), c.non_zero_values[k]);
  }
  return out;
}

template <class Solution>
void add_variables(VarValuesMap& out, const Solution& solution, std::size_t i) {
  for (const auto& [name, per_sample] : solution) {
    // A variable whose list stops before sample i is left out of that sample rather than treated
    // as inconsistent.
    if (i >= per_sample.size()) continue;
    SparseVarValues v;
    v.name = name;
    // The variable type is always set to Continuous.
    v.var_type = VarType::Continuous;
    if constexpr (std::is_same_v<Solution, legacy::DenseSolution>) {
      v.values = values_from_dense(per_sample[i]);
      v.shape = per_sample[i].shape;
    } else {
      v.values = values_from_coo(per_sample[i], name, i);
      v.shape = per_sample[i].shape;
    }
    out.insert_or_assign(name, std::move(v));
  }
}

Sample convert_sample(const legacy::SampleSet& old, std::size_t i) {
  const legacy::Evaluation& ev = old.evaluation;
  Sample s;
  // std::visit picks the dense or the COO branch of add_variables from whichever form the legacy
  // solution holds.
  std::visit([&](const auto& solution) { add_variables(s.var_values, solution, i); }, old.record.solution);

  if (i >= ev.constraint_values.size()) inconsistent("constraint_values has no entry for sample " + std::to_string(i));
  const legacy::ValuesByName& values = ev.constraint_values[i];
  for (const auto& [name, violations] : ev.constraint_violations) {
    auto forall = ev.constraint_forall.find(name);
    if (forall == ev.constraint_forall.end()) inconsistent("constraint_forall has no entry for " + quoted(name));
    auto expr = values.find(name);
    if (expr == values.end())
      inconsistent("constraint_values[" + std::to_string(i) + "] has no entry for " + quoted(name));
    Violation v;
    v.name = name;
    // Forall indices are paired with expression values position by position, up to the shorter of
    // the two lists.
    const std::size_t n = std::min(forall->second.size(), expr->second.size());
    for (std::size_t k = 0; k < n; ++k) v.expr_values.insert_or_assign(forall->second[k], expr->second[k]);
    if (i >= violations.size())
      inconsistent("constraint_violations[" + quoted(name) + "] has no entry for sample " + std::to_string(i));
    v.total_violation = violations[i];
    s.eval.constraints.insert_or_assign(name, std::move(v));
  }
  for (const auto& [name, penalties] : ev.penalty) {
    if (i >= penalties.size()) inconsistent("penalty[" + quoted(name) + "] has no entry for sample " + std::to_string(i));
    // A penalty carries only its total for this sample, with empty expr_values.
    s.eval.penalties.insert_or_assign(name, Violation{name, penalties[i], {}});
  }

  // Each converted sample gets a fresh run id.
  s.run_id = new_uuid_v4();
  if (i >= old.record.num_occurrences.size())
    inconsistent("num_occurrences has no entry for sample " + std::to_string(i));
  s.num_occurrences = old.record.num_occurrences[i];
  // No bounds check is needed here: convert only asks for i below objective.size().
  s.eval.objective = ev.objective[i];
  return s;
}

// The legacy metadata as set information; anything that does not convert gives none.
InfoMap metadata_info(PyObject* obj) {
  // A missing metadata attribute or one that does not convert gives empty set info; PyErr_Clear
  // drops any Python error left pending by the failure.
  try {
    py::Ref metadata = py::Ref::check(PyObject_GetAttrString(obj, "metadata"));
    return info_map_from_py(metadata.get());
  } catch (const Error&) {
  } catch (const py::PythonError&) {
  }
  PyErr_Clear();
  return {};
}

SampleSet convert(const legacy::SampleSet& old, PyObject* obj) {
  SampleSet out;
  // The number of samples is taken from the objective list's length.
  const std::size_t n = old.evaluation.objective.size();
  out.data.reserve(n);
  for (std::size_t i = 0; i < n; ++i) out.data.push_back(convert_sample(old, i));
  out.set_info = metadata_info(obj);
  // The converted set gets a fresh id.
  out.set_id = new_uuid_v4();
  return out;
}

[[noreturn]] void not_a_sample_set(PyObject* obj) {
  const char* name = Py_TYPE(obj)->tp_name;
  // tp_name is decoded as UTF-8 for the message; if decoding fails, the pending error is cleared
  // and a fixed phrase is used instead.
  py::Ref decoded = py::Ref::steal(PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(std::strlen(name)), nullptr));
  if (!decoded) {
    PyErr_Clear();
    name = "unsupported type";
  }
  type_error(std::string("Input type must be SampleSet, but was ") + name);
}

py::Ref from_old_sampleset(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("sampleset")};
  auto a = py::parse("from_old_sampleset", params, args, nargs, kwnames);
  PyObject* obj = a[0];
  // An experimental sample set is accepted as well: it is extracted and rebuilt as a new Python
  // object.
  if (py::is_instance(obj, experimental_sample_set_class))
    return experimental_sample_set_into_py(extract_experimental_sample_set(obj));
  std::optional<legacy::SampleSet> old;
  // Any failure to read the object as a legacy sample set leaves `old` empty, which becomes the
  // TypeError below.
  try {
    old = legacy::extract_sample_set(obj);
  } catch (const Error&) {
  } catch (const py::PythonError&) {
  }
  if (!old) not_a_sample_set(obj);
  return experimental_sample_set_into_py(convert(*old, obj));
}

PyMethodDef function_def = py::method_def<&from_old_sampleset>("from_old_sampleset", "from_old_sampleset(sampleset)\n--\n\n");
py::FunctionRegistrar module_registrar(py::ModuleId::Experimental, 10, function_def);

}  // namespace

}  // namespace orv::exp
