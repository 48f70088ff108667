#pragma once
// Ranges: the half-open integer intervals [start, end) that elements may run over.
#include <string>

#include "model/expression/tree.hpp"

namespace orv {

// Two literal ends must satisfy start < end (ValueError); neither end may contain a decision
// variable (ModelingError, the lower end tested first).
Range range_new(Expression start, Expression end);

}  // namespace orv
