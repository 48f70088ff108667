#pragma once
// The record of a decision variable indexed with slices, such as x[:, 0].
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

}  // namespace orv
