#pragma once
// Building blocks of the function arithmetic that concern quadratic functions.
#include <map>
#include <vector>

#include "exchange_format/convert/tables.hpp"
#include "exchange_format/messages.hpp"

namespace orv::xf {

// Monomials keyed by their id lists.
struct GradedLess {
  bool operator()(const std::vector<Id>& a, const std::vector<Id>& b) const { return graded_less(a, b); }
};
using GradedTable = std::map<std::vector<Id>, double, GradedLess>;
using LexTable = std::map<std::vector<Id>, double>;

// Removing addition into an ordered monomial table.
template <class Map>
void add_removing(Map& table, const std::vector<Id>& key, double c) {
  auto it = table.find(key);
  const double v = (it == table.end() ? 0.0 : it->second) + c;
  if (near_zero(v)) {
    if (it != table.end()) table.erase(it);
  } else if (it == table.end()) {
    table.emplace(key, v);
  } else {
    it->second = v;
  }
}

// InvariantError reporting both lengths when rows, columns and values differ in length.
void check_quadratic(const Quadratic& q);

// Keeping pair table to quadratic: every (pair, value) as (smaller, larger), summed without
// removal, in ascending pair order; no linear part.
Quadratic pair_table_to_quadratic(Table<IdPair>& table);

// The product of two linear functions.
Quadratic linear_product(const Linear& p, const Linear& q);

// Linear and quadratic functions as polynomials (removing graded tables).
Polynomial linear_to_polynomial(const Linear& l);
Polynomial quadratic_to_polynomial(const Quadratic& q);

// The terms of a quadratic as monomials in list order, for polynomial products: entries as
// (smaller, larger), then, when the linear part is present, its terms and its constant.
std::vector<Monomial> quadratic_term_list(const Quadratic& q);
// A linear operand as a quadratic without entries: its terms, then its constant.
std::vector<Monomial> linear_term_list(const Linear& l);

}  // namespace orv::xf
