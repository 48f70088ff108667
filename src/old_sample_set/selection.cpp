// Selection of samples of a legacy sample set: feasible, infeasible and lowest.
#include <cmath>
#include <limits>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "old_sample_set/old_sample_set.hpp"

namespace orv::legacy {

namespace {

// The summed violation of every sample: the violation lists, in name order, read row by row
// as a matrix of one row per name and as many columns as the first list has values.
std::vector<double> violation_sums(const Evaluation& e) {
  // feasible and infeasible test for emptiness before calling here, but lowest does not, so lowest
  // on a set without constraints raises this ValueError.
  if (e.constraint_violations.empty()) raise(ErrorKind::ValueError, "constraint violation is empty");
  const std::size_t rows = e.constraint_violations.size();
  // The column count comes from the list of the first name in map order.
  const std::size_t cols = e.constraint_violations.begin()->second.size();
  std::size_t total = 0;
  for (const auto& [name, values] : e.constraint_violations) total += values.size();
  // Only the total count is checked, not each list. Lists a:[1,2], b:[3], c:[4,5,6] give 3 rows of
  // 2 with a total of 6 and pass.
  if (total != rows * cols) raise(ErrorKind::ValueError, "ShapeError/IncompatibleShape: incompatible shapes");
  std::vector<double> sums(cols, 0.0);
  std::size_t k = 0;
  for (const auto& [name, values] : e.constraint_violations)
    for (double v : values) {
      // Value k goes to column k % cols. For a:[1,0,2] and b:[0,0,1], the sums are [1,0,3].
      sums[k % cols] += v;
      ++k;
    }
  return sums;
}

// |0 - v| <= atol + rtol * |v|. An infinite sum would meet it whenever rtol > 0 (inf <= inf),
// so it is held infeasible like NaN: a constraint violated without bound is not satisfied.
bool within_tolerance(double v, double rtol, double atol) {
  // With the defaults rtol=1e-5 and atol=1e-8: v=1e-9 gives 1e-14+1e-8 >= 1e-9, so it is feasible,
  // and v=-1e-9 is feasible too through fabs. v=0.5 gives about 5.01e-6 < 0.5, so it is
  // infeasible.
  return std::isfinite(v) && std::fabs(v) * rtol + atol >= std::fabs(0.0 - v);
}

// Positions come out in ascending order, because j only grows. The flag picks the side, so NaN and
// infinite sums always land in the infeasible list.
std::vector<std::size_t> sample_positions(const Evaluation& e, double rtol, double atol, bool feasible) {
  std::vector<double> sums = violation_sums(e);
  std::vector<std::size_t> out;
  for (std::size_t j = 0; j < sums.size(); ++j)
    if (within_tolerance(sums[j], rtol, atol) == feasible) out.push_back(j);
  return out;
}

// The entries at the positions, or nothing when a position lies beyond the list.
template <class T>
std::vector<T> cut(const std::vector<T>& list, const std::vector<std::size_t>& positions) {
  std::vector<T> out;
  out.reserve(positions.size());
  for (std::size_t p : positions) {
    // One position beyond the list empties the whole result; bad positions are not skipped one by
    // one.
    if (p >= list.size()) return {};
    out.push_back(list[p]);
  }
  return out;
}

bool positions_fit(std::size_t len, const std::vector<std::size_t>& positions) {
  for (std::size_t p : positions)
    if (p >= len) return false;
  return true;
}

Record select_record(const Record& r, const std::vector<std::size_t>& positions) {
  // All lengths are checked before anything is cut, so the record is all or nothing. A single
  // short occurrence or solution list gives an empty Record.
  bool fits = positions_fit(r.num_occurrences.size(), positions);
  // The solution is a variant of maps. The same check runs on whichever map type it holds.
  std::visit([&](const auto& map) {
    for (const auto& [name, samples] : map) fits = fits && positions_fit(samples.size(), positions);
  }, r.solution);
  if (!fits) return Record{};
  Record out;
  out.num_occurrences = cut(r.num_occurrences, positions);
  std::visit([&](const auto& map) {
    // selected has the source's map type, so the variant keeps its alternative.
    std::decay_t<decltype(map)> selected;
    // Keys arrive in the source map's sorted order, so each hint at end() is the correct place.
    for (const auto& [name, samples] : map) selected.emplace_hint(selected.end(), name, cut(samples, positions));
    out.solution = std::move(selected);
  }, r.solution);
  return out;
}

// Each list is cut on its own. A list shorter than a position comes back empty while the other
// names keep their entries.
ValuesByName cut_each(const ValuesByName& m, const std::vector<std::size_t>& positions) {
  ValuesByName out;
  for (const auto& [name, values] : m) out.emplace_hint(out.end(), name, cut(values, positions));
  return out;
}

// ---------------------------------------------------------------------------------------------
// The Python methods.

struct Tolerances {
  // The defaults match the documented ones, 1e-5 and 1e-8.
  double rtol = 1e-5;
  double atol = 1e-8;
};

Tolerances tolerances(const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The static parameter table is shared by all three methods; only `name` differs, and it appears
  // in error messages.
  static const py::Param params[] = {py::optional("rtol"), py::optional("atol")};
  auto a = py::parse(name, params, args, nargs, kwnames);
  Tolerances t;
  // convert_arg reports a failed float conversion under the argument's name.
  if (a[0] != nullptr) t.rtol = py::convert_arg("rtol", [&] { return py::to_f64(a[0]); });
  if (a[1] != nullptr) t.atol = py::convert_arg("atol", [&] { return py::to_f64(a[1]); });
  return t;
}

py::Ref feasible(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Tolerances t = tolerances("SampleSet.feasible", args, nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  // Without constraints every sample is feasible.
  if (s->evaluation.constraint_violations.empty()) return sample_set_into_py(clone_sample_set(*s));
  // The ascending positions keep the selected samples in their original order.
  return sample_set_into_py(select_samples(*s, feasible_sample_indices(s->evaluation, t.rtol, t.atol)));
}

py::Ref infeasible(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Tolerances t = tolerances("SampleSet.infeasible", args, nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  // With no constraints no sample is infeasible. Empty positions leave every per-sample list empty
  // and solution names mapped to empty lists, while constraint_forall, measuring_time and metadata
  // are kept.
  if (s->evaluation.constraint_violations.empty()) return sample_set_into_py(select_samples(*s, {}));
  return sample_set_into_py(select_samples(*s, sample_positions(s->evaluation, t.rtol, t.atol, false)));
}

py::Ref lowest(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Tolerances t = tolerances("SampleSet.lowest", args, nargs, kwnames);
  auto s = py::borrow<SampleSet>(self);
  // This call raises ValueError when the evaluation has no constraint violations.
  std::vector<std::size_t> feasible = feasible_sample_indices(s->evaluation, t.rtol, t.atol);
  const std::vector<double>& objective = s->evaluation.objective;
  // Starting at +infinity, no feasible sample leaves `lowest` empty. The result is then the empty
  // selection.
  double minimum = std::numeric_limits<double>::infinity();
  for (std::size_t p : feasible) {
    // Every feasible position is checked against objective here. The second loop reads
    // objective[p] for the same positions without a check.
    if (p >= objective.size())
      raise(ErrorKind::IndexError, "index out of bounds: the len is " + std::to_string(objective.size()) +
                                       " but the index is " + std::to_string(p));
    // A NaN objective never compares less, and minimum never becomes NaN, so NaN samples are never
    // chosen.
    if (std::isnan(minimum) || objective[p] < minimum) minimum = objective[p];
  }
  std::vector<std::size_t> lowest;
  for (std::size_t p : feasible)
    if (objective[p] == minimum) lowest.push_back(p);
  return sample_set_into_py(select_samples(*s, lowest));
}

// These expand to string literals that join the adjacent docstring pieces. The doubled backslashes
// leave `\\leq` and `\\mathrm` in the runtime text.
#define ORV_TOLERANCE_ARGS                            \
  "Args\n"                                            \
  "-----\n"                                           \
  "- `rtol` (`float`): The relative tolerance parameter. Defaults to `1e-5`.\n" \
  "- `atol` (`float`): The absolute tolerance parameter. Defaults to `1e-8`.\n"

#define ORV_FEASIBLE_NOTE                                                  \
  "Note\n"                                                                 \
  "-----\n"                                                                \
  "The feasible solutions are determined by the following condition:\n"   \
  "$$ |0 - v| \\\\leq \\\\mathrm{atol} + \\\\mathrm{rtol} \\\\cdot |v| $$"

const py::MemberBlock block{
    {py::method_def<&feasible>("feasible",
                               "feasible($self, rtol=1e-5, atol=1e-8)\n--\n\n"
                               "Return a `SampleSet` with only feasible solutions.\n"
                               "If there is no feasible solution, the record and evaluation are empty.\n"
                               "\n" ORV_TOLERANCE_ARGS
                               "\n"
                               "Returns\n"
                               "--------\n"
                               "`SampleSet`: A `SampleSet` object with only feasible solutions or empty.\n"
                               "\n" ORV_FEASIBLE_NOTE),
     py::method_def<&infeasible>("infeasible",
                                 "infeasible($self, rtol=1e-5, atol=1e-8)\n--\n\n"
                                 "Return a `SampleSet` with only infeasible solutions.\n"
                                 "If there is no infeasible solution, the record and evaluation are empty.\n"
                                 "\n" ORV_TOLERANCE_ARGS
                                 "\n"
                                 "Returns\n"
                                 "--------\n"
                                 "`SampleSet`: A `SampleSet` object with only infeasible solutions or empty.\n"
                                 "\n"
                                 "Note\n"
                                 "-----\n"
                                 "The feasible solutions are determined by the following condition:\n"
                                 "$$ |0 - v| > \\\\mathrm{atol} + \\\\mathrm{rtol} \\\\cdot |v| $$"),
     py::method_def<&lowest>("lowest",
                             "lowest($self, rtol=1e-5, atol=1e-8)\n--\n\n"
                             "Return a `SampleSet` with feasible solutions which has the lowest objective.\n"
                             "If there is no feasible solution, the record and evaluation are empty.\n"
                             "\n" ORV_TOLERANCE_ARGS
                             "\n"
                             "Returns\n"
                             "--------\n"
                             "`SampleSet`: A `SampleSet` object with feasible solutions or empty.\n"
                             "\n" ORV_FEASIBLE_NOTE)},
    {},
    {},
    {}};
// Attaches feasible, infeasible and lowest to sample_set_class when this namespace-scope object is
// constructed.
py::BlockRegistrar block_registrar(sample_set_class, block);

#undef ORV_TOLERANCE_ARGS
#undef ORV_FEASIBLE_NOTE

}  // namespace

// Positions of the samples whose summed violation meets the tolerance, in ascending order. It
// raises ValueError when there are no constraint violations.
std::vector<std::size_t> feasible_sample_indices(const Evaluation& e, double rtol, double atol) {
  return sample_positions(e, rtol, atol, true);
}

// Each per-sample list is cut on its own. A position past a list's end empties just that list,
// while the record empties as a whole.
SampleSet select_samples(const SampleSet& source, const std::vector<std::size_t>& positions) {
  SampleSet out;
  out.record = select_record(source.record, positions);
  const Evaluation& e = source.evaluation;
  out.evaluation.energy = cut(e.energy, positions);
  out.evaluation.objective = cut(e.objective, positions);
  out.evaluation.constraint_violations = cut_each(e.constraint_violations, positions);
  // constraint_forall is carried over whole, not cut by position.
  out.evaluation.constraint_forall = e.constraint_forall;
  out.evaluation.constraint_values = cut(e.constraint_values, positions);
  out.evaluation.penalty = cut_each(e.penalty, positions);
  out.measuring_time = source.measuring_time;
  out.metadata = source.metadata;
  return out;
}

}  // namespace orv::legacy
