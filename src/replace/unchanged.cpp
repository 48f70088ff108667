/*
 * Decides whether a replacer's result equals the node it was offered by walking the two trees in
 * pairs with RecordsEq. Wherever the result and the node are the same node object, including
 * shared children met during the walk, it falls back to self_eq. self_eq walks that node against
 * itself once and caches the answer by node address, in self_eq_ for expressions and cond_self_eq_
 * for conditions. Each UnchangedTest keeps its caches for as long as it lives.
 */
#include "replace/unchanged.hpp"

#include "model/expression/structural.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

// The answer for `key`, computed the first time it is asked for.
template <class Node, class F>
bool remembered(std::unordered_map<const Node*, bool>& answers, const Node* key, F&& compute) {
  // The lookup and the insert are separate because compute() may recurse into remembered for child
  // nodes and add their entries to the same map first; the entry for `key` is written only once
  // compute has returned.
  auto found = answers.find(key);
  if (found != answers.end()) return found->second;
  const bool eq = compute();
  answers.emplace(key, eq);
  return eq;
}

}  // namespace

// Operators compare their kinds and their children by child_eq; the other records (leaves,
// subscripts, array lengths) by structural equality.
struct UnchangedTest::RecordsEq {
  UnchangedTest& test;

  bool operator()(const UnaryOp& a, const UnaryOp& b) const {
    return a.kind == b.kind && test.child_eq(a.operand, b.operand);
  }
  template <walk::TwoSided R>
  bool operator()(const R& a, const R& b) const {
    return a.kind == b.kind && test.child_eq(a.left, b.left) && test.child_eq(a.right, b.right);
  }
  template <walk::WithTerms R>
  bool operator()(const R& a, const R& b) const {
    if (a.kind != b.kind || a.terms.size() != b.terms.size()) return false;
    for (std::size_t i = 0; i < a.terms.size(); ++i)
      if (!test.child_eq(a.terms[i], b.terms[i])) return false;
    return true;
  }
  bool operator()(const ReductionOp& a, const ReductionOp& b) const {
    // The reduction's index is compared with element_eq directly, not through child_eq, so its
    // answer is never cached.
    if (a.kind != b.kind || !element_eq(a.index, b.index)) return false;
    // An absent condition equals only another absent condition; this check must come first so that
    // the dereference below sees both present.
    if (a.condition.has_value() != b.condition.has_value()) return false;
    if (a.condition && !test.child_eq(*a.condition, *b.condition)) return false;
    return test.child_eq(a.operand, b.operand);
  }
  template <class R>
  bool operator()(const R& a, const R& b) const {
    return RecordEq{}(a, b);
  }
};

bool UnchangedTest::child_eq(const Expression& a, const Expression& b) {
  // A shared child needs no pairwise walk; the answer is whether it equals itself, which is false
  // only if a NaN literal lies inside it.
  if (a.same_node(b)) return self_eq(a);
  return expression_eq(a, b);
}

bool UnchangedTest::child_eq(const ConditionalExpr& a, const ConditionalExpr& b) {
  // Conditions count as shared when their node addresses match; distinct ones go back through
  // operator(), so shared nodes deeper down are still cut short.
  if (&a.node() == &b.node()) return self_eq(a);
  return (*this)(a, b);
}

bool UnchangedTest::self_eq(const Expression& e) {
  // The node is walked against itself, so every child_eq inside sees a shared child and takes its
  // answer from the cache; a chain of n nodes offered one by one costs n self-walks in all, not n
  // squared.
  return remembered(self_eq_, &e.node(), [&] { return walk::visit_pair(e, e, RecordsEq{*this}); });
}

bool UnchangedTest::self_eq(const ConditionalExpr& c) {
  return remembered(cond_self_eq_, &c.node(), [&] { return walk::visit_pair(c, c, RecordsEq{*this}); });
}

bool UnchangedTest::operator()(const Expression& result, const Expression& node) {
  if (result.same_node(node)) return self_eq(node);
  return walk::visit_pair(result, node, RecordsEq{*this});
}

bool UnchangedTest::operator()(const ConditionalExpr& result, const ConditionalExpr& node) {
  if (&result.node() == &node.node()) return self_eq(node);
  return walk::visit_pair(result, node, RecordsEq{*this});
}

}  // namespace orv
