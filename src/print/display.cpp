// The texts that the model's error messages show, from the printer's text form.
#include "model/expression/display.hpp"

#include "model/expression/walk/walk.hpp"
#include "print/printer.hpp"

namespace orv {

std::string expression_display(const Expression& e) { return print_expression(e, PrintMode::Str); }

std::string subscripts_display(const std::vector<Expression>& subscripts) {
  std::string out = "[";
  for (std::size_t i = 0; i < subscripts.size(); ++i) {
    if (i > 0) out += ", ";
    out += expression_display(subscripts[i]);
  }
  return out + "]";
}

namespace {

// A subscript's display text, or the name of anything else.
template <class Node>
std::string operand_display(const Node& node) {
  return walk::visit(node, walk::overloaded{
                               [](const Subscript& s) { return subscript_display(s); },
                               [](const auto& named) { return named.name; },
                           });
}

}  // namespace

std::string subscripted_variable_display(const SubscriptedVariable& v) { return operand_display(v); }

std::string subscript_display(const Subscript& s) {
  return subscripted_variable_display(s.variable) + subscripts_display(s.subscripts);
}

std::string array_operand_display(const ArrayOperand& a) { return operand_display(a); }

}  // namespace orv
