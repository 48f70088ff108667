#pragma once
// The rebuilding walk: a node again, of the same kind, from parts that the caller puts in place
// of the old ones. The parts are asked for in the canonical order, and the node is then made by
// the constructor of its kind, so that the result obeys the rules of a tree built from Python:
// no decision variable in a unary operand, a reduction's condition or a subscript, no more
// subscripts than dimensions, a scalar subscript, an axis in range. Rebuilt nodes carry no LaTeX
// text; an array length whose array comes back equal is kept whole, texts included.
#include "model/expression/tree.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv::walk {

// What a rebuilding walk puts in place of each part of a node.
class Parts {
 public:
  virtual Expression expression(const Expression& e) = 0;
  virtual ConditionalExpr condition(const ConditionalExpr& c) = 0;
  // The index of a sum or product.
  virtual Element index(const Element& e) = 0;
  // What a subscript subscripts.
  virtual SubscriptedVariable variable(const SubscriptedVariable& v) = 0;
  // The array of an array length.
  virtual ArrayOperand array(const ArrayOperand& a) = 0;

 protected:
  ~Parts() = default;
};

namespace detail {
// One function per kind, out of line, so that each level of a deep tree only pays the stack of
// what its own node needs.
Expression rebuild_unary(const UnaryOp& u, Parts& parts);
Expression rebuild_binary(const BinaryOp& b, Parts& parts);
Expression rebuild_commutative(const CommutativeOp& c, Parts& parts);
Expression rebuild_reduction(const ReductionOp& r, Parts& parts);
Expression rebuild_subscript(const Subscript& s, Parts& parts);
Expression rebuild_array_length(const Expression& node, Parts& parts);
ConditionalExpr rebuild_comparison(const ComparisonOp& c, Parts& parts);
ConditionalExpr rebuild_logical(const LogicalOp& l, Parts& parts);
}  // namespace detail

// A leaf (a literal, placeholder, element or decision variable) has no parts and comes back as
// it is. Inline, so that a walk that rebuilds level by level adds no frame of its own.
inline Expression rebuild(const Expression& node, Parts& parts) {
  return visit(node, overloaded{
                         [&](const UnaryOp& u) { return detail::rebuild_unary(u, parts); },
                         [&](const BinaryOp& b) { return detail::rebuild_binary(b, parts); },
                         [&](const CommutativeOp& c) { return detail::rebuild_commutative(c, parts); },
                         [&](const ReductionOp& r) { return detail::rebuild_reduction(r, parts); },
                         [&](const Subscript& s) { return detail::rebuild_subscript(s, parts); },
                         [&](const ArrayLength&) { return detail::rebuild_array_length(node, parts); },
                         [&](const auto&) { return node; },
                     });
}

inline ConditionalExpr rebuild(const ConditionalExpr& node, Parts& parts) {
  return visit(node, overloaded{
                         [&](const ComparisonOp& c) { return detail::rebuild_comparison(c, parts); },
                         [&](const LogicalOp& l) { return detail::rebuild_logical(l, parts); },
                     });
}

}  // namespace orv::walk
