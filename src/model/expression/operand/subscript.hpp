#pragma once
// Subscripting: what may be subscripted, the subscript list checks, the dimension count and
// the flattening of a subscripted subscript; and the array operands of array lengths, which
// share the scalar and decision-variable refusals.
#include <cstdint>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

// The record as a subscripted variable; ModelingError when it has no dimension.
SubscriptedVariable placeholder_as_subscripted(Placeholder p);
SubscriptedVariable element_as_subscripted(Element e);
SubscriptedVariable decision_var_as_subscripted(DecisionVar d);
SubscriptedVariable subscript_as_subscripted(Subscript s);

// The list unchanged; ModelingError when it is empty or an item holds a decision variable.
std::vector<Expression> check_subscripts(std::vector<Expression> subscripts);
// [the element as an expression], checked.
std::vector<Expression> single_element_subscripts(Element e);
// ModelingError when there are more subscripts than dimensions; a subscript of a subscript
// becomes one subscript of the innermost variable.
Subscript make_subscript(SubscriptedVariable variable, std::vector<Expression> subscripts);

// ModelingError for a scalar subscript or a subscripted decision variable, or an axis out of bounds.
ArrayLength subscript_len_at(Subscript s, std::uint64_t axis);

// Array operands of array lengths: ModelingError for a scalar or a subscripted decision variable.
ArrayOperand placeholder_as_array_operand(Placeholder p);
ArrayOperand element_as_array_operand(Element e);
ArrayOperand subscript_as_array_operand(Subscript s);

}  // namespace orv
