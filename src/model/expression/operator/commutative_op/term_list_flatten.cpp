/*
 * Builds flattened copies of sums and products from their term lists. add_op_flatten recurses into
 * nested sums and routes every term through the sum helpers, so literals collect in one trailing
 * literal and zeros are dropped. mul_op_flatten recurses into nested products, moves each nested
 * coefficient into the leading literal, and merges neighbouring powers that have equal bases. Each
 * level of recursion calls check_stack first.
 */
#include "model/expression/operator/commutative_op/term_list_flatten.hpp"

#include <optional>
#include <utility>

#include "model/expression/builders.hpp"
#include "model/expression/operator/commutative_op/term_list_ops.hpp"
#include "model/expression/structural.hpp"
#include "util/stack_guard.hpp"

namespace orv {

namespace {

bool is_commutative_of(const Expression& e, CommutativeOpKind kind) {
  return e.kind() == ExprKind::CommutativeOp && e.commutative().kind == kind;
}

bool is_power(const Expression& e) { return e.kind() == ExprKind::BinaryOp && e.binary().kind == BinaryOpKind::Pow; }

}  // namespace

// Example: terms [AddOp(a, 2), AddOp(b, 3)] give [a, 2], then b is placed before the literal to
// give [a, b, 2], and 3 is added to it, giving [a, b, 5].
CommutativeOp add_op_flatten(const CommutativeOp& op) {
  check_stack();
  TermList out;
  for (const Expression& t : op.terms) {
    if (t.is_number()) {
      add_op_add_constant(out, t.number());
    } else if (is_commutative_of(t, CommutativeOpKind::Add)) {
      CommutativeOp inner = add_op_flatten(t.commutative());
      for (const Expression& u : inner.terms) add_op_push_term(out, u);
    } else {
      add_op_push_term(out, t);
    }
  }
  // Zero literals left by the sums are removed: 2 + (-2) + a ends as [a].
  add_op_remove_zero_terms(out);
  return CommutativeOp{CommutativeOpKind::Add, std::move(out), std::nullopt};
}

// A literal standing directly in this list is copied where it stands; only the coefficients of
// nested products go through mul_op_mul_constant.
CommutativeOp mul_op_flatten(const CommutativeOp& op) {
  check_stack();
  TermList out;
  const std::size_t n = op.terms.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Expression& t = op.terms[i];
    if (is_power(t)) {
      // Only a neighbour in this list merges, and each power merges at most once.
      if (i + 1 < n && is_power(op.terms[i + 1]) && expression_eq(t.binary().left, op.terms[i + 1].binary().left)) {
        const BinaryOp& u = op.terms[i + 1].binary();
        out.push_back(Expression(
            binary_node_new(BinaryOpKind::Pow, t.binary().left, expression_add(t.binary().right, u.right))));
        ++i;
      } else {
        out.push_back(t);
      }
    } else if (is_commutative_of(t, CommutativeOpKind::Mul)) {
      CommutativeOp inner = mul_op_flatten(t.commutative());
      // The nested coefficient is taken out before the factors are copied, and taking it reorders
      // them: a nested [3, y, z] yields coefficient 3 and appends z, y.
      if (std::optional<NumericValue> c = mul_op_take_coefficient(inner.terms)) mul_op_mul_constant(out, *c);
      for (const Expression& u : inner.terms) out.push_back(u);
    } else {
      out.push_back(t);
    }
  }
  return CommutativeOp{CommutativeOpKind::Mul, std::move(out), std::nullopt};
}

}  // namespace orv
