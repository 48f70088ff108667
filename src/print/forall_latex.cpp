// The LaTeX of forall lists: "\forall i \in ..." for each entry, with its condition.
#include "model/expression/builders.hpp"
#include "model/expression/walk/walk.hpp"
#include "print/printer.hpp"
#include "print/problem_latex.hpp"

namespace orv {

namespace {

std::string condition_latex(const ConditionalExpr& c) {
  // A condition's own LaTeX text takes the place of the printed form.
  const OptString& own = c.is_comparison() ? c.comparison().latex : c.logical().latex;
  return own ? *own : print_condition(c, PrintMode::Latex);
}

std::string set_latex(const BelongTo& set) {
  return walk::visit(set, walk::overloaded{
                              [](const Range& r) {
                                // The set ends at end - 1, so Range(0, N) prints as
                                // \left\{0,\ldots,N - 1\right\}.
                                Expression last = expression_sub(Expression(r.end), Expression::integer(1));
                                return "\\left\\{" + print_expression(r.start, PrintMode::Latex) + ",\\ldots," +
                                       print_expression(last, PrintMode::Latex) + "\\right\\}";
                              },
                              [](const Placeholder& p) { return print_placeholder(p, PrintMode::Latex); },
                              [](const Element& e) { return print_element(e, PrintMode::Latex); },
                              [](const Subscript& s) { return print_subscript(s, PrintMode::Latex); },
                          });
}

std::string conditional_index_latex(const ConditionalIndex& entry) {
  std::string element = print_element(entry.element, PrintMode::Latex);
  std::string set = set_latex(entry.element.belong_to);
  // Without a condition this gives '\forall i \in S'; with one, the set becomes the set-builder
  // form '\left\{i \in S \mid cond \right\}'.
  if (!entry.condition) return "\\forall " + element + " \\in " + set;
  return "\\forall " + element + " \\in \\left\\{" + element + " \\in " + set + " \\mid " +
         condition_latex(*entry.condition) + " \\right\\}";
}

}  // namespace

std::string forall_list_latex(const ForallList& forall) {
  std::string out;
  for (const ConditionalIndex& entry : forall) {
    // Entries are joined by single spaces; an empty list gives an empty string.
    if (!out.empty()) out += " ";
    out += conditional_index_latex(entry);
  }
  return out;
}

}  // namespace orv
