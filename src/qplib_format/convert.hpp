#pragma once
// Folder `qplib_format/`: conversion to a model: the QPLIB term data that
// dataset_library/qplib_format reads become the symbolic problem and its instance data. Uses
// dataset_library/, binding/ and model/.
//
// QPLIB term data into the fixed symbolic model: one decision variable per variable class,
// one sum per class of terms, and every number a placeholder.
#include "dataset_library/qplib_format/instance_data.hpp"
#include "model/problem.hpp"

namespace orv {

Problem build_qplib_problem(const ds::QplibTermData& data);

}  // namespace orv
