#pragma once
// The instance-data dictionary of an MPS standard form, under the placeholder names of the
// problem that build_mps_problem makes from the same form.
#include <string>

#include "binding/ref.hpp"
#include "mps/convert.hpp"

namespace orv {

py::Ref mps_instance_data(const MpsStandardForm& form);

// The tuple (Problem, instance data) of the MPS file at `path`; ValueError with the reader's
// text when it cannot be read.
py::Ref load_mps_file(const std::string& path);

}  // namespace orv
