#pragma once
// One solution found by a solver run (Sample), and the iterator over the samples of a set.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/object.hpp"
#include "sample_set/dense_array.hpp"
#include "sample_set/evaluation.hpp"
#include "sample_set/info_value.hpp"
#include "sample_set/tuple_map.hpp"

namespace orv::exp {

using VarValuesMap = std::unordered_map<std::string, SparseVarValues>;

struct Sample {
  std::string run_id;
  std::uint64_t num_occurrences = 1;
  InfoMap run_info;
  VarValuesMap var_values;
  EvaluationResult eval;
};

// The remaining samples of one iteration, handed out by moving.
struct SampleIterState {
  std::vector<Sample> samples;
  std::size_t next = 0;
};

extern py::Class<Sample> sample_class;
extern py::Class<SampleIterState> sample_iter_class;

// Missing parts take their defaults (a new run id, empty maps, the default evaluation).
Sample sample_new(std::uint64_t num_occurrences, std::optional<std::string> run_id, std::optional<InfoMap> run_info,
                  std::optional<VarValuesMap> var_values, std::optional<EvaluationResult> eval);

// The arrays of a dense-array argument, by variable name, not yet converted to float64.
struct DenseArrays {
  std::vector<std::pair<std::string, ArrayUnion>> entries;
};
DenseArrays dense_arrays_from_py(PyObject* o);
Sample sample_from_dense_arrays(const DenseArrays& arrays, std::uint64_t num_occurrences,
                                const std::unordered_map<std::string, VarType>* var_types,
                                std::optional<std::string> run_id, InfoMap run_info);

bool sample_eq(const Sample& a, const Sample& b);
// epsilon >= the sum of the constraints' total violations (from -0.0); false with NaN.
bool sample_is_feasible(const Sample& s, double epsilon);

// __str__ writes the evaluation short, __repr__ in full.
void sample_short_display(std::string& out, const Sample& s);
void sample_display(std::string& out, const Sample& s);

Sample extract_sample(PyObject* o);
py::Ref sample_into_py(Sample s);
py::Ref sample_iter_into_py(std::vector<Sample> samples);

// Dictionary form.
py::Ref write_sample(const Sample& s);
Sample read_sample(PyObject* v);

// The documentation shared by the to_dict and from_dict methods of Sample and SampleSet.
extern const char* const kFromDictDoc;
extern const char* const kToDictDoc;

}  // namespace orv::exp
