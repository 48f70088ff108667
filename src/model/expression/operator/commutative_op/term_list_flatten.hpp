#pragma once
// Flat copies of sums and products whose terms keep nested nodes of their own kind apart
// (because those carry a custom LaTeX text). The model writer stores these copies, since the
// model bytes hold no LaTeX. The input is never changed.
#include "model/expression/tree.hpp"

namespace orv {

// Nested sums spliced in at any depth, literals summed into one trailing literal, zeros dropped.
CommutativeOp add_op_flatten(const CommutativeOp& op);
// Nested products spliced in with their coefficients multiplied into the leading literal, and
// neighbouring powers of equal bases merged pairwise.
CommutativeOp mul_op_flatten(const CommutativeOp& op);

}  // namespace orv
