#pragma once
// SolvingTime: the solver's own stages of one run, each an optional duration.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "binding/object.hpp"
#include "old_sample_set/json.hpp"

namespace orv::legacy {

struct SolvingTime {
  std::optional<double> preprocess;
  std::optional<double> solve;
  std::optional<double> postprocess;
};

extern constinit py::Class<SolvingTime> solving_time_class;

// A copy of the record of a Python `SolvingTime`; the argument error under `name` otherwise.
SolvingTime extract_solving_time(PyObject* obj, const char* name);
bool solving_time_eq(const SolvingTime& a, const SolvingTime& b);
void solving_time_display(const SolvingTime& r, std::string& out);
py::Ref solving_time_to_dict(const SolvingTime& r);
SolvingTime solving_time_from_dict(PyObject* dict);
void write_solving_time_json(const SolvingTime& r, std::string& out);
SolvingTime read_solving_time_json(json::Reader& in);

}  // namespace orv::legacy
