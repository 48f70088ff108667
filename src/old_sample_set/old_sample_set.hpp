#pragma once
// Folder `old_sample_set/`: the main module's legacy result classes (SampleSet, Record, Evaluation,
// the times) with their dict, JSON and NumPy forms. Uses binding/ and util/.
//
// The legacy sample set of the main module: the solutions of all samples (a Record), their
// evaluation, the measured time and a metadata dictionary held by reference.
//
// Other parts read legacy sample sets through `extract_sample_set` and the record fields
// declared in the headers included here.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <string>
#include <vector>

#include "binding/object.hpp"
#include "binding/ref.hpp"
#include "old_sample_set/evaluation.hpp"
#include "old_sample_set/measuring_time.hpp"
#include "old_sample_set/record.hpp"
#include "old_sample_set/solving_time.hpp"
#include "old_sample_set/system_time.hpp"

namespace orv::legacy {

// Sample i is entry i of every per-sample list; nothing checks that the lists agree in
// length. Copies share the one metadata dictionary.
struct SampleSet {
  Record record;
  Evaluation evaluation;
  MeasuringTime measuring_time;
  py::Ref metadata;  // a dict (or an instance of a subclass), never null
};

// The metadata may refer back to the set, so sets take part in cycle collection.
int visit_python_refs(const SampleSet& s, visitproc visit, void* arg);
// An empty dict takes the metadata's place.
void clear_python_refs(SampleSet& s);

extern constinit py::Class<SampleSet> sample_set_class;

// A copy of a Python legacy `SampleSet`'s record (the metadata dictionary shared); TypeError
// "'<type>' object cannot be converted to 'SampleSet'" for another object, RuntimeError
// "Already mutably borrowed" for one that is being modified.
SampleSet extract_sample_set(PyObject* obj);
inline SampleSet clone_sample_set(const SampleSet& s) { return s; }
py::Ref sample_set_into_py(SampleSet s);

py::Ref sample_set_to_dict(const SampleSet& s);
SampleSet sample_set_from_dict(PyObject* dict, DenseSamples dense = DenseSamples::Numpy);
// Runs Python's == on the metadata, which may raise.
bool sample_set_eq(const SampleSet& a, const SampleSet& b);
void sample_set_display(const SampleSet& s, std::string& out);

// Sample selection.
std::vector<std::size_t> feasible_sample_indices(const Evaluation& e, double rtol, double atol);
SampleSet select_samples(const SampleSet& source, const std::vector<std::size_t>& positions);

}  // namespace orv::legacy
