#pragma once
// The instance-data dictionary of an MPS standard form, under the placeholder names of the
// problem that build_mps_problem makes from the same form.
#include "binding/ref.hpp"
#include "mps/convert.hpp"

namespace orv {

py::Ref mps_instance_data(const MpsStandardForm& form);

}  // namespace orv
