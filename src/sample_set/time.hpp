#pragma once
// Timing records of solver runs: SolvingTime (the solving phases), SystemTime (the service
// round trip, each phase possibly unknown) and MeasuringTime (one of each).
#include <optional>
#include <string>

#include "binding/object.hpp"

namespace orv::exp {

struct SolvingTime {
  double compiling_time = 0.0;
  double transpiling_time = 0.0;
  double preprocess_time = 0.0;
  double solving_time = 0.0;
  double decoding_time = 0.0;
  double postprocess_time = 0.0;
};

struct SystemTime {
  std::optional<double> posting_time;
  std::optional<double> request_queuing_time;
  std::optional<double> fetching_problem_time;
  std::optional<double> fetching_result_time;
  std::optional<double> deserialize_time;
};

struct MeasuringTime {
  SolvingTime solving_time;
  SystemTime system_time;
};

extern py::Class<SolvingTime> solving_time_class;
extern py::Class<SystemTime> system_time_class;
extern py::Class<MeasuringTime> measuring_time_class;

double solving_time_total(const SolvingTime& t);
double measuring_time_total(const MeasuringTime& t);
// Adds `other` into `target`: solving phases summed; system phases summed when both are
// present, else the present one kept.
void add_measuring_time(MeasuringTime& target, const MeasuringTime& other);
// IEEE equality of every phase; absent system phases equal only absent ones.
bool measuring_time_eq(const MeasuringTime& a, const MeasuringTime& b);

void solving_time_display(std::string& out, const SolvingTime& t);
void system_time_display(std::string& out, const SystemTime& t);
void measuring_time_display(std::string& out, const MeasuringTime& t);

SolvingTime extract_solving_time(PyObject* o);
SystemTime extract_system_time(PyObject* o);
MeasuringTime extract_measuring_time(PyObject* o);
py::Ref measuring_time_into_py(const MeasuringTime& t);

// Dictionary form.
py::Ref write_solving_time(const SolvingTime& t);
py::Ref write_system_time(const SystemTime& t);
py::Ref write_measuring_time(const MeasuringTime& t);
SolvingTime read_solving_time(PyObject* v);
SystemTime read_system_time(PyObject* v);
MeasuringTime read_measuring_time(PyObject* v);

}  // namespace orv::exp
