#include "model/expression/structural.hpp"

#include <cstring>

#include "util/stack_guard.hpp"

namespace orv {

void Hasher::text(std::string_view s) {
  std::uint64_t w = 0;
  std::size_t k = 0;
  for (unsigned char c : s) {
    w |= static_cast<std::uint64_t>(c) << (8 * k);
    if (++k == 8) {
      word(w);
      w = 0;
      k = 0;
    }
  }
  w |= std::uint64_t{0xFF} << (8 * k);  // terminator, so "ab"+"c" and "a"+"bc" differ
  word(w);
}

void Hasher::f64(double v) {
  if (v == 0.0) v = 0.0;  // -0.0 equals 0.0, so it must hash alike
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  word(bits);
}

// ---------------------------------------------------------------------------------------------
// Equality

bool expression_slice_eq(const Expression* a, std::size_t na, const Expression* b, std::size_t nb) {
  if (na != nb) return false;
  for (std::size_t i = 0; i < na; ++i)
    if (!expression_eq(a[i], b[i])) return false;
  return true;
}

bool expression_slice_eq(const std::vector<Expression>& a, const std::vector<Expression>& b) {
  return expression_slice_eq(a.data(), a.size(), b.data(), b.size());
}

bool condition_slice_eq(const std::vector<ConditionalExpr>& a, const std::vector<ConditionalExpr>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!condition_eq(a[i], b[i])) return false;
  return true;
}

bool placeholder_eq(const Placeholder& a, const Placeholder& b) { return a.name == b.name && a.ndim == b.ndim; }

bool range_eq(const Range& a, const Range& b) {
  return expression_eq(a.start, b.start) && expression_eq(a.end, b.end);
}

bool element_eq(const Element& a, const Element& b) {
  check_stack();
  if (a.name != b.name || a.ndim != b.ndim) return false;
  const BelongTo& x = a.belong_to;
  const BelongTo& y = b.belong_to;
  if (x.kind() != y.kind()) return false;
  switch (x.kind()) {
    case BelongTo::Kind::Range: return range_eq(x.range(), y.range());
    case BelongTo::Kind::Placeholder: return placeholder_eq(x.placeholder(), y.placeholder());
    case BelongTo::Kind::Element: return element_eq(x.element(), y.element());
    case BelongTo::Kind::Subscript: return subscript_eq(x.subscript(), y.subscript());
  }
  return false;
}

bool subscripted_variable_eq(const SubscriptedVariable& a, const SubscriptedVariable& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case SubscriptedVariable::Kind::Placeholder: return placeholder_eq(a.placeholder(), b.placeholder());
    case SubscriptedVariable::Kind::Element: return element_eq(a.element(), b.element());
    case SubscriptedVariable::Kind::Variable: return decision_var_eq(a.decision_var(), b.decision_var());
    case SubscriptedVariable::Kind::Subscript: return subscript_eq(a.subscript(), b.subscript());
  }
  return false;
}

bool subscript_eq(const Subscript& a, const Subscript& b) {
  check_stack();
  return subscripted_variable_eq(a.variable, b.variable) && expression_slice_eq(a.subscripts, b.subscripts) &&
         a.ndim == b.ndim && a.latex == b.latex;
}

bool decision_var_bound_eq(const DecisionVarBound& a, const DecisionVarBound& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case DecisionVarBound::Kind::Expression: return expression_eq(a.expression(), b.expression());
    case DecisionVarBound::Kind::Placeholder: return placeholder_eq(a.placeholder(), b.placeholder());
    case DecisionVarBound::Kind::Subscript: return subscript_eq(a.subscript(), b.subscript());
  }
  return false;
}

bool decision_var_eq(const DecisionVar& a, const DecisionVar& b) {
  check_stack();
  return a.kind == b.kind && a.name == b.name && expression_slice_eq(a.shape, b.shape) &&
         decision_var_bound_eq(a.lower_bound, b.lower_bound) && decision_var_bound_eq(a.upper_bound, b.upper_bound);
}

bool array_operand_eq(const ArrayOperand& a, const ArrayOperand& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ArrayOperand::Kind::Placeholder: return placeholder_eq(a.placeholder(), b.placeholder());
    case ArrayOperand::Kind::Element: return element_eq(a.element(), b.element());
    case ArrayOperand::Kind::Subscript: return subscript_eq(a.subscript(), b.subscript());
  }
  return false;
}

bool array_length_eq(const ArrayLength& a, const ArrayLength& b) {
  return array_operand_eq(a.array, b.array) && a.axis == b.axis;
}

bool unary_op_eq(const UnaryOp& a, const UnaryOp& b) { return a.kind == b.kind && expression_eq(a.operand, b.operand); }

bool binary_op_eq(const BinaryOp& a, const BinaryOp& b) {
  return a.kind == b.kind && expression_eq(a.left, b.left) && expression_eq(a.right, b.right);
}

bool commutative_op_eq(const CommutativeOp& a, const CommutativeOp& b) {
  return a.kind == b.kind && expression_slice_eq(a.terms.begin(), a.terms.size(), b.terms.begin(), b.terms.size());
}

bool comparison_op_eq(const ComparisonOp& a, const ComparisonOp& b) {
  return a.kind == b.kind && expression_eq(a.left, b.left) && expression_eq(a.right, b.right);
}

bool logical_op_eq(const LogicalOp& a, const LogicalOp& b) {
  return a.kind == b.kind && condition_slice_eq(a.terms, b.terms);
}

bool condition_eq(const ConditionalExpr& a, const ConditionalExpr& b) {
  check_stack();
  if (a.kind() != b.kind()) return false;
  if (a.is_comparison()) return comparison_op_eq(a.comparison(), b.comparison());
  return logical_op_eq(a.logical(), b.logical());
}

bool reduction_op_eq(const ReductionOp& a, const ReductionOp& b) {
  if (a.kind != b.kind || !element_eq(a.index, b.index)) return false;
  if (a.condition.has_value() != b.condition.has_value()) return false;
  if (a.condition && !condition_eq(*a.condition, *b.condition)) return false;
  return expression_eq(a.operand, b.operand);
}

bool expression_eq(const Expression& a, const Expression& b) {
  check_stack();
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case ExprKind::NumberLit: return numeric_eq(a.number(), b.number());
    case ExprKind::Placeholder: return placeholder_eq(a.placeholder(), b.placeholder());
    case ExprKind::Element: return element_eq(a.element(), b.element());
    case ExprKind::DecisionVar: return decision_var_eq(a.decision_var(), b.decision_var());
    case ExprKind::Subscript: return subscript_eq(a.subscript(), b.subscript());
    case ExprKind::ArrayLength: return array_length_eq(a.array_length(), b.array_length());
    case ExprKind::UnaryOp: return unary_op_eq(a.unary(), b.unary());
    case ExprKind::BinaryOp: return binary_op_eq(a.binary(), b.binary());
    case ExprKind::CommutativeOp: return commutative_op_eq(a.commutative(), b.commutative());
    case ExprKind::ReductionOp: return reduction_op_eq(a.reduction(), b.reduction());
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Hashing

void expression_slice_hash(const Expression* e, std::size_t n, Hasher& h) {
  for (std::size_t i = 0; i < n; ++i) expression_hash(e[i], h);
}

void placeholder_hash(const Placeholder& p, Hasher& h) {
  h.text(p.name);
  h.word(p.ndim);
}

void element_hash(const Element& e, Hasher& h) {
  check_stack();
  h.text(e.name);
  h.word(e.ndim);
  const BelongTo& b = e.belong_to;
  h.word(static_cast<std::uint64_t>(b.kind()));
  switch (b.kind()) {
    case BelongTo::Kind::Range:
      expression_hash(b.range().start, h);
      expression_hash(b.range().end, h);
      break;
    case BelongTo::Kind::Placeholder: placeholder_hash(b.placeholder(), h); break;
    case BelongTo::Kind::Element: element_hash(b.element(), h); break;
    case BelongTo::Kind::Subscript: subscript_hash(b.subscript(), h); break;
  }
}

void decision_var_hash(const DecisionVar& d, Hasher& h) {
  h.text(d.name);
  h.word(d.shape.size());
  expression_slice_hash(d.shape.data(), d.shape.size(), h);
}

void subscript_hash(const Subscript& s, Hasher& h) {
  check_stack();
  const SubscriptedVariable& v = s.variable;
  h.word(static_cast<std::uint64_t>(v.kind()));
  switch (v.kind()) {
    case SubscriptedVariable::Kind::Placeholder: placeholder_hash(v.placeholder(), h); break;
    case SubscriptedVariable::Kind::Element: element_hash(v.element(), h); break;
    case SubscriptedVariable::Kind::Variable: decision_var_hash(v.decision_var(), h); break;
    case SubscriptedVariable::Kind::Subscript: subscript_hash(v.subscript(), h); break;
  }
  h.word(s.subscripts.size());
  expression_slice_hash(s.subscripts.data(), s.subscripts.size(), h);
  h.word(s.ndim);
  h.word(s.latex ? 1 : 0);
  if (s.latex) h.text(*s.latex);
}

void array_length_hash(const ArrayLength& a, Hasher& h) {
  h.word(static_cast<std::uint64_t>(a.array.kind()));
  switch (a.array.kind()) {
    case ArrayOperand::Kind::Placeholder: placeholder_hash(a.array.placeholder(), h); break;
    case ArrayOperand::Kind::Element: element_hash(a.array.element(), h); break;
    case ArrayOperand::Kind::Subscript: subscript_hash(a.array.subscript(), h); break;
  }
  h.word(a.axis);
}

void unary_op_hash(const UnaryOp& u, Hasher& h) { expression_hash(u.operand, h); }

void condition_hash(const ConditionalExpr& c, Hasher& h) {
  check_stack();
  if (c.is_comparison()) {
    h.word(0);
    expression_hash(c.comparison().left, h);
    expression_hash(c.comparison().right, h);
  } else {
    h.word(1);
    for (const ConditionalExpr& t : c.logical().terms) condition_hash(t, h);
  }
}

void expression_hash(const Expression& e, Hasher& h) {
  check_stack();
  h.word(static_cast<std::uint64_t>(e.kind()));
  switch (e.kind()) {
    case ExprKind::NumberLit: h.f64(e.number().as_double()); break;
    case ExprKind::Placeholder: placeholder_hash(e.placeholder(), h); break;
    case ExprKind::Element: element_hash(e.element(), h); break;
    case ExprKind::DecisionVar: decision_var_hash(e.decision_var(), h); break;
    case ExprKind::Subscript: subscript_hash(e.subscript(), h); break;
    case ExprKind::ArrayLength: array_length_hash(e.array_length(), h); break;
    case ExprKind::UnaryOp: unary_op_hash(e.unary(), h); break;
    case ExprKind::BinaryOp:
      expression_hash(e.binary().left, h);
      expression_hash(e.binary().right, h);
      break;
    case ExprKind::CommutativeOp:
      expression_slice_hash(e.commutative().terms.begin(), e.commutative().terms.size(), h);
      break;
    case ExprKind::ReductionOp: {
      const ReductionOp& r = e.reduction();
      // The kind takes part as in equality: a sum and a product must never merge.
      h.word(static_cast<std::uint64_t>(r.kind));
      element_hash(r.index, h);
      h.word(r.condition ? 1 : 0);
      if (r.condition) condition_hash(*r.condition, h);
      expression_hash(r.operand, h);
      break;
    }
  }
}

}  // namespace orv
