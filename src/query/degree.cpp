#include "query/degree.hpp"

#include <cmath>
#include <limits>

#include "model/expression/walk/walk.hpp"

namespace orv {

namespace {

constexpr double kNoDegree = -std::numeric_limits<double>::infinity();

// The degree of each node; folding a tree also keeps the largest degree met (terms of a sum,
// product, minimum or maximum are measured on their own and add only their own degree) and
// notes when a degree depends on instance data.
struct Degree : walk::Fold<Degree> {
  double max_degree = kNoDegree;
  bool dynamic = false;

  // A NaN never replaces a number, but a NaN maximum gives way to anything.
  double met(double d) {
    if (std::isnan(max_degree) || d > max_degree) max_degree = d;
    return d;
  }

  double operator()(const DecisionVar&) { return met(1.0); }
  double operator()(const Subscript& s) {
    return met(s.variable.kind() == SubscriptedVariable::Kind::Variable ? 1.0 : 0.0);
  }
  // A remainder has the degree of its divisor; a power's exponent is only read as a literal.
  double operator()(const BinaryOp& b) {
    const double base = fold(b.left);
    if (b.kind == BinaryOpKind::Mod) return fold(b.right);
    if (b.right.is_number()) return met(b.right.number().as_double() * base);
    dynamic = true;
    return met(base);
  }
  double operator()(const CommutativeOp& c) {
    if (c.kind == CommutativeOpKind::Mul) {
      double sum = -0.0;
      for (const Expression& t : c.terms) sum += term_degree(t);
      return met(sum);
    }
    double largest = kNoDegree;
    for (const Expression& t : c.terms) {
      const double d = term_degree(t);
      if (std::isnan(largest) || d > largest) largest = d;
    }
    return met(largest);
  }
  // A product over a literal range multiplies the degree by its length; over anything else the
  // degree depends on the data.
  double operator()(const ReductionOp& r) {
    const double operand = fold(r.operand);
    if (r.kind == ReductionOpKind::Sum) return met(operand);
    const BelongTo& set = r.index.belong_to;
    if (set.kind() == BelongTo::Kind::Range && set.range().start.is_number() && set.range().end.is_number()) {
      const double count = set.range().end.number().as_double() - set.range().start.number().as_double();
      return met(operand * count);
    }
    dynamic = true;
    return met(operand);
  }
  // Literals, placeholders, elements, array lengths, and unary nodes (whose operand holds no
  // decision variable).
  template <class R>
  double operator()(const R&) {
    return met(0.0);
  }

 private:
  double term_degree(const Expression& term) {
    Degree t;
    const double d = t.fold(term);
    if (t.dynamic) dynamic = true;
    return d;
  }
};

// The largest degree of a tree, and whether some degree depends on instance data.
Degree expression_degree(const Expression& e) {
  Degree d;
  d.fold(e);
  return d;
}

}  // namespace

bool is_linear(const Expression& e) {
  const Degree d = expression_degree(e);
  return !d.dynamic && d.max_degree == 1.0;
}

bool is_quadratic(const Expression& e) {
  const Degree d = expression_degree(e);
  return !d.dynamic && d.max_degree == 2.0;
}

bool is_higher_order(const Expression& e) {
  const Degree d = expression_degree(e);
  return !d.dynamic && d.max_degree > 2.0;
}

bool is_dynamic_degree(const Expression& e) { return expression_degree(e).dynamic; }

}  // namespace orv
