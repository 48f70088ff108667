#pragma once
// Folder `print/`: the text, representation and LaTeX of expressions and records, the LaTeX tables
// of problems, and the display texts of the model's messages. Uses model/ and util/.
//
// The printer behind every __str__ (text), __repr__ (representation) and _repr_latex_ (LaTeX).
// Each entry point renders one node into a fresh text; none of them fails (apart from
// RecursionError on absurdly deep trees and MemoryError).
#include <cstdint>
#include <string>

#include "model/expression/display.hpp"
#include "model/expression/tree.hpp"

namespace orv {

enum class PrintMode : std::uint8_t { Str = 0, Repr = 1, Latex = 2 };

std::string print_number_lit(NumericValue v, PrintMode mode);
std::string print_placeholder(const Placeholder& p, PrintMode mode);
std::string print_element(const Element& e, PrintMode mode);
// "[" start ".." end ")" (text), "(" start ", " end ")" (representation); ends by print_expression.
std::string print_range(const Range& r, PrintMode mode);
std::string print_subscript(const Subscript& s, PrintMode mode);
std::string print_array_length(const ArrayLength& a, PrintMode mode);
std::string print_decision_var(const DecisionVar& d, PrintMode mode);
std::string print_unary_op(const UnaryOp& u, PrintMode mode);
std::string print_binary_op(const BinaryOp& b, PrintMode mode);
std::string print_commutative_op(const CommutativeOp& c, PrintMode mode);
std::string print_reduction_op(const ReductionOp& r, PrintMode mode);
std::string print_comparison_op(const ComparisonOp& c, PrintMode mode);
std::string print_logical_op(const LogicalOp& l, PrintMode mode);
// The root is judged against its own entry, so a root power or modulo is parenthesised.
std::string print_expression(const Expression& e, PrintMode mode);
std::string print_condition(const ConditionalExpr& c, PrintMode mode);

}  // namespace orv
