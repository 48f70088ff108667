// `concatenate`: legacy sample sets joined one after the other.
#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/frame.hpp"
#include "old_sample_set/old_sample_set.hpp"

namespace orv::legacy {

namespace {

template <class T>
void append(std::vector<T>& to, const std::vector<T>& from) {
  // Copies of from's elements go on the end of to, in order.
  to.insert(to.end(), from.begin(), from.end());
}

// Each name's list goes after the list of the same name; new names are added.
template <class Map>
void append_by_name(Map& to, const Map& from) {
  // Indexing by name creates an empty list for a name new to the accumulator before appending.
  for (const auto& [name, list] : from) append(to[name], list);
}

// Merges a member into the accumulator, which is always sparse; a dense member is refused
// before anything changes.
void extend_sample_set(SampleSet& acc, const SampleSet& member) {
  // The check comes before any append, so a dense member adds nothing of its own. Members merged
  // earlier are discarded anyway when the call raises.
  if (solution_is_dense(member.record.solution))
    raise(ErrorKind::ValueError, "Failed to extend the sparse solution with the dense solution.");
  // std::get<0> reads the sparse alternative of both solutions.
  append_by_name(std::get<0>(acc.record.solution), std::get<0>(member.record.solution));
  append(acc.record.num_occurrences, member.record.num_occurrences);
  Evaluation& e = acc.evaluation;
  const Evaluation& m = member.evaluation;
  append(e.energy, m.energy);
  append(e.objective, m.objective);
  append_by_name(e.constraint_violations, m.constraint_violations);
  // constraint_forall is overwritten, not appended, so the last member's value wins.
  e.constraint_forall = m.constraint_forall;
  append(e.constraint_values, m.constraint_values);
  append_by_name(e.penalty, m.penalty);
}

py::Ref concatenate(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Param params[] = {py::required("sample_sets")};
  auto a = py::parse("concatenate", params, args, nargs, kwnames);
  std::vector<SampleSet> members =
      py::convert_arg("sample_sets", [&] { return py::to_vec_of<SampleSet>(a[0], extract_sample_set); });
  // A single member is returned as it is, skipping extend_sample_set, so one dense set passes
  // unchanged.
  if (members.empty()) raise(ErrorKind::ValueError, "empty list is invalid");
  if (members.size() == 1) return sample_set_into_py(std::move(members.front()));
  SampleSet acc;
  // The result gets a new metadata dict; the members' metadata is not carried over.
  acc.metadata = new_dict();
  for (const SampleSet& m : members) extend_sample_set(acc, m);
  return sample_set_into_py(std::move(acc));
}

PyMethodDef concatenate_def = py::method_def<&concatenate>(
    "concatenate",
    "concatenate(sample_sets)\n--\n\n"
    "Concatenate some `SampleSet` objects into a single `SampleSet` object.\n"
    "\n"
    "Args\n"
    "-----\n"
    "`sample_sets` (`list[SampleSet]`): A list of `SampleSet` objects.\n"
    "\n"
    "Returns\n"
    "--------\n"
    "`SampleSet`: A `SampleSet` object which is concatenated from the given `SampleSet` objects.\n"
    "\n"
    "Note\n"
    "-----\n"
    "This function will be deprecated in v1.1.0.");
py::FunctionRegistrar function_registrar(py::ModuleId::Main, py::main_function_order(21), concatenate_def);

}  // namespace

}  // namespace orv::legacy
