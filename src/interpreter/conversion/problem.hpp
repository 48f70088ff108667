#pragma once
// Problem to instance: the objective, every constraint's instances, every registered decision
// variable and the one-hot hints, assembled into an exchange-format Instance.
#include "exchange_format/encode.hpp"
#include "exchange_format/messages.hpp"
#include "interpreter/interpreter.hpp"
#include "model/problem.hpp"

namespace orv {

// Fails with the first evaluation failure, or with "Custom penalty term is not supported yet"
// after the objective and the constraints have been converted (their registrations stay).
// The instance is encoded into `out` as it is made (xf::begin_instance, then the constraint
// entries); it is to be completed by xf::finish_instance with `start`. The instance returned
// has no objective any more (it is encoded); its decision variables are a view of the
// interpreter's namespace.
xf::Instance problem_to_instance(Interpreter& interpreter, const Problem& problem, xf::ByteBuffer& out,
                                 xf::InstanceStart& start);

}  // namespace orv
