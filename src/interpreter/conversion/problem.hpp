#pragma once
// Problem to instance: the objective, every constraint's instances, every registered decision
// variable and the one-hot hints, assembled into an exchange-format Instance.
#include "exchange_format/messages.hpp"
#include "interpreter/interpreter.hpp"
#include "model/problem.hpp"

namespace orv {

// Fails with the first evaluation failure, or with "Custom penalty term is not supported yet"
// after the objective and the constraints have been converted (their registrations stay).
// The constraints are encoded as they are made into `constraints` (instance entries, to be
// completed by xf::encode_instance_around), after `reserved` bytes of room for the fields
// before them, as large as they are once the objective is made; the instance's decision
// variables are a view of the interpreter's namespace.
xf::Instance problem_to_instance(Interpreter& interpreter, const Problem& problem, xf::ByteBuffer& constraints,
                                 std::size_t& reserved);

}  // namespace orv
