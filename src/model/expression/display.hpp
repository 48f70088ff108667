#pragma once
// The texts that error messages show of numbers and expressions. The printer defines them, so
// the model's builders name what they refuse without depending on the printer's headers.
#include <string>
#include <vector>

#include "model/expression/tree.hpp"

namespace orv {

// The number text: integers in decimal; floats as the shortest digits that read back as the
// same value, laid out positionally ("1e-7" is 0.0000001); "NaN", "inf", "-inf", "-0".
std::string number_text(NumericValue v);

// The text form of an expression (what str() gives), for messages.
std::string expression_display(const Expression& e);

std::string subscripts_display(const std::vector<Expression>& subscripts);
std::string subscripted_variable_display(const SubscriptedVariable& v);
std::string subscript_display(const Subscript& s);
std::string array_operand_display(const ArrayOperand& a);

}  // namespace orv
