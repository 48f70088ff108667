#pragma once
// QPLIB term data into the fixed symbolic model: one decision variable per variable class,
// one sum per class of terms, and every number a placeholder.
#include "dataset_library/qplib_format/instance_data.hpp"
#include "model/problem.hpp"

namespace orv {

Problem build_qplib_problem(const ds::QplibTermData& data);

}  // namespace orv
