#pragma once
// The printer's services for the LaTeX tables of problems, constraints and penalty terms.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <utility>

#include "model/expression/tree.hpp"
#include "model/forall.hpp"

namespace orv {

struct Constraint;
struct CustomPenaltyTerm;
struct Problem;

// Appends the text-mode form of one of # $ % & _ { } ^ (a backslash before it; \textasciicircum{}
// for ^) and gives true, or appends nothing and gives false for any other character.
bool append_text_special(std::string& out, char c);
// `text` made safe inside \text{...}: # $ % & _ { } get a backslash, and a backslash, ^ and ~
// become \textbackslash{}, \textasciicircum{} and \textasciitilde{}.
std::string latex_escape_text(std::string_view text);
// A user's text made safe inside \text{...} while keeping the LaTeX it may hold: outside the
// $...$ spans, # % & _ ^ are escaped as by latex_escape_text, and so is a $, { or } without its
// partner; the spans, control sequences (\textbf, \%), balanced braces and ~ stay as written.
std::string latex_escape_description(std::string_view text);
// The row of a named constraint or penalty term: ` & \text{name} & \displaystyle <body> & <forall> \\`.
std::string latex_named_row(std::string_view name, const std::string& body, const std::string& forall);

// The decision variables of one kind, by number of dimensions and then by name (byte order);
// the first variable met with a given dimension count and name stays.
using DecisionVarSet = std::map<std::pair<std::size_t, std::string>, DecisionVar>;
// One set per kind, indexed by the kind's value.
using DecisionVarSets = std::array<DecisionVarSet, 5>;

// The decision variables of the objective, of each constraint's sides and of each penalty
// term's expression, met directly or as what a subscript subscripts; forall lists, element
// sets and variables' shapes and bounds are not looked into.
DecisionVarSets problem_decision_vars_by_kind(const Problem& p);
void collect_decision_vars(const Expression& e, DecisionVarSets& sets);

// One row of the problem's "where" block.
std::string decision_var_latex_row(const DecisionVar& d);
std::string decision_var_bound_latex(const DecisionVarBound& b);

// The entries' LaTeX joined by one space; empty for an empty list.
std::string forall_list_latex(const ForallList& forall);
// ` & \text{name} & \displaystyle <comparison> & <forall> \\`.
std::string constraint_latex_row(const Constraint& c);
// ` & \text{name} & \displaystyle <expression> & <forall> \\`.
std::string custom_penalty_term_latex_row(const CustomPenaltyTerm& t);
// The LaTeX table of the problem, "$$\begin{array}{cccc}" ... "\end{array}$$".
std::string problem_latex(const Problem& p);

}  // namespace orv
