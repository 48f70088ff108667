#pragma once
// Structural equality and hashing of expression trees and the records they hold.
// Equality ignores LaTeX texts and descriptions (a subscript's LaTeX excepted) and compares
// number literals by value; hashing agrees with it (integer literals hash as floats, and
// -0.0 hashes like 0.0).
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/expression/tree.hpp"
#include "model/expression/walk/walk.hpp"

namespace orv {

class Hasher {
 public:
  void word(std::uint64_t w) {
    h_ ^= w + 0x9e3779b97f4a7c15ULL + (h_ << 6) + (h_ >> 2);
    h_ *= 0xff51afd7ed558ccdULL;
  }
  void text(std::string_view s);
  void f64(double v);
  std::uint64_t finish() const {
    std::uint64_t z = h_ + 0x9e3779b97f4a7c15ULL;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  std::uint64_t h_ = 0x6a09e667f3bcc908ULL;
};

bool expression_eq(const Expression& a, const Expression& b);
bool expression_slice_eq(const Expression* a, std::size_t na, const Expression* b, std::size_t nb);
bool expression_slice_eq(const std::vector<Expression>& a, const std::vector<Expression>& b);
bool condition_eq(const ConditionalExpr& a, const ConditionalExpr& b);
bool condition_slice_eq(const std::vector<ConditionalExpr>& a, const std::vector<ConditionalExpr>& b);
bool placeholder_eq(const Placeholder& a, const Placeholder& b);
bool element_eq(const Element& a, const Element& b);
bool range_eq(const Range& a, const Range& b);
bool subscript_eq(const Subscript& a, const Subscript& b);
bool subscripted_variable_eq(const SubscriptedVariable& a, const SubscriptedVariable& b);
bool decision_var_eq(const DecisionVar& a, const DecisionVar& b);
bool decision_var_bound_eq(const DecisionVarBound& a, const DecisionVarBound& b);
bool array_operand_eq(const ArrayOperand& a, const ArrayOperand& b);
bool array_length_eq(const ArrayLength& a, const ArrayLength& b);
bool unary_op_eq(const UnaryOp& a, const UnaryOp& b);
bool binary_op_eq(const BinaryOp& a, const BinaryOp& b);
bool commutative_op_eq(const CommutativeOp& a, const CommutativeOp& b);
bool comparison_op_eq(const ComparisonOp& a, const ComparisonOp& b);
bool logical_op_eq(const LogicalOp& a, const LogicalOp& b);
bool reduction_op_eq(const ReductionOp& a, const ReductionOp& b);

void expression_hash(const Expression& e, Hasher& h);
void expression_slice_hash(const Expression* e, std::size_t n, Hasher& h);
void condition_hash(const ConditionalExpr& c, Hasher& h);
void placeholder_hash(const Placeholder& p, Hasher& h);
void element_hash(const Element& e, Hasher& h);
void subscript_hash(const Subscript& s, Hasher& h);
void decision_var_hash(const DecisionVar& d, Hasher& h);
void array_length_hash(const ArrayLength& a, Hasher& h);
void unary_op_hash(const UnaryOp& u, Hasher& h);

// Equality and writes of every record that a node, an operand variant or a variant of records
// can hold.
struct RecordEq {
  bool operator()(const NumericValue& a, const NumericValue& b) const;
  bool operator()(const Expression& a, const Expression& b) const;
  bool operator()(const Placeholder& a, const Placeholder& b) const;
  bool operator()(const Element& a, const Element& b) const;
  bool operator()(const Range& a, const Range& b) const;
  bool operator()(const DecisionVar& a, const DecisionVar& b) const;
  bool operator()(const Subscript& a, const Subscript& b) const;
  bool operator()(const ArrayLength& a, const ArrayLength& b) const;
  bool operator()(const UnaryOp& a, const UnaryOp& b) const;
  bool operator()(const BinaryOp& a, const BinaryOp& b) const;
  bool operator()(const CommutativeOp& a, const CommutativeOp& b) const;
  bool operator()(const ReductionOp& a, const ReductionOp& b) const;
  bool operator()(const ComparisonOp& a, const ComparisonOp& b) const;
  bool operator()(const LogicalOp& a, const LogicalOp& b) const;
};
struct RecordHash {
  Hasher& h;
  void operator()(const NumericValue& v) const;
  void operator()(const Expression& e) const;
  void operator()(const Placeholder& p) const;
  void operator()(const Element& e) const;
  void operator()(const Range& r) const;
  void operator()(const DecisionVar& d) const;
  void operator()(const Subscript& s) const;
  void operator()(const ArrayLength& a) const;
  void operator()(const UnaryOp& u) const;
  void operator()(const BinaryOp& b) const;
  void operator()(const CommutativeOp& c) const;
  void operator()(const ReductionOp& r) const;
  void operator()(const ComparisonOp& c) const;
  void operator()(const LogicalOp& l) const;
};

// Variants (expressions, conditions, operand variants, a std::variant of records) are equal when
// they hold the same kind and equal records.
template <class Node>
bool variant_eq(const Node& a, const Node& b) {
  return walk::visit_pair(a, b, RecordEq{});
}
// The word of the kind, then the record.
template <class Node>
void variant_hash(const Node& n, Hasher& h) {
  h.word(walk::kind_index(n));
  walk::visit(n, RecordHash{h});
}

// Functors for hash sets and maps keyed by expressions or records.
struct ExpressionHash {
  std::size_t operator()(const Expression& e) const {
    Hasher h;
    expression_hash(e, h);
    return static_cast<std::size_t>(h.finish());
  }
};
struct ExpressionEq {
  bool operator()(const Expression& a, const Expression& b) const { return expression_eq(a, b); }
};
struct ElementHash {
  std::size_t operator()(const Element& e) const {
    Hasher h;
    element_hash(e, h);
    return static_cast<std::size_t>(h.finish());
  }
};
struct ElementEq {
  bool operator()(const Element& a, const Element& b) const { return element_eq(a, b); }
};

}  // namespace orv
