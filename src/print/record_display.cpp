// The text forms of ranges, forall lists, constraints and penalty terms.
#include "print/record_display.hpp"

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "print/printer.hpp"

namespace orv {

std::string range_display(const Range& r) { return print_range(r, PrintMode::Str); }

// Entries are comma-separated. An element with no condition prints alone, and one with a condition
// prints as an (element, condition) pair; an empty list gives [].
std::string forall_list_display(const ForallList& forall) {
  std::string out = "[";
  bool first = true;
  for (const ConditionalIndex& entry : forall) {
    if (!first) out += ", ";
    first = false;
    if (!entry.condition) {
      out += print_element(entry.element, PrintMode::Str);
      continue;
    }
    out += '(';
    out += print_element(entry.element, PrintMode::Str);
    out += ", ";
    out += print_condition(*entry.condition, PrintMode::Str);
    out += ')';
  }
  out += "]";
  return out;
}

// The forall part is left out entirely when the list is empty, rather than printed as [].
std::string constraint_display(const Constraint& c) {
  std::string out = "Constraint(name=\"" + c.name + "\", expression=" +
                    print_condition(constraint_to_comparison(c), PrintMode::Str);
  if (!c.forall.empty()) out += ", forall=" + forall_list_display(c.forall);
  out += ")";
  return out;
}

std::string custom_penalty_term_display(const CustomPenaltyTerm& t) {
  std::string out = "CustomPenaltyTerm(name=\"" + t.name + "\", expression=" + print_expression(t.expression, PrintMode::Str);
  if (!t.forall.empty()) out += ", forall=" + forall_list_display(t.forall);
  out += ")";
  return out;
}

}  // namespace orv
