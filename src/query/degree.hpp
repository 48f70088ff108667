#pragma once
// The degree queries: the polynomial degree of an expression in its decision variables, from
// one fold over every node. A degree that depends on instance data (a power with an exponent
// that is not a literal, a product over a set that is not a literal range) is dynamic.
#include "model/expression/tree.hpp"

namespace orv {

// Degree 1, 2 or above 2, each only when no degree is dynamic.
bool is_linear(const Expression& e);
bool is_quadratic(const Expression& e);
bool is_higher_order(const Expression& e);
bool is_dynamic_degree(const Expression& e);

}  // namespace orv
