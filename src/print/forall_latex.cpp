// The LaTeX of forall lists: "\forall i \in ..." for each entry, with its condition.
#include "model/expression/builders.hpp"
#include "model/expression/walk/walk.hpp"
#include "print/printer.hpp"
#include "print/problem_latex.hpp"

namespace orv {

namespace {

std::string element_latex(const Element& e) { return e.latex ? *e.latex : print_element(e, PrintMode::Latex); }

std::string condition_latex(const ConditionalExpr& c) {
  const OptString& own = c.is_comparison() ? c.comparison().latex : c.logical().latex;
  return own ? *own : print_condition(c, PrintMode::Latex);
}

std::string set_latex(const BelongTo& set) {
  return walk::visit(set, walk::overloaded{
                              [](const Range& r) {
                                Expression last = expression_sub(Expression(r.end), Expression::integer(1));
                                return "\\left\\{" + expression_latex(r.start) + ",\\ldots," +
                                       expression_latex(last) + "\\right\\}";
                              },
                              [](const Placeholder& p) {
                                return p.latex ? *p.latex : print_placeholder(p, PrintMode::Latex);
                              },
                              [](const Element& e) { return element_latex(e); },
                              [](const Subscript& s) {
                                return s.latex ? *s.latex : print_subscript(s, PrintMode::Latex);
                              },
                          });
}

}  // namespace

std::string conditional_index_latex(const ConditionalIndex& entry) {
  std::string element = element_latex(entry.element);
  std::string set = set_latex(entry.element.belong_to);
  if (!entry.condition) return "\\forall " + element + " \\in " + set;
  return "\\forall " + element + " \\in \\left\\{" + element + " \\in " + set + " \\mid " +
         condition_latex(*entry.condition) + " \\right\\}";
}

std::string forall_list_latex(const ForallList& forall) {
  std::string out;
  for (const ConditionalIndex& entry : forall) {
    if (!out.empty()) out += " ";
    out += conditional_index_latex(entry);
  }
  return out;
}

}  // namespace orv
