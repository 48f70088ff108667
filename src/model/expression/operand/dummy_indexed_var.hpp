#pragma once
// The record of a decision variable indexed with slices, such as x[:, 0]: each slice becomes a
// dummy element over the range from its start (0 by default) to its stop (the axis length by
// default); a step is refused.
#include <cstddef>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

struct DummyIndexedVar {
  DecisionVar var;
  // One per written item: the item's expression, or the dummy element at a slice's place.
  std::vector<Expression> subscripts;
  // The dummy elements made for the slices, in written order.
  std::vector<Element> dummies;
};

// The stop of a slice that gives none, at position `axis` of `count` written items: the
// length of that axis; ModelingError for a scalar variable or an axis it does not have.
Expression dummy_slice_stop(const DecisionVar& var, std::size_t axis, std::size_t count);
// The ModelingError of a slice with a step.
[[noreturn]] void refuse_slice_step(const DecisionVar& var, std::size_t axis, const Expression& step);
// The dummy element of the slice at `axis`, over [start, stop).
Element dummy_element_new(const DecisionVar& var, std::size_t axis, Expression start, Expression stop);
// The record of the written items' subscripts (dummy elements at the slices' places), checked.
DummyIndexedVar dummy_indexed_var_new(DecisionVar var, std::vector<Expression> subscripts,
                                      std::vector<Element> dummies);
// The variable subscripted with the record's subscripts (scalar and count errors here).
Subscript dummy_indexed_var_to_subscript(const DummyIndexedVar& d);

}  // namespace orv
