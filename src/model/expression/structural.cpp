/*
 * Structural equality and hashing of expression trees, dispatched per record type through RecordEq
 * and RecordHash and the free functions they forward to. Equality recurses into children. The
 * definitions carried by elements and decision variables (sets, shapes, bounds) go through
 * DefinitionComparison, whose thread-local table of answers is shared by every comparison nested
 * inside the outermost one. Hashing feeds words into a Hasher: the node's kind first, then the
 * record's fields, with lengths written before the shape and subscript lists. Hashes leave out
 * some fields that equality reads, such as an element's set or an operator's kind, so equal
 * records hash alike while unequal ones may collide.
 */
#include "model/expression/structural.hpp"

#include <cstring>
#include <optional>
#include <unordered_map>
#include <utility>

#include "model/expression/walk/walk.hpp"
#include "util/stack_guard.hpp"

namespace orv {

namespace {

// One comparison of definitions (the sets of elements, the shapes and bounds of decision
// variables), which answers each pair of nodes once. A definition is copied into every use of
// its variable while its expressions stay shared, so without it a set that holds sums over other
// elements would be compared once per use of each of those elements. The answers are kept from
// the first pair of compound nodes met to the end of the outermost such comparison; nodes are
// immutable and alive meanwhile, so their addresses name them.
class DefinitionComparison {
 public:
  // Starts without a table; one is made only when eq meets a compound pair while no comparison on
  // this thread has a table open.
  DefinitionComparison() = default;
  // Only the instance that created the table clears the thread's pointer. Nested instances that
  // merely joined it leave it open for the outermost one, and the table itself dies with owned_.
  ~DefinitionComparison() {
    if (owned_) open_ = nullptr;
  }
  // Copying is deleted, so a table always has a single owning instance.
  DefinitionComparison(const DefinitionComparison&) = delete;
  DefinitionComparison& operator=(const DefinitionComparison&) = delete;

  // Nodes for which walk::plain_node holds bypass the table and are compared directly. Any other
  // pair is keyed by both node addresses. When a pair is met again, such as one set expression
  // reached through two copies of the same element definition, the stored answer is returned
  // without descending.
  bool eq(const Expression& a, const Expression& b) {
    if (walk::plain_node(a) || walk::plain_node(b)) return expression_eq(a, b);
    Answers* answers = open_;
    // This is the first compound pair on the thread. This instance creates the table and publishes
    // it, so every DefinitionComparison built by the recursive calls below joins it instead of
    // making its own.
    if (answers == nullptr) open_ = answers = &owned_.emplace();
    const Key key{&a.node(), &b.node()};
    if (auto found = answers->find(key); found != answers->end()) return found->second;
    // The full structural comparison runs here; any definition comparisons nested inside it add
    // their answers to this same table.
    const bool answer = expression_eq(a, b);
    answers->emplace(key, answer);
    return answer;
  }
  // Lengths are checked first; then pairs are compared through eq so each compound pair uses the
  // table, stopping at the first unequal pair.
  bool slice_eq(const std::vector<Expression>& a, const std::vector<Expression>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!eq(a[i], b[i])) return false;
    return true;
  }
  // Reads the same fields as the free subscript_eq, but its subscript expressions go through the
  // table.
  bool subscript_eq(const Subscript& a, const Subscript& b) {
    return subscripted_variable_eq(a.variable, b.variable) && slice_eq(a.subscripts, b.subscripts) &&
           a.ndim == b.ndim && a.latex == b.latex;
  }
  // Sets of different kinds are unequal at once. A range compares both ends through the table. An
  // Element set recurses through element_eq, whose own DefinitionComparison joins this table.
  bool set_eq(const BelongTo& a, const BelongTo& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
      case BelongTo::Kind::Range:
        return eq(a.range().start, b.range().start) && eq(a.range().end, b.range().end);
      case BelongTo::Kind::Placeholder: return placeholder_eq(a.placeholder(), b.placeholder());
      case BelongTo::Kind::Element: check_stack(); return element_eq(a.element(), b.element());
      case BelongTo::Kind::Subscript: return subscript_eq(a.subscript(), b.subscript());
    }
    // Reached only when kind() yields a value outside the enumerators.
    return false;
  }
  // Bounds of different kinds are unequal. An expression bound is compared through the table,
  // while placeholder and subscript bounds use their own comparisons.
  bool bound_eq(const DecisionVarBound& a, const DecisionVarBound& b) {
    if (a.kind() != b.kind()) return false;
    switch (a.kind()) {
      case DecisionVarBound::Kind::Expression: return eq(a.expression(), b.expression());
      case DecisionVarBound::Kind::Placeholder: return placeholder_eq(a.placeholder(), b.placeholder());
      case DecisionVarBound::Kind::Subscript: return subscript_eq(a.subscript(), b.subscript());
    }
    return false;
  }

 private:
  using Key = std::pair<const ExprNode*, const ExprNode*>;
  // Multiplies the first address's hash by 31 before adding the second, so the swapped pair (b, a)
  // usually lands in a different bucket from (a, b).
  struct KeyHash {
    std::size_t operator()(const Key& k) const {
      return std::hash<const void*>{}(k.first) * 31 + std::hash<const void*>{}(k.second);
    }
  };
  using Answers = std::unordered_map<Key, bool, KeyHash>;

  // Holds the table only in the instance that created it; it stays empty in instances that joined
  // another's.
  std::optional<Answers> owned_;
  // Per-thread pointer to the table of the outermost comparison in progress, or null when none is
  // running. Because it is constinit, it starts as null without any dynamic initialisation.
  static thread_local constinit Answers* open_ [[gnu::tls_model("initial-exec")]];
};

thread_local constinit DefinitionComparison::Answers* DefinitionComparison::open_ = nullptr;

}  // namespace

// Packs bytes little-endian, eight to a word, and flushes each full word. For "abc" the last word
// is 'a' | 'b'<<8 | 'c'<<16 | 0xFF<<24. A string of exactly eight bytes gives one full word, then
// a word holding only the terminator.
void Hasher::text(std::string_view s) {
  std::uint64_t w = 0;
  std::size_t k = 0;
  for (unsigned char c : s) {
    w |= static_cast<std::uint64_t>(c) << (8 * k);
    if (++k == 8) {
      word(w);
      w = 0;
      k = 0;
    }
  }
  w |= std::uint64_t{0xFF} << (8 * k);  // terminator, so "ab"+"c" and "a"+"bc" differ
  word(w);
}

// Hashes the raw bit pattern after folding -0.0 into 0.0. Since ±0 are the only equal doubles with
// different bits, equal values always hash alike.
void Hasher::f64(double v) {
  if (v == 0.0) v = 0.0;  // -0.0 equals 0.0, so it must hash alike
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  word(bits);
}

// ---------------------------------------------------------------------------------------------
// Equality

bool RecordEq::operator()(const NumericValue& a, const NumericValue& b) const { return numeric_eq(a, b); }
// Each overload forwards to the free function for its record type, so variant_eq and the free
// functions below recurse through one another.
bool RecordEq::operator()(const Expression& a, const Expression& b) const { return expression_eq(a, b); }
bool RecordEq::operator()(const Placeholder& a, const Placeholder& b) const { return placeholder_eq(a, b); }
bool RecordEq::operator()(const Element& a, const Element& b) const { return element_eq(a, b); }
bool RecordEq::operator()(const Range& a, const Range& b) const { return range_eq(a, b); }
bool RecordEq::operator()(const DecisionVar& a, const DecisionVar& b) const { return decision_var_eq(a, b); }
bool RecordEq::operator()(const Subscript& a, const Subscript& b) const { return subscript_eq(a, b); }
bool RecordEq::operator()(const ArrayLength& a, const ArrayLength& b) const { return array_length_eq(a, b); }
bool RecordEq::operator()(const UnaryOp& a, const UnaryOp& b) const { return unary_op_eq(a, b); }
bool RecordEq::operator()(const BinaryOp& a, const BinaryOp& b) const { return binary_op_eq(a, b); }
bool RecordEq::operator()(const CommutativeOp& a, const CommutativeOp& b) const { return commutative_op_eq(a, b); }
bool RecordEq::operator()(const ReductionOp& a, const ReductionOp& b) const { return reduction_op_eq(a, b); }
bool RecordEq::operator()(const ComparisonOp& a, const ComparisonOp& b) const { return comparison_op_eq(a, b); }
bool RecordEq::operator()(const LogicalOp& a, const LogicalOp& b) const { return logical_op_eq(a, b); }

// Pointer-and-length form, usable with TermList's pointer range. Unequal lengths fail before any
// element is read.
bool expression_slice_eq(const Expression* a, std::size_t na, const Expression* b, std::size_t nb) {
  if (na != nb) return false;
  for (std::size_t i = 0; i < na; ++i)
    if (!expression_eq(a[i], b[i])) return false;
  return true;
}

bool expression_slice_eq(const std::vector<Expression>& a, const std::vector<Expression>& b) {
  return expression_slice_eq(a.data(), a.size(), b.data(), b.size());
}

// Conditions are compared pairwise in order; the comparison stops at the first unequal pair.
bool condition_slice_eq(const std::vector<ConditionalExpr>& a, const std::vector<ConditionalExpr>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!condition_eq(a[i], b[i])) return false;
  return true;
}

// Goes through walk::visit_pair with RecordEq, so a mismatch of kinds fails and a match descends
// into the records.
bool expression_eq(const Expression& a, const Expression& b) { return variant_eq(a, b); }
bool condition_eq(const ConditionalExpr& a, const ConditionalExpr& b) { return variant_eq(a, b); }
bool subscripted_variable_eq(const SubscriptedVariable& a, const SubscriptedVariable& b) { return variant_eq(a, b); }
// Each definition-level entry point builds a DefinitionComparison. Called inside another
// comparison, it joins that table; otherwise it owns a new table for this call alone.
bool decision_var_bound_eq(const DecisionVarBound& a, const DecisionVarBound& b) {
  DefinitionComparison c;
  return c.bound_eq(a, b);
}
bool array_operand_eq(const ArrayOperand& a, const ArrayOperand& b) { return variant_eq(a, b); }

// Only the name and ndim count; shape, jagged, dtype, description and LaTeX are ignored. Two
// placeholders with the same name and rank are therefore equal whatever shapes they declare.
bool placeholder_eq(const Placeholder& a, const Placeholder& b) { return a.name == b.name && a.ndim == b.ndim; }

// Both ends are compared through one table, so a compound node shared by the two ends is compared
// once.
bool range_eq(const Range& a, const Range& b) {
  DefinitionComparison c;
  return c.eq(a.start, b.start) && c.eq(a.end, b.end);
}

// Name and rank are checked first, so elements with different names never reach their sets'
// expressions. Description and LaTeX are ignored.
bool element_eq(const Element& a, const Element& b) {
  if (a.name != b.name || a.ndim != b.ndim) return false;
  DefinitionComparison c;
  return c.set_eq(a.belong_to, b.belong_to);
}

// Unlike the other records, the subscript's LaTeX takes part. Subscript expressions are compared
// here without a table.
bool subscript_eq(const Subscript& a, const Subscript& b) {
  return subscripted_variable_eq(a.variable, b.variable) && expression_slice_eq(a.subscripts, b.subscripts) &&
         a.ndim == b.ndim && a.latex == b.latex;
}

// The variable kind and name gate the rest. Shape and both bounds then share one table, while
// description and LaTeX are ignored.
bool decision_var_eq(const DecisionVar& a, const DecisionVar& b) {
  if (a.kind != b.kind || a.name != b.name) return false;
  DefinitionComparison c;
  return c.slice_eq(a.shape, b.shape) && c.bound_eq(a.lower_bound, b.lower_bound) &&
         c.bound_eq(a.upper_bound, b.upper_bound);
}

// The operand variant must match in kind and record, and both must measure the same axis.
bool array_length_eq(const ArrayLength& a, const ArrayLength& b) {
  return array_operand_eq(a.array, b.array) && a.axis == b.axis;
}

bool unary_op_eq(const UnaryOp& a, const UnaryOp& b) { return a.kind == b.kind && expression_eq(a.operand, b.operand); }

bool binary_op_eq(const BinaryOp& a, const BinaryOp& b) {
  return a.kind == b.kind && expression_eq(a.left, b.left) && expression_eq(a.right, b.right);
}

// Terms are compared position by position. So a+b and b+a are unequal, even though Add is
// commutative.
bool commutative_op_eq(const CommutativeOp& a, const CommutativeOp& b) {
  return a.kind == b.kind && expression_slice_eq(a.terms.begin(), a.terms.size(), b.terms.begin(), b.terms.size());
}

bool comparison_op_eq(const ComparisonOp& a, const ComparisonOp& b) {
  return a.kind == b.kind && expression_eq(a.left, b.left) && expression_eq(a.right, b.right);
}

bool logical_op_eq(const LogicalOp& a, const LogicalOp& b) {
  return a.kind == b.kind && condition_slice_eq(a.terms, b.terms);
}

// Compares the kind and the index element (with its set) first. Then it checks whether each has a
// condition and compares the conditions only when both have one. The operand is compared last.
bool reduction_op_eq(const ReductionOp& a, const ReductionOp& b) {
  if (a.kind != b.kind || !element_eq(a.index, b.index)) return false;
  if (a.condition.has_value() != b.condition.has_value()) return false;
  if (a.condition && !condition_eq(*a.condition, *b.condition)) return false;
  return expression_eq(a.operand, b.operand);
}

// ---------------------------------------------------------------------------------------------
// Hashing

namespace {

// Hashes left then right, so swapping the sides usually changes the hash, in line with
// order-sensitive equality.
void sides_hash(const Expression& a, const Expression& b, Hasher& h) {
  expression_hash(a, h);
  expression_hash(b, h);
}

}  // namespace

void RecordHash::operator()(const NumericValue& v) const { h.f64(v.as_double()); }
void RecordHash::operator()(const Expression& e) const { expression_hash(e, h); }
void RecordHash::operator()(const Placeholder& p) const { placeholder_hash(p, h); }
void RecordHash::operator()(const Element& e) const { element_hash(e, h); }
void RecordHash::operator()(const Range& r) const { sides_hash(r.start, r.end, h); }
void RecordHash::operator()(const DecisionVar& d) const { decision_var_hash(d, h); }
void RecordHash::operator()(const Subscript& s) const { subscript_hash(s, h); }
void RecordHash::operator()(const ArrayLength& a) const { array_length_hash(a, h); }
void RecordHash::operator()(const UnaryOp& u) const { unary_op_hash(u, h); }
// Ranges, binary operators and comparisons hash both sides but not their operator kind. For
// example, x ** 2 and x mod 2 hash alike, and only equality tells them apart.
void RecordHash::operator()(const BinaryOp& b) const { sides_hash(b.left, b.right, h); }
void RecordHash::operator()(const CommutativeOp& c) const { expression_slice_hash(c.terms.begin(), c.terms.size(), h); }
void RecordHash::operator()(const ReductionOp& r) const {
  // The kind takes part as in equality: a sum and a product must never merge.
  h.word(static_cast<std::uint64_t>(r.kind));
  element_hash(r.index, h);
  // This presence word separates a reduction with a condition from one without, before the
  // condition's own words are added.
  h.word(r.condition ? 1 : 0);
  if (r.condition) condition_hash(*r.condition, h);
  expression_hash(r.operand, h);
}
void RecordHash::operator()(const ComparisonOp& c) const { sides_hash(c.left, c.right, h); }
// Only the terms are hashed, with no count and no connective kind; And and Or over the same terms
// hash alike.
void RecordHash::operator()(const LogicalOp& l) const {
  for (const ConditionalExpr& t : l.terms) condition_hash(t, h);
}

// Hashes in order; the callers that need list boundaries hash the length themselves first.
void expression_slice_hash(const Expression* e, std::size_t n, Hasher& h) {
  for (std::size_t i = 0; i < n; ++i) expression_hash(e[i], h);
}

void expression_hash(const Expression& e, Hasher& h) { variant_hash(e, h); }
void condition_hash(const ConditionalExpr& c, Hasher& h) { variant_hash(c, h); }

// These are the same two fields that placeholder_eq reads.
void placeholder_hash(const Placeholder& p, Hasher& h) {
  h.text(p.name);
  h.word(p.ndim);
}

// The set is told by its kind only: hashing it whole would hash the sets of the elements its
// expressions use once per use, and equal elements still hash alike.
void element_hash(const Element& e, Hasher& h) {
  // Two elements named i with ndim 0, over ranges with different ends, hash alike here; element_eq
  // then separates them.
  h.text(e.name);
  h.word(e.ndim);
  h.word(walk::kind_index(e.belong_to));
}

// Hashes only the name and the shape; the variable kind and the bounds are left to equality. The
// shape length goes first, so a scalar (no axes) contributes a zero word.
void decision_var_hash(const DecisionVar& d, Hasher& h) {
  h.text(d.name);
  h.word(d.shape.size());
  expression_slice_hash(d.shape.data(), d.shape.size(), h);
}

// The flag word keeps an absent LaTeX apart from any present one, matching subscript_eq, which
// compares the LaTeX.
void subscript_hash(const Subscript& s, Hasher& h) {
  variant_hash(s.variable, h);
  h.word(s.subscripts.size());
  expression_slice_hash(s.subscripts.data(), s.subscripts.size(), h);
  h.word(s.ndim);
  h.word(s.latex ? 1 : 0);
  if (s.latex) h.text(*s.latex);
}

// Hashes the operand variant's kind and record, then the axis.
void array_length_hash(const ArrayLength& a, Hasher& h) {
  variant_hash(a.array, h);
  h.word(a.axis);
}

// The operator kind is not hashed; Abs and Ceil of the same operand hash alike.
void unary_op_hash(const UnaryOp& u, Hasher& h) { expression_hash(u.operand, h); }

}  // namespace orv
