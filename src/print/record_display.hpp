#pragma once
// The text forms of the model's records that are not expressions, for their str().
#include <string>

#include "model/expression/tree.hpp"
#include "model/forall.hpp"

namespace orv {

struct Constraint;
struct CustomPenaltyTerm;

// "[start..end)", the text form of a range.
std::string range_display(const Range& r);
// "[i, (j, j != i)]".
std::string forall_list_display(const ForallList& forall);
// `Constraint(name="c", expression=x == 1, forall=[i])`.
std::string constraint_display(const Constraint& c);
// `CustomPenaltyTerm(name="p", expression=x, forall=[i])`.
std::string custom_penalty_term_display(const CustomPenaltyTerm& t);

}  // namespace orv
