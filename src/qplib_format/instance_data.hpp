#pragma once
// The instance-data dictionary of QPLIB term data, under the placeholder names of the problem
// that build_qplib_problem makes from the same data.
#include "binding/ref.hpp"
#include "dataset_library/qplib_format/instance_data.hpp"

namespace orv {

py::Ref qplib_instance_data(const ds::QplibTermData& data);

// The starting points and names at the end of the file, keyed by the file's index minus one.
py::Ref qplib_extra_data(const ds::QplibModel& model);

}  // namespace orv
