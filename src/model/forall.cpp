#include "model/forall.hpp"

#include "error/error.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/walk/walk.hpp"
#include "print/printer.hpp"

namespace orv {

ForallList forall_list_new(std::vector<ConditionalIndex> entries) {
  ElementSet seen;
  for (const ConditionalIndex& entry : entries) {
    if (!seen.insert(entry.element).second) modeling_error("forall has duplicated indices");
    if (!entry.condition) continue;
    ElementUsage usage = condition_element_usage(*entry.condition);
    for (const Element& e : usage.free)
      if (seen.find(e) == seen.end()) modeling_error("forall scope error");
  }
  return entries;
}

namespace {

std::string join_names(const std::vector<const Element*>& elements) {
  std::string out;
  for (const Element* e : elements) {
    if (!out.empty()) out += ", ";
    out += e->name;
  }
  return out;
}

}  // namespace

void validate_forall(const ForallList& forall, const ElementUsage& usage) {
  ElementSet indices;
  for (const ConditionalIndex& entry : forall) indices.insert(entry.element);

  std::vector<const Element*> shared;
  for (const Element& e : indices)
    if (usage.bound.find(e) != usage.bound.end()) shared.push_back(&e);
  if (!shared.empty())
    modeling_error("Invalid forall -- Elements in forall list are already associated with operators in the expression: " +
                   join_names(shared));

  std::vector<const Element*> unlisted;
  for (const Element& e : usage.free)
    if (indices.find(e) == indices.end()) unlisted.push_back(&e);
  std::vector<const Element*> unused;
  for (const Element& e : indices)
    if (usage.free.find(e) == usage.free.end()) unused.push_back(&e);
  if (unlisted.empty() && unused.empty()) return;

  std::string message = "Invalid forall:";
  if (!unlisted.empty())
    message += "\nExpression contained elements not used in the forall list or any operator: " + join_names(unlisted);
  if (!unused.empty())
    message += "\nForall list contained elements not in expression or already associated with operators: " +
               join_names(unused);
  modeling_error(std::move(message));
}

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

namespace {

std::string expression_latex(const Expression& e) {
  const OptString& own = expression_custom_latex(e);
  return own ? *own : print_expression(e, PrintMode::Latex);
}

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
