// Temporary printer: names and operators only; replaced by the full printer.
#include "print/printer.hpp"
#include "util/stack_guard.hpp"

namespace orv {

namespace {
// Separators go only between neighbours, so an empty list gives an empty text and a single term
// comes out alone.
std::string join_terms(const TermList& t, const char* sep, PrintMode m) {
  std::string out;
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (i) out += sep;
    out += print_expression(t[i], m);
  }
  return out;
}
}  // namespace

std::string print_placeholder(const Placeholder& p, PrintMode) { return p.name; }
std::string print_element(const Element& e, PrintMode) { return e.name; }
// This is the same Range(start=..., end=...) form in every mode, for example Range(start=0,
// end=n).
std::string print_range(const Range& r, PrintMode m) {
  return "Range(start=" + print_expression(r.start, m) + ", end=" + print_expression(r.end, m) + ")";
}
// A subscripted subscript recurses first, so x subscripted by i and then by j prints x[i][j]. The
// indices inside one pair of brackets are joined by commas.
std::string print_subscript(const Subscript& s, PrintMode m) {
  std::string out;
  switch (s.variable.kind()) {
    case SubscriptedVariable::Kind::Placeholder: out = s.variable.placeholder().name; break;
    case SubscriptedVariable::Kind::Element: out = s.variable.element().name; break;
    case SubscriptedVariable::Kind::Variable: out = s.variable.decision_var().name; break;
    case SubscriptedVariable::Kind::Subscript: out = print_subscript(s.variable.subscript(), m); break;
  }
  out += "[";
  for (std::size_t i = 0; i < s.subscripts.size(); ++i) {
    if (i) out += ", ";
    out += print_expression(s.subscripts[i], m);
  }
  return out + "]";
}
// Only the axis is shown, so the length along axis 0 of any array prints as len(0).
std::string print_array_length(const ArrayLength& a, PrintMode) { return "len(" + std::to_string(a.axis) + ")"; }
std::string print_decision_var(const DecisionVar& d, PrintMode) { return d.name; }
// Every unary kind prints as f(...), whatever its kind.
std::string print_unary_op(const UnaryOp& u, PrintMode m) { return "f(" + print_expression(u.operand, m) + ")"; }
std::string print_binary_op(const BinaryOp& b, PrintMode m) {
  return print_expression(b.left, m) + (b.kind == BinaryOpKind::Pow ? " ** " : " % ") + print_expression(b.right, m);
}
std::string print_commutative_op(const CommutativeOp& c, PrintMode m) {
  switch (c.kind) {
    case CommutativeOpKind::Add: return join_terms(c.terms, " + ", m);
    case CommutativeOpKind::Mul: return join_terms(c.terms, " * ", m);
    case CommutativeOpKind::Min: return "min(" + join_terms(c.terms, ", ", m) + ")";
    case CommutativeOpKind::Max: return "max(" + join_terms(c.terms, ", ", m) + ")";
  }
  return "";
}
std::string print_reduction_op(const ReductionOp& r, PrintMode m) {
  return std::string(r.kind == ReductionOpKind::Sum ? "sum" : "prod") + "(" + print_expression(r.operand, m) + ")";
}
std::string print_comparison_op(const ComparisonOp& c, PrintMode m) {
  static const char* ops[] = {" == ", " != ", " < ", " <= ", " > ", " >= "};
  // The operator text is picked by the kind's value, so the table must follow the enum's order of
  // values.
  return print_expression(c.left, m) + ops[static_cast<int>(c.kind)] + print_expression(c.right, m);
}
// Connective words go between terms only. Each term is printed as a whole condition with no
// parentheses, so nested connectives print flat.
std::string print_logical_op(const LogicalOp& l, PrintMode m) {
  static const char* ops[] = {" and ", " or ", " xor "};
  std::string out;
  for (std::size_t i = 0; i < l.terms.size(); ++i) {
    if (i) out += ops[static_cast<int>(l.kind)];
    out += print_condition(l.terms[i], m);
  }
  return out;
}
std::string print_expression(const Expression& e, PrintMode m) {
  // The stack check runs once per node, so every level of the recursion through the print_
  // functions is checked.
  check_stack();
  switch (e.kind()) {
    // Only representation mode goes through print_number_lit; text and LaTeX both use number_text.
    case ExprKind::NumberLit: return m == PrintMode::Repr ? print_number_lit(e.number(), m) : number_text(e.number());
    case ExprKind::Placeholder: return print_placeholder(e.placeholder(), m);
    case ExprKind::Element: return print_element(e.element(), m);
    case ExprKind::DecisionVar: return print_decision_var(e.decision_var(), m);
    case ExprKind::Subscript: return print_subscript(e.subscript(), m);
    case ExprKind::ArrayLength: return print_array_length(e.array_length(), m);
    case ExprKind::UnaryOp: return print_unary_op(e.unary(), m);
    case ExprKind::BinaryOp: return print_binary_op(e.binary(), m);
    case ExprKind::CommutativeOp: return print_commutative_op(e.commutative(), m);
    case ExprKind::ReductionOp: return print_reduction_op(e.reduction(), m);
  }
  // This is reached only for a kind value outside the switch, and it yields an empty text.
  return "";
}
std::string print_condition(const ConditionalExpr& c, PrintMode m) {
  return c.is_comparison() ? print_comparison_op(c.comparison(), m) : print_logical_op(c.logical(), m);
}

}  // namespace orv
