#pragma once
// Normal forms of term lists: a sum keeps at most one literal, last and not zero; a product
// keeps at most one literal, its coefficient, first.
#include <optional>

#include "model/expression/tree.hpp"

namespace orv {

std::optional<NumericValue> add_op_take_constant(TermList& terms);
void add_op_add_constant(TermList& terms, NumericValue value);
void add_op_push_term(TermList& terms, Expression term);
void add_op_fold_constants(TermList& terms);
void add_op_remove_zero_terms(TermList& terms);

void mul_op_mul_constant(TermList& terms, NumericValue value);
std::optional<NumericValue> mul_op_take_coefficient(TermList& terms);
void mul_op_fold_constants(TermList& terms);

}  // namespace orv
