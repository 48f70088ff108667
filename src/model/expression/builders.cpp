/*
 * Builds arithmetic nodes from two operands and simplifies as it goes. A pair of literals folds
 * into one literal, zero and one operands drop out, and plain sums and plain products take in
 * their operand or each other instead of nesting. Subtraction, division and negation are rewritten
 * as multiplying by -1 or raising to -1, so the simplifying happens only in expression_add and
 * expression_mul. An operand with its own LaTeX is never opened: it stays a whole term, so its
 * text survives. Pow and mod reject decision variables and zero divisors before they build a node.
 */
#include "model/expression/builders.hpp"

#include <cmath>

#include "error/error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/operator/commutative_op/term_list_ops.hpp"
#include "model/expression/structural.hpp"

namespace orv {

namespace {

bool is_zero_literal(const Expression& e) { return e.is_number() && e.number().is_zero(); }
bool is_one_literal(const Expression& e) { return e.is_number() && e.number().is_one(); }
bool has_latex(const Expression& e) { return expression_custom_latex(e).has_value(); }
// A commutative node of the given kind with no LaTeX of its own. The builders below append terms
// only to nodes like this.
bool is_plain(const Expression& e, CommutativeOpKind kind) {
  return e.is(ExprKind::CommutativeOp) && e.commutative().kind == kind && !e.commutative().latex;
}
bool is_plain_add(const Expression& e) { return is_plain(e, CommutativeOpKind::Add); }
bool is_plain_mul(const Expression& e) { return is_plain(e, CommutativeOpKind::Mul); }
// An integer above 0, or a float with its sign bit clear that is not 0.0 (2.5, inf).
bool is_positive_literal(const Expression& e) {
  if (!e.is_number()) return false;
  const NumericValue& v = e.number();
  return v.is_integer() ? v.i > 0 : !std::signbit(v.f) && v.f != 0.0;
}
bool is_pow(const Expression& e) { return e.is(ExprKind::BinaryOp) && e.binary().kind == BinaryOpKind::Pow; }

// A sum whose merge may have left a single term is that term.
Expression sum_or_single(Expression sum) {
  const TermList& t = sum.commutative().terms;
  if (t.size() == 1) return Expression(t[0]);
  return sum;
}

// Appends every term of `from` to `to`. Terms are read by index because `to` may append in
// place to a buffer that `from` shares.
void append_terms(TermList& to, const TermList& from) {
  for (std::size_t i = 0; i < from.size(); ++i) to.push_back(Expression(from[i]));
}

// Goes through add_op_from_terms, so even a two-term sum has its constants folded and its zero
// terms dropped.
Expression new_sum(Expression a, Expression b) {
  return Expression(add_op_from_terms(TermList(std::vector<Expression>{std::move(a), std::move(b)})));
}
Expression new_product(Expression a, Expression b) {
  return Expression(mul_op_from_terms(TermList(std::vector<Expression>{std::move(a), std::move(b)})));
}

}  // namespace

BinaryOp binary_node_new(BinaryOpKind kind, Expression left, Expression right) {
  return BinaryOp{kind, std::move(left), std::move(right), std::nullopt};
}

ComparisonOp comparison_node_new(ComparisonOpKind kind, Expression left, Expression right) {
  return ComparisonOp{kind, std::move(left), std::move(right), std::nullopt};
}

// Constants are folded before zero terms are removed, so a zero that the fold produces is removed
// as well.
CommutativeOp add_op_from_terms(TermList terms) {
  add_op_fold_constants(terms);
  add_op_remove_zero_terms(terms);
  return CommutativeOp{CommutativeOpKind::Add, std::move(terms), std::nullopt};
}

// Only constants are folded. Nothing is removed afterwards, unlike in a sum.
CommutativeOp mul_op_from_terms(TermList terms) {
  mul_op_fold_constants(terms);
  return CommutativeOp{CommutativeOpKind::Mul, std::move(terms), std::nullopt};
}

// The cases are tried in order and the first match wins: a literal pair, a zero operand, LaTeX
// operands, then plain sums. For example, (x + 2) + 3 reaches the branch for a plain sum and a
// number, which adds 3 to the sum's constant.
Expression expression_add(Expression lhs, Expression rhs) {
  if (lhs.is_number() && rhs.is_number()) return Expression(numeric_add(lhs.number(), rhs.number()));
  if (is_zero_literal(lhs)) return rhs;
  if (is_zero_literal(rhs)) return lhs;
  // The literal goes second, the same order the final case uses for operands without LaTeX.
  if (lhs.is_number() && has_latex(rhs)) return new_sum(std::move(rhs), std::move(lhs));
  // A plain sum takes a LaTeX operand as one more term. The LaTeX node itself is never merged
  // into.
  if (is_plain_add(lhs) && has_latex(rhs)) {
    add_op_push_term(lhs.commutative_mut().terms, std::move(rhs));
    return lhs;
  }
  if (is_plain_add(rhs) && has_latex(lhs)) {
    add_op_push_term(rhs.commutative_mut().terms, std::move(lhs));
    return rhs;
  }
  // Every other pairing that involves LaTeX, including a LaTeX sum, nests the operands instead of
  // merging them.
  if (has_latex(lhs) || has_latex(rhs)) return new_sum(std::move(lhs), std::move(rhs));

  // From here on neither operand has custom LaTeX.
  if (is_plain_add(lhs) && is_plain_add(rhs)) {
    TermList& left = lhs.commutative_mut().terms;
    std::optional<NumericValue> c1 = add_op_take_constant(left);
    // A copy, so the constant can be taken out without touching rhs's terms.
    TermList right = rhs.commutative().terms;
    std::optional<NumericValue> c2 = add_op_take_constant(right);
    append_terms(left, right);
    // Both constants were taken out first, so the merged list ends with one combined constant: (x
    // + 1) + (y + 2) gives x + y + 3.
    if (c1 || c2) {
      NumericValue c = c1 && c2 ? numeric_add(*c1, *c2) : (c1 ? *c1 : *c2);
      left.push_back(Expression(c));
    }
    // The combined constant can be zero, as in (x + 1) + (y - 1), and it is dropped here.
    add_op_remove_zero_terms(left);
    return sum_or_single(std::move(lhs));
  }
  if (is_plain_add(lhs) && rhs.is_number()) {
    TermList& left = lhs.commutative_mut().terms;
    add_op_add_constant(left, rhs.number());
    // (x + 1) + (-1) leaves the constant at 0. The 0 is removed, and sum_or_single returns x
    // alone.
    add_op_remove_zero_terms(left);
    return sum_or_single(std::move(lhs));
  }
  if (is_plain_add(lhs)) {
    add_op_push_term(lhs.commutative_mut().terms, std::move(rhs));
    return lhs;
  }
  if (lhs.is_number() && is_plain_add(rhs)) {
    TermList& right = rhs.commutative_mut().terms;
    add_op_add_constant(right, lhs.number());
    add_op_remove_zero_terms(right);
    return sum_or_single(std::move(rhs));
  }
  if (is_plain_add(rhs)) {
    add_op_push_term(rhs.commutative_mut().terms, std::move(lhs));
    return rhs;
  }
  // A literal goes last in a new sum: 3 + x gives x + 3.
  if (lhs.is_number()) return new_sum(std::move(rhs), std::move(lhs));
  return new_sum(std::move(lhs), std::move(rhs));
}

Expression expression_sub(Expression lhs, Expression rhs) {
  // When both operands are zero the result is integer 0, even for 0.0 - 0.0.
  if (is_zero_literal(rhs)) return is_zero_literal(lhs) ? Expression::integer(0) : lhs;
  // 0 - x becomes -1 * x with no sum around it.
  if (is_zero_literal(lhs)) return expression_mul(Expression::integer(-1), std::move(rhs));
  if (lhs.is_number() && rhs.is_number()) return Expression(numeric_sub(lhs.number(), rhs.number()));
  return expression_add(std::move(lhs), expression_mul(Expression::integer(-1), std::move(rhs)));
}

// Follows the same order of cases as expression_add, and also merges two powers of an equal base.
// Literal factors go first: x * 3 gives 3 * x.
Expression expression_mul(Expression lhs, Expression rhs) {
  if (lhs.is_number() && rhs.is_number()) return Expression(numeric_mul(lhs.number(), rhs.number()));
  // Any zero literal gives integer 0, even 0.0 * x.
  if (is_zero_literal(lhs) || is_zero_literal(rhs)) return Expression::integer(0);
  if (is_one_literal(rhs)) return lhs;
  if (is_one_literal(lhs)) return rhs;
  if (rhs.is_number() && has_latex(lhs)) return new_product(std::move(rhs), std::move(lhs));
  if (is_plain_mul(lhs) && has_latex(rhs)) {
    // Appended directly, with no folding against the LaTeX factor.
    lhs.commutative_mut().terms.push_back(std::move(rhs));
    return lhs;
  }
  if (is_plain_mul(rhs) && has_latex(lhs)) {
    rhs.commutative_mut().terms.push_back(std::move(lhs));
    return rhs;
  }
  if (has_latex(lhs) || has_latex(rhs)) return new_product(std::move(lhs), std::move(rhs));

  // From here on neither operand has custom LaTeX.
  if (is_pow(lhs) && is_pow(rhs) && expression_eq(lhs.binary().left, rhs.binary().left)) {
    BinaryOp& left = lhs.binary_mut();
    Expression exponent = expression_add(std::move(left.right), Expression(rhs.binary().right));
    // Adding exponents can leave a decision variable under a power it may not have.
    if (expression_contains_decision_var(left.left) && !is_positive_literal(exponent))
      modeling_error("a decision variable can be raised to only a positive power");
    return Expression(binary_node_new(BinaryOpKind::Pow, std::move(left.left), std::move(exponent)));
  }
  // The right product's coefficient is multiplied into the left product before the rest of its
  // factors are appended, so (2x) * (3y) gives 6xy.
  if (is_plain_mul(lhs) && is_plain_mul(rhs)) {
    TermList right = rhs.commutative().terms;
    std::optional<NumericValue> c = mul_op_take_coefficient(right);
    TermList& left = lhs.commutative_mut().terms;
    if (c) mul_op_mul_constant(left, *c);
    append_terms(left, right);
    return lhs;
  }
  // (2x) * 3 scales the coefficient to give 6x instead of adding a factor.
  if (is_plain_mul(lhs) && rhs.is_number()) {
    mul_op_mul_constant(lhs.commutative_mut().terms, rhs.number());
    return lhs;
  }
  if (is_plain_mul(lhs)) {
    lhs.commutative_mut().terms.push_back(std::move(rhs));
    return lhs;
  }
  if (lhs.is_number() && is_plain_mul(rhs)) {
    mul_op_mul_constant(rhs.commutative_mut().terms, lhs.number());
    return rhs;
  }
  if (rhs.is_number()) return new_product(std::move(rhs), std::move(lhs));
  // A plain product on the right takes lhs as its last factor: x * (y z) lists y, z, x.
  if (is_plain_mul(rhs)) {
    rhs.commutative_mut().terms.push_back(std::move(lhs));
    return rhs;
  }
  return new_product(std::move(lhs), std::move(rhs));
}

Expression expression_div(Expression dividend, Expression divisor) {
  // The zero check comes before pow so the message speaks of division. Dividing by anything that
  // holds a decision variable fails inside expression_pow, because -1 is not a positive exponent.
  // 6 / 2 gives the product 6 * 2^-1, not the literal 3.
  if (is_zero_literal(divisor)) raise(ErrorKind::ZeroDivisionError, "division by zero");
  Expression inverse = expression_pow(std::move(divisor), Expression::integer(-1));
  return expression_mul(std::move(dividend), std::move(inverse));
}

// Never simplifies: even 2 ** 3 builds a Pow node.
Expression expression_pow(Expression base, Expression exponent) {
  if (expression_contains_decision_var(exponent)) modeling_error("the exponent contains a decision variable");
  // x ** 2 passes, while x ** 0, x ** -1 and x ** n with a placeholder n fail, since only positive
  // literals count.
  if (expression_contains_decision_var(base) && !is_positive_literal(exponent))
    modeling_error("a decision variable can be raised to only a positive power");
  // Only a literal exponent with its sign bit set is caught, so 0 ** -1 fails but 0 ** n with a
  // placeholder n is built.
  if (is_zero_literal(base) && exponent.is_number() && exponent.number().sign_bit())
    raise(ErrorKind::ZeroDivisionError, "zero cannot be raised to a negative power");
  return Expression(binary_node_new(BinaryOpKind::Pow, std::move(base), std::move(exponent)));
}

Expression expression_mod(Expression dividend, Expression divisor) {
  // Both sides are checked, whereas pow allows a decision variable in a base raised to a positive
  // literal.
  if (expression_contains_decision_var(dividend) || expression_contains_decision_var(divisor))
    modeling_error("the modulo op contains a decision variable");
  if (is_zero_literal(divisor)) raise(ErrorKind::ZeroDivisionError, "modulo by zero");
  return Expression(binary_node_new(BinaryOpKind::Mod, std::move(dividend), std::move(divisor)));
}

Expression expression_neg(Expression e) {
  if (e.is_number()) return Expression(numeric_neg(e.number()));
  return expression_mul(Expression::integer(-1), std::move(e));
}

}  // namespace orv
