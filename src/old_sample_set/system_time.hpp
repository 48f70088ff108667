#pragma once
// SystemTime: the stages around a run on the remote solving service, each an optional
// duration.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>

#include "binding/object.hpp"
#include "old_sample_set/json.hpp"

namespace orv::legacy {

struct SystemTime {
  std::optional<double> post_problem_and_instance_data;
  std::optional<double> request_queue;
  std::optional<double> fetch_problem_and_instance_data;
  std::optional<double> fetch_result;
  std::optional<double> deserialize_solution;
};

extern constinit py::Class<SystemTime> system_time_class;

// A copy of the record of a Python `SystemTime`; the argument error under `name` otherwise.
SystemTime extract_system_time(PyObject* obj, const char* name);
bool system_time_eq(const SystemTime& a, const SystemTime& b);
void system_time_display(const SystemTime& r, std::string& out);
py::Ref system_time_to_dict(const SystemTime& r);
SystemTime system_time_from_dict(PyObject* dict);
void write_system_time_json(const SystemTime& r, std::string& out);
SystemTime read_system_time_json(json::Reader& in);

}  // namespace orv::legacy
