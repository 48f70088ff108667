#pragma once
// MeasuringTime: the timings of one solver run, the solver's stages, the stages around the
// remote service and an optional total.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "binding/object.hpp"
#include "old_sample_set/json.hpp"
#include "old_sample_set/solving_time.hpp"
#include "old_sample_set/system_time.hpp"

namespace orv::legacy {

struct MeasuringTime {
  SolvingTime solve;
  SystemTime system;
  std::optional<double> total;
};

extern constinit py::Class<MeasuringTime> measuring_time_class;

// A copy of the record of a Python `MeasuringTime`; the argument error under `name` otherwise.
MeasuringTime extract_measuring_time(PyObject* obj, const char* name);
py::Ref measuring_time_into_py(MeasuringTime r);
bool measuring_time_eq(const MeasuringTime& a, const MeasuringTime& b);
void measuring_time_display(const MeasuringTime& r, std::string& out);
py::Ref measuring_time_to_dict(const MeasuringTime& r);
MeasuringTime measuring_time_from_dict(PyObject* dict);
void write_measuring_time_json(const MeasuringTime& r, std::string& out);
MeasuringTime read_measuring_time_json(json::Reader& in);

}  // namespace orv::legacy
