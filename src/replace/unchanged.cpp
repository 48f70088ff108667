#include "replace/unchanged.hpp"

#include <algorithm>
#include <vector>

#include "model/expression/structural.hpp"
#include "util/stack_guard.hpp"

namespace orv {

bool UnchangedTest::child_eq(const Expression& a, const Expression& b) {
  if (a.same_node(b)) return self_eq(a);
  return expression_eq(a, b);
}

bool UnchangedTest::child_eq(const ConditionalExpr& a, const ConditionalExpr& b) {
  if (&a.node() == &b.node()) return self_eq(a);
  return (*this)(a, b);
}

namespace {

// The answer for `key`, computed the first time it is asked for.
template <class Node, class F>
bool remembered(std::unordered_map<const Node*, bool>& answers, const Node* key, F&& compute) {
  auto found = answers.find(key);
  if (found != answers.end()) return found->second;
  const bool eq = compute();
  answers.emplace(key, eq);
  return eq;
}

}  // namespace

bool UnchangedTest::self_eq(const ConditionalExpr& c) {
  check_stack();
  return remembered(cond_self_eq_, &c.node(), [&] {
    if (c.is_comparison()) return self_eq(c.comparison().left) && self_eq(c.comparison().right);
    const std::vector<ConditionalExpr>& terms = c.logical().terms;
    return std::all_of(terms.begin(), terms.end(), [&](const ConditionalExpr& t) { return self_eq(t); });
  });
}

bool UnchangedTest::self_eq(const Expression& e) {
  check_stack();
  return remembered(self_eq_, &e.node(), [&] {
    switch (e.kind()) {
      case ExprKind::NumberLit:
      case ExprKind::Placeholder:
      case ExprKind::Element:
      case ExprKind::DecisionVar:
      case ExprKind::Subscript:
      case ExprKind::ArrayLength: return expression_eq(e, e);
      case ExprKind::UnaryOp: return self_eq(e.unary().operand);
      case ExprKind::BinaryOp: return self_eq(e.binary().left) && self_eq(e.binary().right);
      case ExprKind::CommutativeOp: {
        const TermList& terms = e.commutative().terms;
        return std::all_of(terms.begin(), terms.end(), [&](const Expression& t) { return self_eq(t); });
      }
      case ExprKind::ReductionOp: {
        const ReductionOp& r = e.reduction();
        return element_eq(r.index, r.index) && (!r.condition || self_eq(*r.condition)) && self_eq(r.operand);
      }
    }
    return true;
  });
}

bool UnchangedTest::operator()(const Expression& result, const Expression& node) {
  check_stack();
  if (result.same_node(node)) return self_eq(node);
  if (result.kind() != node.kind()) return false;
  switch (node.kind()) {
    case ExprKind::UnaryOp:
      return result.unary().kind == node.unary().kind && child_eq(result.unary().operand, node.unary().operand);
    case ExprKind::BinaryOp: {
      const BinaryOp& a = result.binary();
      const BinaryOp& b = node.binary();
      return a.kind == b.kind && child_eq(a.left, b.left) && child_eq(a.right, b.right);
    }
    case ExprKind::CommutativeOp: {
      const CommutativeOp& a = result.commutative();
      const CommutativeOp& b = node.commutative();
      if (a.kind != b.kind || a.terms.size() != b.terms.size()) return false;
      for (std::size_t i = 0; i < a.terms.size(); ++i)
        if (!child_eq(a.terms[i], b.terms[i])) return false;
      return true;
    }
    case ExprKind::ReductionOp: {
      const ReductionOp& a = result.reduction();
      const ReductionOp& b = node.reduction();
      if (a.kind != b.kind || !element_eq(a.index, b.index)) return false;
      if (a.condition.has_value() != b.condition.has_value()) return false;
      if (a.condition && !child_eq(*a.condition, *b.condition)) return false;
      return child_eq(a.operand, b.operand);
    }
    default: return expression_eq(result, node);
  }
}

bool UnchangedTest::operator()(const ConditionalExpr& result, const ConditionalExpr& node) {
  check_stack();
  if (&result.node() == &node.node()) return self_eq(node);
  if (result.kind() != node.kind()) return false;
  if (node.is_comparison()) {
    const ComparisonOp& a = result.comparison();
    const ComparisonOp& b = node.comparison();
    return a.kind == b.kind && child_eq(a.left, b.left) && child_eq(a.right, b.right);
  }
  const LogicalOp& a = result.logical();
  const LogicalOp& b = node.logical();
  if (a.kind != b.kind || a.terms.size() != b.terms.size()) return false;
  for (std::size_t i = 0; i < a.terms.size(); ++i)
    if (!child_eq(a.terms[i], b.terms[i])) return false;
  return true;
}

}  // namespace orv
