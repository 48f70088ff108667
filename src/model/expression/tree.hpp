/*
 * Expression and ConditionalExpr are handles holding an Rc to an ExprNode or CondNode. Each node's
 * variant holds an operator record inline, or an operand record or reduction behind a further Rc.
 * Readers pick the record with std::get on the variant index. Writers call make_mut on the node
 * (and again on the record when it has its own Rc) and reset the node's cached decision-variable
 * flag. Records refer to one another through these handles, and through Rc where a type would
 * otherwise contain itself. TermList keeps commutative terms as a shared buffer plus a length, so
 * copies can share a growing prefix.
 */
#pragma once
// The expression tree: ten node kinds, the operand records they hold, conditions.
//
// An Expression is a handle to an immutable, reference-counted node: copying a tree is O(1)
// and shares nodes, which is observably the same as a deep copy because nodes are never
// changed while shared (writers go through the *_mut accessors, which copy on write).
// Records held by Python objects are plain values whose children are such handles.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model/expression/numeric_value.hpp"
#include "util/rc.hpp"

namespace orv {

using OptString = std::optional<std::string>;

// Element type of a placeholder's data, held in Placeholder::dtype.
enum class DataType : std::uint8_t { Float = 0, Integer = 1 };

// Each enumerator equals the index of the matching alternative of ExprNode::v, because kind()
// casts that index. Reordering either the enum or the variant would break every reader.
enum class ExprKind : std::uint8_t {
  NumberLit = 0,
  Placeholder = 1,
  Element = 2,
  DecisionVar = 3,
  Subscript = 4,
  ArrayLength = 5,
  UnaryOp = 6,
  BinaryOp = 7,
  CommutativeOp = 8,
  ReductionOp = 9,
};

// Operator kinds live in their records and are compared by equality. Of these, only
// ReductionOpKind is also written into the hash.
enum class UnaryOpKind : std::uint8_t { Abs = 0, Ceil = 1, Floor = 2, Ln = 3, Log10 = 4, Log2 = 5 };
enum class BinaryOpKind : std::uint8_t { Pow = 0, Mod = 1 };
enum class CommutativeOpKind : std::uint8_t { Add = 0, Mul = 1, Min = 2, Max = 3 };
enum class ComparisonOpKind : std::uint8_t {
  Equal = 0,
  NotEqual = 1,
  LessThan = 2,
  LessThanEqual = 3,
  GreaterThan = 4,
  GreaterThanEqual = 5,
};
enum class LogicalOpKind : std::uint8_t { And = 0, Or = 1, Xor = 2 };
enum class ReductionOpKind : std::uint8_t { Sum = 0, Prod = 1 };
// Default of DecisionVar::kind is Binary.
enum class DecisionVarKind : std::uint8_t { Binary = 0, Integer = 1, Continuous = 2, SemiInteger = 3, SemiContinuous = 4 };

// Forward declarations, needed because Expression's constructors and readers name records that are
// defined below it, and the node types come last.
struct Placeholder;
struct Element;
struct DecisionVar;
struct Subscript;
struct ArrayLength;
struct UnaryOp;
struct BinaryOp;
struct CommutativeOp;
struct ReductionOp;
struct ComparisonOp;
struct LogicalOp;
struct ExprNode;
struct CondNode;

// ---------------------------------------------------------------------------------------------
// Expression: handle to a node of one of the ten kinds.
class Expression {
 public:
  // Implicit, so a number or record converts to an Expression wherever one is expected. Each
  // conversion allocates a fresh node that shares nothing.
  Expression(NumericValue v);      // NOLINT(google-explicit-constructor)
  Expression(Placeholder r);       // NOLINT
  Expression(Element r);           // NOLINT
  Expression(DecisionVar r);       // NOLINT
  Expression(Subscript r);         // NOLINT
  Expression(ArrayLength r);       // NOLINT
  Expression(UnaryOp r);           // NOLINT
  Expression(BinaryOp r);          // NOLINT
  Expression(CommutativeOp r);     // NOLINT
  Expression(ReductionOp r);       // NOLINT
  // Shorthands for number literals of either numeric type.
  static Expression integer(std::int64_t v) { return Expression(NumericValue::integer(v)); }
  static Expression floating(double v) { return Expression(NumericValue::floating(v)); }

  // Derived from the node's variant index; see ExprKind.
  ExprKind kind() const;
  bool is(ExprKind k) const { return kind() == k; }
  bool is_number() const { return kind() == ExprKind::NumberLit; }

  // Readers; each requires the matching kind.
  const NumericValue& number() const;
  const Placeholder& placeholder() const;
  const Element& element() const;
  const DecisionVar& decision_var() const;
  const Subscript& subscript() const;
  const ArrayLength& array_length() const;
  const UnaryOp& unary() const;
  const BinaryOp& binary() const;
  const CommutativeOp& commutative() const;
  const ReductionOp& reduction() const;

  // Writers (copy on write); each requires the matching kind.
  Placeholder& placeholder_mut();
  Element& element_mut();
  DecisionVar& decision_var_mut();
  Subscript& subscript_mut();
  ArrayLength& array_length_mut();
  UnaryOp& unary_mut();
  BinaryOp& binary_mut();
  CommutativeOp& commutative_mut();
  ReductionOp& reduction_mut();

  // Moves the record out (copies it when the node is shared).
  Placeholder take_placeholder() &&;
  Element take_element() &&;
  DecisionVar take_decision_var() &&;
  Subscript take_subscript() &&;
  ArrayLength take_array_length() &&;
  UnaryOp take_unary() &&;
  BinaryOp take_binary() &&;
  CommutativeOp take_commutative() &&;
  ReductionOp take_reduction() &&;

  // Exposes the node so that its address can name it, as DefinitionComparison does when it keys
  // answers by address.
  const ExprNode& node() const { return *node_; }
  // Compares identity: two handles to equal but separately built trees give false.
  bool same_node(const Expression& o) const { return node_.same_as(o.node_); }

 private:
  // Private, so outside code builds nodes only through the record constructors.
  explicit Expression(Rc<ExprNode> n) : node_(std::move(n)) {}
  // Detaches the node for writing and clears its cached flag; every *_mut writer starts here.
  ExprNode& writable_node();
  Rc<ExprNode> node_;
};

// ---------------------------------------------------------------------------------------------
// TermList: the ordered terms of a sum, product, minimum or maximum.
// Copies share one buffer; appending to a list whose end is the buffer's end is done in
// place (other copies only look at their own prefix), so growing a sum term by term from
// Python is linear. Any other change copies the prefix first unless the buffer is unshared.
class TermList {
 public:
  TermList();
  TermList(std::vector<Expression> terms);  // NOLINT(google-explicit-constructor)
  TermList(std::initializer_list<Expression> terms) : TermList(std::vector<Expression>(terms)) {}

  // The count is len_, not the buffer's size, because the buffer may hold further terms appended
  // through other copies.
  std::size_t size() const { return len_; }
  bool empty() const { return len_ == 0; }
  // No bounds check is made: i must be below size(). Entries at or past size() belong to other
  // copies.
  const Expression& operator[](std::size_t i) const { return (*buf_)[i]; }
  const Expression& front() const { return (*buf_)[0]; }
  // Requires a non-empty list; with len_ at 0 it would index at −1 after wraparound.
  const Expression& back() const { return (*buf_)[len_ - 1]; }
  // Pointer range over this list's prefix only, usable with expression_slice_eq and
  // expression_slice_hash.
  const Expression* begin() const { return buf_->data(); }
  const Expression* end() const { return buf_->data() + len_; }

  // Appending to list A of 3 terms whose buffer also serves copy B grows the buffer to 4 in place
  // (A sees 4, B still 3). A later B.push_back finds size 4 against len 3 and copies B's prefix
  // first.
  void push_back(Expression e);
  // Drops the last term; the shared buffer is left as it is.
  void pop_back() { --len_; }
  // Any other change: `f` gets a vector holding exactly this list's terms, owned by this
  // list alone, and may change it freely.
  template <class F>
  void edit(F&& f) {
    // owned() gives a vector of exactly len_ terms, either by trimming an unshared buffer or by
    // copying the prefix into a new one.
    std::vector<Expression>& v = owned();
    f(v);
    // The length follows whatever the callback left, so terms may be added or removed.
    len_ = v.size();
  }
  std::vector<Expression> to_vector() const { return {begin(), end()}; }

 private:
  std::vector<Expression>& owned();
  // Holds at least len_ terms; a longer buffer's tail belongs to other copies.
  Rc<std::vector<Expression>> buf_;
  std::size_t len_;
};

// ---------------------------------------------------------------------------------------------
// Operand records.

struct Placeholder {
  // Compared and hashed; the other fields below except ndim take no part in equality.
  std::string name;
  // One entry per axis; an absent entry is an axis of unknown length; the list may be absent.
  std::optional<std::vector<std::optional<Expression>>> shape;
  OptString description;
  OptString latex;
  // Rank of the placeholder; it is what SubscriptedVariable, BelongTo and ArrayOperand report as
  // ndim for it.
  std::uint64_t ndim = 0;
  bool jagged = false;
  std::optional<DataType> dtype;
};

// Bounds of a range set; an element over a range has ndim 1 - 1 = 0.
struct Range {
  Expression start;
  Expression end;
};

// The variable a subscript applies to. A placeholder is held inline, the other kinds behind Rc,
// and Subscript needs one because a Subscript itself holds a SubscriptedVariable.
struct SubscriptedVariable {
  // Enumerators equal the variant's alternative indices, which kind() relies on.
  enum class Kind : std::uint8_t { Placeholder = 0, Element = 1, Variable = 2, Subscript = 3 };
  std::variant<Placeholder, Rc<Element>, Rc<DecisionVar>, Rc<Subscript>> v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  const Placeholder& placeholder() const { return std::get<0>(v); }
  const Element& element() const { return *std::get<1>(v); }
  const DecisionVar& decision_var() const { return *std::get<2>(v); }
  const Subscript& subscript() const { return *std::get<3>(v); }
  static SubscriptedVariable of(Placeholder p) { return {std::move(p)}; }
  static SubscriptedVariable of(Element e);
  static SubscriptedVariable of(DecisionVar d);
  static SubscriptedVariable of(Subscript s);
  // Dimensions of what is subscripted.
  std::uint64_t ndim() const;
};

// For x of ndim 3 indexed by two expressions, ndim is 3 - 2 = 1.
struct Subscript {
  SubscriptedVariable variable;
  std::vector<Expression> subscripts;  // never empty; no decision variable inside
  std::uint64_t ndim = 0;              // variable's dimensions minus the number of subscripts
  OptString latex;
};

// The set an element ranges over. The Element alternative sits behind Rc because Element holds a
// BelongTo. Kind follows the variant's alternative order.
struct BelongTo {
  enum class Kind : std::uint8_t { Range = 0, Placeholder = 1, Element = 2, Subscript = 3 };
  std::variant<Range, Placeholder, Rc<Element>, Subscript> v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  const Range& range() const { return std::get<0>(v); }
  const Placeholder& placeholder() const { return std::get<1>(v); }
  const Element& element() const { return *std::get<2>(v); }
  const Subscript& subscript() const { return std::get<3>(v); }
  static BelongTo of(Range r) { return {std::move(r)}; }
  static BelongTo of(Placeholder p) { return {std::move(p)}; }
  static BelongTo of(Element e);
  static BelongTo of(Subscript s) { return {std::move(s)}; }
  // 1 for a range, the record's own ndim otherwise.
  std::uint64_t ndim() const;
};

// An element over a placeholder of ndim 2 has ndim 1; one over a range has ndim 0.
struct Element {
  std::string name;
  OptString description;
  OptString latex;
  BelongTo belong_to;
  std::uint64_t ndim = 0;  // belong_to.ndim() - 1
};

// Kind follows the variant's alternative order, which kind() casts from the index.
struct DecisionVarBound {
  enum class Kind : std::uint8_t { Expression = 0, Placeholder = 1, Subscript = 2 };
  std::variant<orv::Expression, Placeholder, Subscript> v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  const orv::Expression& expression() const { return std::get<0>(v); }
  const Placeholder& placeholder() const { return std::get<1>(v); }
  const Subscript& subscript() const { return std::get<2>(v); }
};

// Equality reads the kind, name, shape and both bounds; hashing reads only the name and shape.
struct DecisionVar {
  std::string name;
  std::vector<Expression> shape;  // one scalar expression per axis; empty for a scalar
  OptString description;
  OptString latex;
  DecisionVarBound lower_bound;
  DecisionVarBound upper_bound;
  DecisionVarKind kind = DecisionVarKind::Binary;

  // Number of axes, so 0 for a scalar.
  std::uint64_t ndim() const { return shape.size(); }
};

// Unlike the other operand variants, this one holds an Element by value. Kind follows the
// alternative order.
struct ArrayOperand {
  enum class Kind : std::uint8_t { Placeholder = 0, Element = 1, Subscript = 2 };
  std::variant<Placeholder, Element, Subscript> v;

  Kind kind() const { return static_cast<Kind>(v.index()); }
  const Placeholder& placeholder() const { return std::get<0>(v); }
  const Element& element() const { return std::get<1>(v); }
  const Subscript& subscript() const { return std::get<2>(v); }
  std::uint64_t ndim() const;
};

// The axis whose length is taken. Equality compares it together with the operand.
struct ArrayLength {
  ArrayOperand array;
  std::uint64_t axis = 0;
  OptString latex;
  OptString description;
};

// ---------------------------------------------------------------------------------------------
// Operator records.

struct UnaryOp {
  // Operator records are stored inline in the node, so their writers need only the node's
  // make_mut.
  UnaryOpKind kind;
  Expression operand;
  OptString latex;
};

struct BinaryOp {
  BinaryOpKind kind;
  Expression left;
  Expression right;
  OptString latex;
};

// TermList lets a copied sum share its terms and grow in place.
struct CommutativeOp {
  CommutativeOpKind kind;
  TermList terms;
  OptString latex;
};

struct ComparisonOp {
  ComparisonOpKind kind;
  Expression left;
  Expression right;
  OptString latex;
};

// ConditionalExpr: handle to a comparison or a logical connective.
class ConditionalExpr {
 public:
  // Matches CondNode's alternative order, which kind() casts from the index.
  enum class Kind : std::uint8_t { Comparison = 0, Logical = 1 };
  // Implicit; each conversion allocates a fresh node.
  ConditionalExpr(ComparisonOp c);  // NOLINT(google-explicit-constructor)
  ConditionalExpr(LogicalOp l);     // NOLINT(google-explicit-constructor)

  Kind kind() const;
  bool is_comparison() const { return kind() == Kind::Comparison; }
  const ComparisonOp& comparison() const;
  const LogicalOp& logical() const;
  // Detaches a shared node before the write. CondNode has no cached flag to reset.
  ComparisonOp& comparison_mut();
  LogicalOp& logical_mut();
  ComparisonOp take_comparison() &&;
  LogicalOp take_logical() &&;
  const CondNode& node() const { return *node_; }

 private:
  // Shared node; copying a ConditionalExpr copies only this handle.
  Rc<CondNode> node_;
};

// Terms are compared and hashed in order.
struct LogicalOp {
  LogicalOpKind kind;
  std::vector<ConditionalExpr> terms;
  OptString latex;
};

// Held behind Rc in ExprNode, so copying the node for a write copies only this pointer.
struct ReductionOp {
  Element index;
  OptString latex;
  std::optional<ConditionalExpr> condition;  // never holds a decision variable
  Expression operand;
  ReductionOpKind kind;
};

// ---------------------------------------------------------------------------------------------
// Nodes.

struct ExprNode {
  // Alternative order is the ExprKind order. Operand records and reductions sit behind their own
  // Rc, while UnaryOp, BinaryOp and CommutativeOp sit inline, their children being handles
  // themselves.
  std::variant<NumericValue, Rc<Placeholder>, Rc<Element>, Rc<DecisionVar>, Rc<Subscript>, Rc<ArrayLength>, UnaryOp,
               BinaryOp, CommutativeOp, Rc<ReductionOp>>
      v;
  // Whether the subtree holds a decision variable: -1 unknown, else 0 or 1. Nodes are immutable
  // while shared, so the answer can be kept; every writer resets it.
  mutable std::int8_t has_decision_var = -1;
};

// Alternative order is ConditionalExpr::Kind's order.
struct CondNode {
  std::variant<ComparisonOp, LogicalOp> v;
};

// ---------------------------------------------------------------------------------------------
// Inline definitions that need the complete types.

inline Expression::Expression(NumericValue v) : node_(Rc<ExprNode>::make(ExprNode{v})) {}
// Each constructor wraps the record in a new node. Operand records and reductions get an extra Rc,
// matching the variant's alternatives.
inline Expression::Expression(Placeholder r)
    : node_(Rc<ExprNode>::make(ExprNode{Rc<Placeholder>(std::move(r))})) {}
inline Expression::Expression(Element r) : node_(Rc<ExprNode>::make(ExprNode{Rc<Element>(std::move(r))})) {}
inline Expression::Expression(DecisionVar r)
    : node_(Rc<ExprNode>::make(ExprNode{Rc<DecisionVar>(std::move(r))})) {}
inline Expression::Expression(Subscript r) : node_(Rc<ExprNode>::make(ExprNode{Rc<Subscript>(std::move(r))})) {}
inline Expression::Expression(ArrayLength r)
    : node_(Rc<ExprNode>::make(ExprNode{Rc<ArrayLength>(std::move(r))})) {}
inline Expression::Expression(UnaryOp r) : node_(Rc<ExprNode>::make(ExprNode{std::move(r)})) {}
inline Expression::Expression(BinaryOp r) : node_(Rc<ExprNode>::make(ExprNode{std::move(r)})) {}
inline Expression::Expression(CommutativeOp r) : node_(Rc<ExprNode>::make(ExprNode{std::move(r)})) {}
inline Expression::Expression(ReductionOp r)
    : node_(Rc<ExprNode>::make(ExprNode{Rc<ReductionOp>(std::move(r))})) {}

// Valid because ExprKind's values follow ExprNode::v's alternative order.
inline ExprKind Expression::kind() const { return static_cast<ExprKind>(node_->v.index()); }
// A reader called on the wrong kind makes std::get throw std::bad_variant_access.
inline const NumericValue& Expression::number() const { return std::get<0>(node_->v); }
inline const Placeholder& Expression::placeholder() const { return *std::get<1>(node_->v); }
inline const Element& Expression::element() const { return *std::get<2>(node_->v); }
inline const DecisionVar& Expression::decision_var() const { return *std::get<3>(node_->v); }
inline const Subscript& Expression::subscript() const { return *std::get<4>(node_->v); }
inline const ArrayLength& Expression::array_length() const { return *std::get<5>(node_->v); }
inline const UnaryOp& Expression::unary() const { return std::get<6>(node_->v); }
inline const BinaryOp& Expression::binary() const { return std::get<7>(node_->v); }
inline const CommutativeOp& Expression::commutative() const { return std::get<8>(node_->v); }
inline const ReductionOp& Expression::reduction() const { return *std::get<9>(node_->v); }

// make_mut leaves this handle as the node's sole owner before the change. The cached flag is
// cleared because the caller is about to alter the subtree below it.
inline ExprNode& Expression::writable_node() {
  ExprNode& n = node_.make_mut();
  n.has_decision_var = -1;
  return n;
}
// Copy on write happens at two levels: the node first, then the record behind its own Rc. A write
// therefore never shows through another handle sharing either one.
inline Placeholder& Expression::placeholder_mut() { return std::get<1>(writable_node().v).make_mut(); }
inline Element& Expression::element_mut() { return std::get<2>(writable_node().v).make_mut(); }
inline DecisionVar& Expression::decision_var_mut() { return std::get<3>(writable_node().v).make_mut(); }
inline Subscript& Expression::subscript_mut() { return std::get<4>(writable_node().v).make_mut(); }
inline ArrayLength& Expression::array_length_mut() { return std::get<5>(writable_node().v).make_mut(); }
// Inline records need only the node-level make_mut done by writable_node.
inline UnaryOp& Expression::unary_mut() { return std::get<6>(writable_node().v); }
inline BinaryOp& Expression::binary_mut() { return std::get<7>(writable_node().v); }
inline CommutativeOp& Expression::commutative_mut() { return std::get<8>(writable_node().v); }
inline ReductionOp& Expression::reduction_mut() { return std::get<9>(writable_node().v).make_mut(); }

// These build the result through the const reader, returning a copy of the record whether or not
// the node is shared.
inline Placeholder Expression::take_placeholder() && { return placeholder(); }
inline Element Expression::take_element() && { return element(); }
inline DecisionVar Expression::take_decision_var() && { return decision_var(); }
inline Subscript Expression::take_subscript() && { return subscript(); }
inline ArrayLength Expression::take_array_length() && { return array_length(); }
// Moves out only when this handle is the node's sole owner, leaving a moved-from record in the
// node. Otherwise it copies.
inline UnaryOp Expression::take_unary() && {
  if (node_.unique()) return std::move(std::get<6>(node_.make_mut().v));
  return unary();
}
inline BinaryOp Expression::take_binary() && {
  if (node_.unique()) return std::move(std::get<7>(node_.make_mut().v));
  return binary();
}
inline CommutativeOp Expression::take_commutative() && {
  if (node_.unique()) return std::move(std::get<8>(node_.make_mut().v));
  return commutative();
}
inline ReductionOp Expression::take_reduction() && { return reduction(); }

// Each constructor makes a new node holding the record inline.
inline ConditionalExpr::ConditionalExpr(ComparisonOp c) : node_(Rc<CondNode>::make(CondNode{std::move(c)})) {}
inline ConditionalExpr::ConditionalExpr(LogicalOp l) : node_(Rc<CondNode>::make(CondNode{std::move(l)})) {}
inline ConditionalExpr::Kind ConditionalExpr::kind() const { return static_cast<Kind>(node_->v.index()); }
inline const ComparisonOp& ConditionalExpr::comparison() const { return std::get<0>(node_->v); }
inline const LogicalOp& ConditionalExpr::logical() const { return std::get<1>(node_->v); }
// make_mut detaches a shared node before the reference is handed out.
inline ComparisonOp& ConditionalExpr::comparison_mut() { return std::get<0>(node_.make_mut().v); }
inline LogicalOp& ConditionalExpr::logical_mut() { return std::get<1>(node_.make_mut().v); }
// Moves out only for a sole owner; otherwise it copies.
inline ComparisonOp ConditionalExpr::take_comparison() && {
  if (node_.unique()) return std::move(std::get<0>(node_.make_mut().v));
  return comparison();
}
inline LogicalOp ConditionalExpr::take_logical() && {
  if (node_.unique()) return std::move(std::get<1>(node_.make_mut().v));
  return logical();
}

// These wrap the record in a new Rc to fit the variant's alternative.
inline SubscriptedVariable SubscriptedVariable::of(Element e) { return {Rc<Element>(std::move(e))}; }
inline SubscriptedVariable SubscriptedVariable::of(DecisionVar d) { return {Rc<DecisionVar>(std::move(d))}; }
inline SubscriptedVariable SubscriptedVariable::of(Subscript s) { return {Rc<Subscript>(std::move(s))}; }
// Returns the rank of whatever is subscripted: a stored field for placeholders, elements and
// subscripts, and the shape length for a decision variable.
inline std::uint64_t SubscriptedVariable::ndim() const {
  switch (kind()) {
    case Kind::Placeholder: return placeholder().ndim;
    case Kind::Element: return element().ndim;
    case Kind::Variable: return decision_var().ndim();
    case Kind::Subscript: return subscript().ndim;
  }
  // Reached only when kind() yields a value outside the enumerators.
  return 0;
}

inline BelongTo BelongTo::of(Element e) { return {Rc<Element>(std::move(e))}; }
// A range counts as one axis, so the element over it is scalar. Otherwise the set's own rank is
// used.
inline std::uint64_t BelongTo::ndim() const {
  switch (kind()) {
    case Kind::Range: return 1;
    case Kind::Placeholder: return placeholder().ndim;
    case Kind::Element: return element().ndim;
    case Kind::Subscript: return subscript().ndim;
  }
  return 0;
}

// Reads the rank field of whichever operand is held.
inline std::uint64_t ArrayOperand::ndim() const {
  switch (kind()) {
    case Kind::Placeholder: return placeholder().ndim;
    case Kind::Element: return element().ndim;
    case Kind::Subscript: return subscript().ndim;
  }
  return 0;
}

// An empty buffer with length 0, so the first push_back appends in place.
inline TermList::TermList() : buf_(std::vector<Expression>{}), len_(0) {}
// The length is taken before the vector moves into the buffer. The empty vector first given to
// buf_ is then replaced.
inline TermList::TermList(std::vector<Expression> terms) : buf_(std::vector<Expression>{}), len_(terms.size()) {
  buf_ = Rc<std::vector<Expression>>(std::move(terms));
}

}  // namespace orv
