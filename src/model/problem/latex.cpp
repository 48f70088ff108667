// The LaTeX table of a problem: title, objective, then the constraint, penalty-term and
// decision-variable blocks when they have rows.
#include "model/expression/checks.hpp"
#include "model/problem.hpp"
#include "print/printer.hpp"
#include "print/problem_latex.hpp"

namespace orv {

// Everything sits in a single four-column array, and each row ends with a LaTeX line break.
std::string problem_latex(const Problem& p) {
  std::string out = "$$\\begin{array}{cccc}";
  out += "\\text{Problem:} & \\text{" + latex_escape_text(p.name) + "} & & \\\\";
  // When the objective has its own LaTeX text, that text replaces the printer's rendering.
  const OptString& own = expression_custom_latex(p.objective);
  out += std::string("& & ") + (p.sense == ProblemSense::Minimize ? "\\min" : "\\max") + " \\quad \\displaystyle " +
         (own ? *own : print_expression(p.objective, PrintMode::Latex)) + " & \\\\";
  // A section heading is written only when the section has rows.
  if (!p.constraints.empty()) {
    out += "\\text{{s.t.}} & & & \\\\";
    for (const auto& [name, c] : p.constraints) out += constraint_latex_row(c);
  }
  if (!p.custom_penalty_terms.empty()) {
    out += "\\text{{penalty terms}} & & & \\\\";
    for (const auto& [name, t] : p.custom_penalty_terms) out += custom_penalty_term_latex_row(t);
  }
  // The "where" heading appears only if at least one set has a row. Rows follow the order of the
  // sets, then each set's own iteration order.
  DecisionVarSets sets = problem_decision_vars_by_kind(p);
  bool any = false;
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
