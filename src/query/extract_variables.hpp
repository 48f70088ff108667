#pragma once
// extract_variables: the distinct placeholders, elements, array lengths and decision variables
// of a model object, in the order the canonical walk first meets them.
#include <variant>
#include <vector>

#include "model/expression/tree.hpp"
#include "query/model_object.hpp"

namespace orv {

using ExtractedVariable = std::variant<Placeholder, Element, ArrayLength, DecisionVar>;

// A variable is listed once, the first time it is met; descriptions and LaTeX texts take no
// part in telling variables apart.
std::vector<ExtractedVariable> extract_variables(const ModelObject& object);

}  // namespace orv
