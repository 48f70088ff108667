#pragma once
// The canonical walk of an expression tree: pre-order, left to right, one fixed order for
// every query that looks for placeholders, elements or decision variables.
//
// A visitor derives from walk::Steps<Itself> and redefines the steps it cares about; the walk
// functions call the visitor's steps at placeholders, elements, decision variables, array
// lengths and reductions, and descend everywhere else themselves. Visitors that look at every
// node also get the other nodes (literals, subscripts, operators, conditions) through hooks
// that run before the node's parts are walked. Nothing here changes the tree or fails (beyond
// RecursionError on absurdly deep trees).
#include "model/expression/tree.hpp"
#include "util/stack_guard.hpp"

namespace orv::walk {

template <class V>
void expression(V& v, const Expression& e);
template <class V>
void condition(V& v, const ConditionalExpr& c);
template <class V>
void subscript(V& v, const Subscript& s);

// The set an element runs over: a range walks its ends, a placeholder takes the placeholder
// step, a parent element the element step (so chains are followed), a subscript its walk.
template <class V>
void element_set(V& v, const BelongTo& b) {
  check_stack();
  switch (b.kind()) {
    case BelongTo::Kind::Range:
      expression(v, b.range().start);
      expression(v, b.range().end);
      return;
    case BelongTo::Kind::Placeholder: v.placeholder(b.placeholder()); return;
    case BelongTo::Kind::Element: v.element(b.element()); return;
    case BelongTo::Kind::Subscript: subscript(v, b.subscript()); return;
  }
}

template <class V>
void bound(V& v, const DecisionVarBound& b) {
  switch (b.kind()) {
    case DecisionVarBound::Kind::Expression: expression(v, b.expression()); return;
    case DecisionVarBound::Kind::Placeholder: v.placeholder(b.placeholder()); return;
    case DecisionVarBound::Kind::Subscript: subscript(v, b.subscript()); return;
  }
}

// A decision variable's shape, then its upper bound, then its lower bound.
template <class V>
void decision_var_parts(V& v, const DecisionVar& d) {
  for (const Expression& s : d.shape) expression(v, s);
  bound(v, d.upper_bound);
  bound(v, d.lower_bound);
}

template <class V>
void array_operand(V& v, const ArrayOperand& a) {
  switch (a.kind()) {
    case ArrayOperand::Kind::Placeholder: v.placeholder(a.placeholder()); return;
    case ArrayOperand::Kind::Element: v.element(a.element()); return;
    case ArrayOperand::Kind::Subscript: subscript(v, a.subscript()); return;
  }
}

template <class V>
void subscripted_variable(V& v, const SubscriptedVariable& s) {
  switch (s.kind()) {
    case SubscriptedVariable::Kind::Placeholder: v.placeholder(s.placeholder()); return;
    case SubscriptedVariable::Kind::Element: v.element(s.element()); return;
    case SubscriptedVariable::Kind::Variable: v.decision_var(s.decision_var()); return;
    case SubscriptedVariable::Kind::Subscript: subscript(v, s.subscript()); return;
  }
}

// What is subscripted, then each subscript.
template <class V>
void subscript(V& v, const Subscript& s) {
  check_stack();
  v.subscript_node(s);
  subscripted_variable(v, s.variable);
  for (const Expression& x : s.subscripts) expression(v, x);
}

// A comparison's left then right side; a connective's terms in order.
template <class V>
void condition(V& v, const ConditionalExpr& c) {
  check_stack();
  v.condition_node(c);
  if (c.is_comparison()) {
    expression(v, c.comparison().left);
    expression(v, c.comparison().right);
    return;
  }
  for (const ConditionalExpr& t : c.logical().terms) condition(v, t);
}

template <class V>
void expression(V& v, const Expression& e) {
  check_stack();
  switch (e.kind()) {
    case ExprKind::NumberLit: v.number_lit(e.number()); return;
    case ExprKind::Placeholder: v.placeholder(e.placeholder()); return;
    case ExprKind::Element: v.element(e.element()); return;
    case ExprKind::DecisionVar: v.decision_var(e.decision_var()); return;
    case ExprKind::Subscript: subscript(v, e.subscript()); return;
    case ExprKind::ArrayLength: v.array_length(e.array_length()); return;
    case ExprKind::UnaryOp:
      v.operator_node(e);
      expression(v, e.unary().operand);
      return;
    case ExprKind::BinaryOp:
      v.operator_node(e);
      expression(v, e.binary().left);
      expression(v, e.binary().right);
      return;
    case ExprKind::CommutativeOp:
      v.operator_node(e);
      for (const Expression& t : e.commutative().terms) expression(v, t);
      return;
    case ExprKind::ReductionOp: v.reduction(e.reduction()); return;
  }
}

// The default steps: placeholders are passed over, an element walks the set it runs over, a
// decision variable walks its shape and bounds, an array length its array, and a reduction
// takes its index (through reduction_index), its condition, then its operand. The hooks do
// nothing.
template <class D>
struct Steps {
  void number_lit(const NumericValue&) {}
  void subscript_node(const Subscript&) {}
  void operator_node(const Expression&) {}  // a unary, binary or commutative node
  void condition_node(const ConditionalExpr&) {}
  void placeholder(const Placeholder&) {}
  void element(const Element& e) { element_set(self(), e.belong_to); }
  void reduction_index(const Element& e) { self().element(e); }
  void decision_var(const DecisionVar& d) { decision_var_parts(self(), d); }
  void array_length(const ArrayLength& a) { array_operand(self(), a.array); }
  void reduction(const ReductionOp& r) {
    self().reduction_index(r.index);
    if (r.condition) condition(self(), *r.condition);
    expression(self(), r.operand);
  }

 private:
  D& self() { return static_cast<D&>(*this); }
};

}  // namespace orv::walk
