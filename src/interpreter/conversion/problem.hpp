#pragma once
// Problem to instance: the objective, every constraint's instances, every registered decision
// variable and the one-hot hints, assembled into an exchange-format Instance.
#include "exchange_format/messages.hpp"
#include "interpreter/interpreter.hpp"
#include "model/problem.hpp"

namespace orv {

// Fails with the first evaluation failure, or with "Custom penalty term is not supported yet"
// after the objective and the constraints have been converted (their registrations stay).
xf::Instance problem_to_instance(Interpreter& interpreter, const Problem& problem);

}  // namespace orv
