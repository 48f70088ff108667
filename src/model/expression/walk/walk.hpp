#pragma once
// Walks over expression trees. Which one to use:
//
// - walk::visit(node, f): f(record) for the record a node holds. A node is an Expression, a
//   ConditionalExpr or an operand variant (BelongTo, SubscriptedVariable, ArrayOperand,
//   DecisionVarBound); any std::variant works as well. For dispatching on a kind, and the step
//   through which every other walk goes down the tree.
// - walk::visit_pair(a, b, f): f(record, record) when two nodes hold the same kind, false
//   otherwise. For comparing trees.
// - walk::Fold<D>: a visitor whose members return a value for their record, computed from the
//   values of the parts they ask for with fold(part) (post-order). For a value per tree (the
//   degree); a member may stop early or pass over a part. A fold that remembers the value of a
//   node (the decision-variable test, the serialiser's node ids) asks for its parts through its
//   remembering entry instead, which visits.
// - walk::Steps<D> with walk::canonical(v, node): the canonical walk, pre-order and left to
//   right, that calls the visitor's steps at placeholders, elements, decision variables, array
//   lengths and reductions and its node() hook at every node. For the queries that look for
//   placeholders, elements or variables. A definition (an element's set, a decision variable's
//   shape and bounds, a placeholder's shape) is copied into every use of its variable while its
//   expressions stay shared, so the walk meets them once per use: each goes through the
//   visitor's definition_part(), where walk::OnceSteps walks a shared one only the first time.
// - walk::rebuild (rebuild.hpp): the node again, from replaced parts, through the constructor of
//   its kind. For rewriting.
//
// walk::visit checks the stack, so every walk raises RecursionError on an absurdly deep tree
// instead of overflowing; a member that recurses through its own public entry keeps the check
// if that entry visits. Nothing here changes the tree.
#include <cstddef>
#include <type_traits>
#include <unordered_set>
#include <variant>

#include "model/expression/tree.hpp"
#include "util/stack_guard.hpp"

namespace orv::walk {

namespace detail {

template <class T>
const T& unbox(const T& v) {
  return v;
}
template <class T>
const T& unbox(const Rc<T>& v) {
  return *v;
}

// f(record) for the alternative that `v` holds.
template <std::size_t I = 0, class Var, class F>
[[gnu::always_inline]] inline decltype(auto) dispatch(const Var& v, F&& f) {
  if constexpr (I + 1 < std::variant_size_v<Var>) {
    if (v.index() != I) return dispatch<I + 1>(v, f);
  }
  return f(unbox(*std::get_if<I>(&v)));
}

// The record of `v`, known to hold the alternative whose record is R.
template <class R, class Var, std::size_t I = 0>
const R& same_kind(const Var& v) {
  using Alt = std::variant_alternative_t<I, Var>;
  if constexpr (std::is_same_v<std::remove_cvref_t<decltype(unbox(std::declval<const Alt&>()))>, R>)
    return unbox(*std::get_if<I>(&v));
  else
    return same_kind<R, Var, I + 1>(v);
}

// The std::variant that a node keeps its record in. Templates, so that no record is taken for
// the expression or condition that it converts into.
template <class N>
  requires std::is_same_v<N, Expression> || std::is_same_v<N, ConditionalExpr>
const auto& alternatives(const N& n) {
  return n.node().v;
}
template <class... T>
const std::variant<T...>& alternatives(const std::variant<T...>& v) {
  return v;
}
template <class N>
  requires requires(const N& n) { n.v.index(); }
const auto& alternatives(const N& n) {
  return n.v;
}

}  // namespace detail

// What walk::visit accepts: an expression, a condition, an operand variant or a std::variant.
template <class N>
concept Variant = requires(const N& n) { detail::alternatives(n); };

// The records whose parts are a left and a right side (powers, remainders, comparisons), and
// those whose parts are a list of terms (sums, products, minima, maxima, connectives): most
// walks treat each group alike.
template <class R>
concept TwoSided = requires(const R& r) {
  r.left;
  r.right;
};
template <class R>
concept WithTerms = requires(const R& r) { r.terms; };

// An overload set of lambdas, for a visit that treats each kind its own way.
template <class... F>
struct overloaded : F... {
  using F::operator()...;
};
template <class... F>
overloaded(F...) -> overloaded<F...>;

// The place of a node's kind in its variant (the word that hashing writes for it).
template <class Node>
std::size_t kind_index(const Node& node) {
  return detail::alternatives(node).index();
}

// visit and visit_pair are always inlined, with the visitor's member, into the function that
// walks, so that a member whose last act is to walk a part ends in a jump: long chains of unary
// nodes or of last parts then walk in constant stack.
template <class Node, class F>
[[gnu::always_inline]] inline decltype(auto) visit(const Node& node, F&& f) {
  check_stack();
  return detail::dispatch(detail::alternatives(node), f);
}

template <class Node, class F>
[[gnu::always_inline]] inline bool visit_pair(const Node& a, const Node& b, F&& f) {
  const auto& x = detail::alternatives(a);
  const auto& y = detail::alternatives(b);
  if (x.index() != y.index()) return false;
  check_stack();
  return detail::dispatch(x, [&y, &f](const auto& record) -> bool {
    using Alt = std::remove_cvref_t<decltype(record)>;
    return f(record, detail::same_kind<Alt>(y));
  });
}

template <class D>
struct Fold {
  // The value of a part: D's member for the record that the part holds.
  template <class Node>
  decltype(auto) fold(const Node& part) {
    return visit(part, static_cast<D&>(*this));
  }
};

// A literal, placeholder, element or decision variable: a node that a walk or a comparison takes
// in constant time, apart from the definitions it holds (which are definition parts themselves),
// so not worth remembering.
inline bool plain_node(const Expression& e) {
  switch (e.kind()) {
    case ExprKind::NumberLit:
    case ExprKind::Placeholder:
    case ExprKind::Element:
    case ExprKind::DecisionVar: return true;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------------
// The canonical walk.

template <class V, Variant Node>
void canonical(V& v, const Node& node);
template <class V, class R>
void canonical(V& v, const R& r);

// The parts of each record in canonical order. A placeholder's shape is not one of them; a
// decision variable's upper bound comes before its lower one; a reduction's index takes the
// reduction_index step.
template <class V>
void parts(V&, const NumericValue&) {}
template <class V>
void parts(V&, const Placeholder&) {}
// A part of a definition: a plain node is walked as any other; the visitor's definition_part()
// takes the others.
template <class V>
void definition_part(V& v, const Expression& e) {
  if (plain_node(e))
    canonical(v, e);
  else
    v.definition_part(e);
}
template <class V>
void parts(V& v, const Range& r) {
  definition_part(v, r.start);
  definition_part(v, r.end);
}
template <class V>
void parts(V& v, const Subscript& s) {
  canonical(v, s.variable);
  for (const Expression& x : s.subscripts) canonical(v, x);
}
// A subscript that a definition holds by value: its subscripts are definition parts.
template <class V>
void definition_subscript(V& v, const Subscript& s) {
  v.node(s);
  canonical(v, s.variable);
  for (const Expression& x : s.subscripts) definition_part(v, x);
}
template <class V>
void parts(V& v, const Element& e) {
  visit(e.belong_to, overloaded{
                         [&v](const Subscript& s) { definition_subscript(v, s); },
                         [&v](const auto& r) { canonical(v, r); },
                     });
}
template <class V>
void definition_bound(V& v, const DecisionVarBound& b) {
  if (b.kind() == DecisionVarBound::Kind::Expression && !plain_node(b.expression()))
    v.definition_part(b.expression());
  else if (b.kind() == DecisionVarBound::Kind::Subscript)
    definition_subscript(v, b.subscript());
  else
    canonical(v, b);
}
template <class V>
void parts(V& v, const DecisionVar& d) {
  for (const Expression& s : d.shape) definition_part(v, s);
  definition_bound(v, d.upper_bound);
  definition_bound(v, d.lower_bound);
}
template <class V>
void parts(V& v, const ArrayLength& a) {
  canonical(v, a.array);
}
template <class V>
void parts(V& v, const UnaryOp& u) {
  canonical(v, u.operand);
}
template <class V, TwoSided R>
void parts(V& v, const R& r) {
  canonical(v, r.left);
  canonical(v, r.right);
}
template <class V, WithTerms R>
void parts(V& v, const R& r) {
  for (const auto& t : r.terms) canonical(v, t);
}
template <class V>
void parts(V& v, const ReductionOp& r) {
  v.node(r.index);
  v.reduction_index(r.index);
  if (r.condition) canonical(v, *r.condition);
  canonical(v, r.operand);
}

// A node: the record it holds. An expression or a condition is one call of its own, so that a
// level of a deep tree costs only the steps of one record; an operand variant is walked within
// its owner's call.
template <class V, Variant Node>
[[gnu::noinline]] void canonical_call(V& v, const Node& node) {
  visit(node, [&v](const auto& r) { canonical(v, r); });
}
template <class V, Variant Node>
void canonical(V& v, const Node& node) {
  if constexpr (std::is_same_v<Node, Expression> || std::is_same_v<Node, ConditionalExpr>)
    canonical_call(v, node);
  else
    visit(node, [&v](const auto& r) { canonical(v, r); });
}

// A record: its hook, then its step: the visitor's own for the records that queries look for,
// its parts for the others. A range is only an element's set: no node of its own.
template <class V, class R>
void canonical(V& v, const R& r) {
  if constexpr (std::is_same_v<R, Range>) {
    parts(v, r);
  } else {
    v.node(r);
    if constexpr (std::is_same_v<R, Placeholder>)
      v.placeholder(r);
    else if constexpr (std::is_same_v<R, Element>)
      v.element(r);
    else if constexpr (std::is_same_v<R, DecisionVar>)
      v.decision_var(r);
    else if constexpr (std::is_same_v<R, ArrayLength>)
      v.array_length(r);
    else if constexpr (std::is_same_v<R, ReductionOp>)
      v.reduction(r);
    else
      parts(v, r);
  }
}

// The default steps: a placeholder is passed over (its shape is not entered); an element, a
// decision variable, an array length and a reduction walk their parts; a definition part is
// walked at every meeting. node() does nothing.
template <class D>
struct Steps {
  template <class R>
  void node(const R&) {}
  void placeholder(const Placeholder&) {}
  void element(const Element& e) { parts(self(), e); }
  void reduction_index(const Element& e) { self().element(e); }
  void decision_var(const DecisionVar& d) { parts(self(), d); }
  void array_length(const ArrayLength& a) { parts(self(), a); }
  void reduction(const ReductionOp& r) { parts(self(), r); }
  void definition_part(const Expression& e) { canonical(self(), e); }

 private:
  D& self() { return static_cast<D&>(*this); }
};

// Steps whose outcome a second walk of the same part cannot change (sets that keep the first
// entry, checks that ask the same question again): a definition part shared by several uses is
// walked at its first meeting only. Nodes are immutable and alive for the walk, so their
// address names them.
template <class D>
struct OnceSteps : Steps<D> {
  void definition_part(const Expression& e) {
    if (walked_.insert(&e.node()).second) canonical(static_cast<D&>(*this), e);
  }

 private:
  std::unordered_set<const ExprNode*> walked_;
};

}  // namespace orv::walk
