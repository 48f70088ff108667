/*
 * Builds quadratic functions, stored as parallel rows, columns and values arrays with an optional
 * linear part, and converts linear and quadratic functions to polynomials and to monomial lists.
 * check_quadratic guards the equal-length rule before any indexed walk over the three arrays.
 * linear_product sums pair products in a keeping Table, and pair_table_to_quadratic turns that
 * table into sorted entries. The polynomial conversions add every term through add_removing into a
 * graded table, so terms that cancel disappear.
 */
#include "exchange_format/convert/quadratic.hpp"

#include <algorithm>
#include <string>

namespace orv::xf {

// The rows length is the reference, and a columns mismatch is reported before a values one. For
// example, 3 rows and 2 columns throws a message naming 3 and 2.
void check_quadratic(const Quadratic& q) {
  const std::size_t n = q.rows.size();
  if (q.columns.size() != n)
    throw InvariantError("Quadratic has rows of length " + std::to_string(n) + " but columns of length " +
                         std::to_string(q.columns.size()));
  if (q.values.size() != n)
    throw InvariantError("Quadratic has rows of length " + std::to_string(n) + " but values of length " +
                         std::to_string(q.values.size()));
}

Quadratic pair_table_to_quadratic(Table<IdPair>& table) {
  // Entries arrive as (smaller, larger) already; only the order is left to make.
  auto entries = table.take_sorted([](const IdPair& a, const IdPair& b) { return a < b; });
  Quadratic q;
  q.rows.reserve(entries.size());
  q.columns.reserve(entries.size());
  q.values.reserve(entries.size());
  for (const auto& e : entries) {
    q.rows.push_back(e.key.first);
    q.columns.push_back(e.key.second);
    q.values.push_back(e.value);
  }
  return q;
}

namespace {

// Equal ids give a diagonal pair (a, a), which is a square term.
IdPair ordered(Id a, Id b) { return a <= b ? IdPair{a, b} : IdPair{b, a}; }

}  // namespace

Quadratic linear_product(const Linear& p, const Linear& q) {
  Table<IdPair> pairs;
  pairs.reserve(p.terms.size() * q.terms.size());
  for (const LinearTerm& s : p.terms)
    for (const LinearTerm& t : q.terms) pairs.add_keeping(ordered(s.id, t.id), s.coefficient * t.coefficient);
  Quadratic out = pair_table_to_quadratic(pairs);

  // The cross terms with the constants use removing addition. For p = x + 1 and q = x − 1, x gets
  // −1 then +1, which is near zero, so it is dropped, and the constant is −1.
  Table<Id> lin;
  if (q.constant != 0.0)
    for (const LinearTerm& s : p.terms) lin.add(s.id, s.coefficient * q.constant);
  if (p.constant != 0.0)
    for (const LinearTerm& t : q.terms) lin.add(t.id, t.coefficient * p.constant);
  Linear linear;
  for (const auto& e : lin.take_sorted([](Id a, Id b) { return a < b; })) linear.terms.push_back({e.key, e.value});
  linear.constant = p.constant * q.constant;
  out.linear = std::move(linear);
  return out;
}

namespace {

Polynomial graded_to_polynomial(GradedTable& table) {
  Polynomial out;
  out.terms.reserve(table.size());
  // The graded order lists pairs first, then single ids, then the empty-key constant, each group
  // in ascending order.
  for (auto& [ids, c] : table) out.terms.push_back(Monomial{ids, c});
  return out;
}

void add_linear(GradedTable& table, const Linear& l) {
  for (const LinearTerm& t : l.terms) add_removing(table, std::vector<Id>{t.id}, t.coefficient);
  // A near-zero constant leaves no monomial.
  add_removing(table, std::vector<Id>{}, l.constant);
}

}  // namespace

Polynomial linear_to_polynomial(const Linear& l) {
  GradedTable table;
  add_linear(table, l);
  return graded_to_polynomial(table);
}

Polynomial quadratic_to_polynomial(const Quadratic& q) {
  check_quadratic(q);
  GradedTable table;
  for (std::size_t k = 0; k < q.rows.size(); ++k) {
    // Ordering makes (3,1) and (1,3) sum under the single key [1,3].
    const IdPair key = ordered(q.rows[k], q.columns[k]);
    add_removing(table, std::vector<Id>{key.first, key.second}, q.values[k]);
  }
  if (q.linear) add_linear(table, *q.linear);
  return graded_to_polynomial(table);
}

std::vector<Monomial> linear_term_list(const Linear& l) {
  std::vector<Monomial> out;
  out.reserve(l.terms.size() + 1);
  for (const LinearTerm& t : l.terms) out.push_back(Monomial{{t.id}, t.coefficient});
  // The constant is always listed, even when it is 0.0, unlike in linear_to_polynomial.
  out.push_back(Monomial{{}, l.constant});
  return out;
}

std::vector<Monomial> quadratic_term_list(const Quadratic& q) {
  check_quadratic(q);
  std::vector<Monomial> out;
  out.reserve(q.rows.size() + (q.linear ? q.linear->terms.size() + 1 : 0));
  for (std::size_t k = 0; k < q.rows.size(); ++k) {
    const IdPair key = ordered(q.rows[k], q.columns[k]);
    out.push_back(Monomial{{key.first, key.second}, q.values[k]});
  }
  if (q.linear) {
    for (const LinearTerm& t : q.linear->terms) out.push_back(Monomial{{t.id}, t.coefficient});
    out.push_back(Monomial{{}, q.linear->constant});
  }
  return out;
}

}  // namespace orv::xf
