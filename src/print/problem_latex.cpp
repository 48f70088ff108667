/*
 * Builds the LaTeX table of a problem: the title with its escaped name, the sense with the
 * objective, then one row per constraint and per penalty term. After those comes a where block
 * describing the decision variables. Names pass through latex_escape_text so that characters
 * special in LaTeX text mode print literally, while bodies come from the LaTeX printer. The where
 * block is filled by walking the objective, each constraint's two sides and each penalty term with
 * DecisionVarSteps. That walk files every variable in its kind's map under its dimension count and
 * name, keeping the first one met, and the rows then come out kind by kind in key order.
 */
#include "print/problem_latex.hpp"

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/walk/walk.hpp"
#include "model/problem.hpp"
#include "print/printer.hpp"

namespace orv {

bool append_text_special(std::string& out, char c) {
  switch (c) {
    case '#':
    case '$':
    case '%':
    case '&':
    case '_':
    case '{':
    case '}':
      out += '\\';
      out += c;
      return true;
    case '^': out += "\\textasciicircum{}"; return true;
    default: return false;
  }
}

// Specials are tried first; a backslash or a ~ then becomes a text command, so a_b~c gives
// a\_b\textasciitilde{}c. The reserve is only a lower bound, since escapes lengthen the text.
std::string latex_escape_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (append_text_special(out, c)) continue;
    switch (c) {
      case '\\': out += "\\textbackslash{}"; break;
      case '~': out += "\\textasciitilde{}"; break;
      default: out += c;
    }
  }
  return out;
}

std::string latex_named_row(std::string_view name, const std::string& body, const std::string& forall) {
  return " & \\text{" + latex_escape_text(name) + "} & \\displaystyle " + body + " & " + forall + " \\\\";
}

namespace {

// Decision variables only: elements, array lengths, reduction indices and the parts of the
// variables themselves are passed over.
struct DecisionVarSteps : walk::Steps<DecisionVarSteps> {
  DecisionVarSets& sets;
  explicit DecisionVarSteps(DecisionVarSets& s) : sets(s) {}
  void element(const Element&) {}
  void array_length(const ArrayLength&) {}
  void decision_var(const DecisionVar& d) {
    // try_emplace leaves an existing entry alone, so a later variable of the same kind, dimension
    // count and name is dropped even when its bounds differ.
    sets[static_cast<std::size_t>(d.kind)].try_emplace({d.shape.size(), d.name}, d);
  }
  // Only the condition and the operand are walked, so the reduction's index and the set it ranges
  // over are not looked into.
  void reduction(const ReductionOp& r) {
    if (r.condition) walk::canonical(*this, *r.condition);
    walk::canonical(*this, r.operand);
  }
};

const char* kind_text(DecisionVarKind kind) {
  switch (kind) {
    case DecisionVarKind::Binary: return "binary";
    case DecisionVarKind::Integer: return "integer";
    case DecisionVarKind::Continuous: return "continuous";
    case DecisionVarKind::SemiInteger: return "semi-integer";
    case DecisionVarKind::SemiContinuous: return "semi-continuous";
  }
  return "";
}

}  // namespace

void collect_decision_vars(const Expression& e, DecisionVarSets& sets) {
  DecisionVarSteps v(sets);
  walk::canonical(v, e);
}

// The objective comes first, then the constraints, then the penalty terms. Because the first
// variable met wins, this order decides which of two same-keyed variables is shown.
DecisionVarSets problem_decision_vars_by_kind(const Problem& p) {
  DecisionVarSets sets;
  collect_decision_vars(p.objective, sets);
  for (const auto& [name, c] : p.constraints) {
    collect_decision_vars(c.left, sets);
    collect_decision_vars(c.right, sets);
  }
  for (const auto& [name, t] : p.custom_penalty_terms) collect_decision_vars(t.expression, sets);
  return sets;
}

std::string decision_var_bound_latex(const DecisionVarBound& b) {
  return walk::visit(b, walk::overloaded{
                            [](const Expression& e) { return print_expression(e, PrintMode::Latex); },
                            [](const Placeholder& p) { return print_placeholder(p, PrintMode::Latex); },
                            [](const Subscript& s) { return print_subscript(s, PrintMode::Latex); },
                        });
}

// A binary variable gets a single row, while any other kind adds a lower-bound line and an
// upper-bound line. A 2-dim integer x opens with & x & 2\text{-dim integer variable}.
std::string decision_var_latex_row(const DecisionVar& d) {
  std::string row = "& " + print_decision_var(d, PrintMode::Latex) + " & " + std::to_string(d.shape.size()) +
                    "\\text{-dim " + kind_text(d.kind) + " variable}";
  if (d.description) row += "& \\text{" + latex_escape_description(*d.description) + "}";
  if (d.kind != DecisionVarKind::Binary)
    row += "\\\\ & & \\text{lower bound: }" + decision_var_bound_latex(d.lower_bound) +
           " & \\\\ & & \\text{upper bound: }" + decision_var_bound_latex(d.upper_bound) + " & ";
  row += "\\\\";
  return row;
}

std::string constraint_latex_row(const Constraint& c) {
  return latex_named_row(c.name, print_condition(constraint_to_comparison(c), PrintMode::Latex),
                         forall_list_latex(c.forall));
}

std::string custom_penalty_term_latex_row(const CustomPenaltyTerm& t) {
  return latex_named_row(t.name, print_expression(t.expression, PrintMode::Latex), forall_list_latex(t.forall));
}

// Title, objective, then the constraint, penalty-term and decision-variable blocks when they
// have rows.
std::string problem_latex(const Problem& p) {
  std::string out = "$$\\begin{array}{cccc}";
  out += "\\text{Problem:} & \\text{" + latex_escape_text(p.name) + "} & & \\\\";
  out += std::string("& & ") + (p.sense == ProblemSense::Minimize ? "\\min" : "\\max") + " \\quad \\displaystyle " +
         print_expression(p.objective, PrintMode::Latex) + " & \\\\";
  if (!p.constraints.empty()) {
    out += "\\text{{s.t.}} & & & \\\\";
    for (const auto& [name, c] : p.constraints) out += constraint_latex_row(c);
  }
  if (!p.custom_penalty_terms.empty()) {
    out += "\\text{{penalty terms}} & & & \\\\";
    for (const auto& [name, t] : p.custom_penalty_terms) out += custom_penalty_term_latex_row(t);
  }
  DecisionVarSets sets = problem_decision_vars_by_kind(p);
  bool any = false;
  // The where heading appears only when at least one kind holds a variable.
  for (const DecisionVarSet& s : sets) any = any || !s.empty();
  if (any) {
    out += "\\text{{where}} & & & \\\\";
    for (const DecisionVarSet& s : sets)
      for (const auto& [key, d] : s) out += decision_var_latex_row(d);
  }
  out += "\\end{array}$$";
  return out;
}

}  // namespace orv
