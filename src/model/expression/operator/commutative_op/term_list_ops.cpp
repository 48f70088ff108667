/*
 * Edits term lists in place so that a sum keeps its literal at the end and a product keeps its
 * coefficient at the front. Changes go through pop_back and push_back, or through edit with a
 * lambda over the underlying vector. Literals are combined with numeric_add and numeric_mul.
 */
#include "model/expression/operator/commutative_op/term_list_ops.hpp"

#include <algorithm>

namespace orv {

// Removes and returns the first literal. When it is not last, the last term fills its slot: [2, a,
// b] returns 2 and leaves [b, a]. With no literal, nullopt is returned and the list is unchanged.
std::optional<NumericValue> add_op_take_constant(TermList& terms) {
  const std::size_t n = terms.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (!terms[i].is_number()) continue;
    NumericValue v = terms[i].number();
    if (i + 1 == n) {
      terms.pop_back();
    } else {
      terms.edit([&](std::vector<Expression>& t) {
        t[i] = std::move(t.back());
        t.pop_back();
      });
    }
    return v;
  }
  return std::nullopt;
}

// Example: [a, 2] plus 3 gives [a, 5], and [a] plus 3 gives [a, 3]; a sum of zero stays in the
// list.
void add_op_add_constant(TermList& terms, NumericValue value) {
  if (!terms.empty() && terms.back().is_number()) {
    NumericValue sum = numeric_add(terms.back().number(), value);
    terms.pop_back();
    terms.push_back(Expression(sum));
    return;
  }
  terms.push_back(Expression(value));
}

// A non-literal term goes in front of a trailing literal: pushing b onto [a, 5] gives [a, b, 5].
void add_op_push_term(TermList& terms, Expression term) {
  if (term.is_number()) {
    add_op_add_constant(terms, term.number());
    return;
  }
  if (!terms.empty() && terms.back().is_number()) {
    Expression constant = terms.back();
    terms.pop_back();
    terms.push_back(std::move(term));
    terms.push_back(std::move(constant));
    return;
  }
  terms.push_back(std::move(term));
}

// Every literal is summed from integer 0 and removed, and the sum is appended only when it is not
// zero: [1, a, 2] becomes [a, 3] and [1, a, -1] becomes [a].
void add_op_fold_constants(TermList& terms) {
  bool any = false;
  for (const Expression& t : terms)
    if (t.is_number()) any = true;
  // With no literal the list is left untouched and edit is not called.
  if (!any) return;
  NumericValue sum = NumericValue::integer(0);
  terms.edit([&](std::vector<Expression>& t) {
    for (const Expression& e : t)
      if (e.is_number()) sum = numeric_add(sum, e.number());
    t.erase(std::remove_if(t.begin(), t.end(), [](const Expression& e) { return e.is_number(); }), t.end());
    if (!sum.is_zero()) t.push_back(Expression(sum));
  });
}

// Only zero literals are removed; the other terms keep their order.
void add_op_remove_zero_terms(TermList& terms) {
  bool any = false;
  for (const Expression& t : terms)
    if (t.is_number() && t.number().is_zero()) any = true;
  if (!any) return;
  terms.edit([](std::vector<Expression>& t) {
    t.erase(std::remove_if(t.begin(), t.end(), [](const Expression& e) { return e.is_number() && e.number().is_zero(); }),
            t.end());
  });
}

// Example: [2, x] times 3 gives [6, x], and [x] times 3 gives [3, x]; a product equal to 1 stays
// as the leading literal.
void mul_op_mul_constant(TermList& terms, NumericValue value) {
  if (!terms.empty() && terms.front().is_number()) {
    NumericValue product = numeric_mul(terms.front().number(), value);
    terms.edit([&](std::vector<Expression>& t) { t[0] = Expression(product); });
    return;
  }
  terms.edit([&](std::vector<Expression>& t) { t.insert(t.begin(), Expression(value)); });
}

// Only a literal in front counts: [3, y, z] returns 3 and leaves [z, y], and [3] returns 3 and
// leaves an empty list.
std::optional<NumericValue> mul_op_take_coefficient(TermList& terms) {
  if (terms.empty() || !terms.front().is_number()) return std::nullopt;
  NumericValue v = terms.front().number();
  if (terms.size() == 1) {
    terms.pop_back();
  } else {
    terms.edit([](std::vector<Expression>& t) {
      t[0] = std::move(t.back());
      t.pop_back();
    });
  }
  return v;
}

// Every literal is multiplied, starting from integer 1, and removed; the product goes in front
// unless it is 1: [2, x, 3] becomes [6, x].
void mul_op_fold_constants(TermList& terms) {
  bool any = false;
  for (const Expression& t : terms)
    if (t.is_number()) any = true;
  if (!any) return;
  NumericValue product = NumericValue::integer(1);
  terms.edit([&](std::vector<Expression>& t) {
    for (const Expression& e : t)
      if (e.is_number()) product = numeric_mul(product, e.number());
    t.erase(std::remove_if(t.begin(), t.end(), [](const Expression& e) { return e.is_number(); }), t.end());
    if (!product.is_one()) t.insert(t.begin(), Expression(product));
  });
}

}  // namespace orv
