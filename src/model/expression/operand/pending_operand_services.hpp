#pragma once
// Operand services that decision-variable subscripting and slicing call. They belong to the
// placeholder/element/subscript code; this header names them until that code is merged.
#include <string>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

// A decision variable with at least one axis as what a Subscript subscripts; a scalar one is
// refused with ModelingError.
SubscriptedVariable decision_var_as_subscripted(DecisionVar d);
// The list unchanged, or ModelingError for an empty list or one holding a decision variable.
std::vector<Expression> check_subscripts(std::vector<Expression> subscripts);
// The one-item subscript list of an element, checked.
std::vector<Expression> single_element_subscripts(Element e);
// A Subscript record; ModelingError for more subscripts than dimensions.
Subscript make_subscript(SubscriptedVariable variable, std::vector<Expression> subscripts);
// A half-open range; ValueError for literal ends out of order, ModelingError for a decision
// variable in either end.
Range range_new(Expression start, Expression end);
Element element_new(std::string name, BelongTo belong_to, OptString description, OptString latex);

}  // namespace orv
