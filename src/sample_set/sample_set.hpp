#pragma once
// Folder `sample_set/`: the result classes of the `experimental` submodule (SampleSet, Sample, info
// values, times, evaluations) and their making from a legacy sample set. Uses binding/,
// python_values/, model/, protobuf/, old_sample_set/ and util/.
//
// The result container of the `experimental` submodule: samples of one or more solver runs,
// with information and timings of the set and of each run.
#include <string>
#include <unordered_map>
#include <vector>

#include "binding/object.hpp"
#include "sample_set/info_value.hpp"
#include "sample_set/sample.hpp"
#include "sample_set/time.hpp"

namespace orv::exp {

struct SampleSet {
  std::vector<Sample> data;
  std::string set_id;
  InfoMap set_info;
  InfoMap run_info;
  MeasuringTime measuring_time;
  std::unordered_map<std::string, MeasuringTime> run_times;
};

extern py::Class<SampleSet> experimental_sample_set_class;

// No samples, a new set id, empty maps, the default measuring time.
SampleSet default_experimental_sample_set();
// A copy of the record of an experimental SampleSet object; TypeError naming SampleSet otherwise.
SampleSet extract_experimental_sample_set(PyObject* o);
py::Ref experimental_sample_set_into_py(SampleSet s);

}  // namespace orv::exp
