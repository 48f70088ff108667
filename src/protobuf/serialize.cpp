/*
 * Converts in-memory model objects (problems, constraints, custom penalty terms, expressions and
 * conditions) into protobuf bytes, writing each message straight into a byte string. An expression
 * becomes a flat node list: every writer first writes its operands to get their ids, then appends
 * its own ExprNode naming those ids. ExprNodeTable dedupes in two ways: equal encoded nodes by
 * hashing their bytes, and shared in-memory nodes by their address, so a shared node is not walked
 * again. Model records nest Expr and ForallList messages, each built on a new table and stamped
 * with a fresh UUID. The Python entry to_protobuf converts its argument to the first kind that
 * accepts it, serializes it, and wraps it in a version-1 Header.
 */
#include "protobuf/serialize.hpp"

#include <bit>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "binding/args.hpp"
#include "binding/attempt.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operator/commutative_op/term_list_flatten.hpp"
#include "model/expression/walk/walk.hpp"
#include "model/model_py.hpp"
#include "orvalis/expr.fields.hpp"
#include "orvalis/header.fields.hpp"
#include "orvalis/model.fields.hpp"
#include "protobuf/uuid.hpp"

namespace orv {

namespace msg = proto::orvalis;

// ---------------------------------------------------------------------------------------------
// The node table.

std::uint64_t ExprNodeTable::add_scratch() {
  // The ExprNode message, its one member, is the key of the lookup.
  const std::string& node = scratch_.bytes();
  // The table is grown before it would become more than half full, so probing always finds an
  // empty slot. The first call (no slots) grows it to 64. With 64 slots, the 32nd node passes the
  // check (32*2 = 64, not > 64), and the 33rd doubles the table to 128.
  if ((count_ + 1) * 2 > nodes_.size()) grow_nodes();
  // The key is the whole ExprNode encoding, including the member's field key and length, so the
  // same fields under two different node kinds never match.
  const std::uint64_t hash = std::hash<std::string_view>{}(node);
  const std::size_t mask = nodes_.size() - 1;
  // This is linear probing that wraps through the mask, which needs a power-of-two size. The loop
  // always ends because at least half the slots stay empty.
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    NodeSlot& slot = nodes_[i];
    // An empty slot means no equal node is stored yet, so this one is new.
    if (slot.id == kEmpty) {
      // One more element of the node list: its key and length, then the ExprNode.
      const std::size_t at = list_.size();
      // The buffer is sized for the expr_nodes field key and the length prefix, and the two
      // varints are written in place. The inner put_varint's result is where the outer one writes,
      // just after the key.
      list_.resize(at + wire::varint_size(list_key_) + wire::varint_size(node.size()));
      wire::put_varint(wire::put_varint(list_.data() + at, list_key_), node.size());
      // The offset is taken after the prefix, so it marks the ExprNode bytes themselves, which is
      // what the comparison below reads. Ids are dense (0, 1, 2, ...) in append order, matching
      // the node's position in the list.
      slot = NodeSlot{hash, list_.size(), node.size(), count_};
      list_.append(node);
      return count_++;
    }
    // The stored hash and length are cheap filters; only when both match are the bytes compared,
    // read back from list_ at the recorded offset.
    if (slot.hash == hash && slot.length == node.size() &&
        std::string_view(list_).substr(slot.offset, slot.length) == node)
      return slot.id;
  }
}

// This rehashes into a table twice as large. Slots hold offsets into list_, which does not move,
// so only their positions change.
void ExprNodeTable::grow_nodes() {
  std::vector<NodeSlot> old = std::move(nodes_);
  // The sizes are 64, 128, 256 and so on, always powers of two, as the mask arithmetic requires.
  nodes_.assign(old.empty() ? 64 : old.size() * 2, NodeSlot{});
  const std::size_t mask = nodes_.size() - 1;
  for (const NodeSlot& s : old) {
    if (s.id == kEmpty) continue;
    std::size_t i = static_cast<std::size_t>(s.hash) & mask;
    while (nodes_[i].id != kEmpty) i = (i + 1) & mask;
    nodes_[i] = s;
  }
}

namespace {
// Aligned addresses share low zero bits, which alone would crowd nodes into few slots under the
// mask. The xor-shift and multiply spread the high bits into the low ones.
std::size_t pointer_hash(const void* p) {
  auto v = reinterpret_cast<std::uintptr_t>(p);
  v ^= v >> 33;
  v *= 0xff51afd7ed558ccdULL;
  v ^= v >> 33;
  return static_cast<std::size_t>(v);
}
}  // namespace

// There is no entry while the address table is unallocated. Entries are never removed, so the
// first empty slot on the probe path proves the address is absent.
bool ExprNodeTable::written(const void* node, std::uint64_t& id) const {
  if (written_.empty()) return false;
  const std::size_t mask = written_.size() - 1;
  for (std::size_t i = pointer_hash(node) & mask;; i = (i + 1) & mask) {
    if (written_[i].node == nullptr) return false;
    if (written_[i].node == node) {
      id = written_[i].id;
      return true;
    }
  }
}

void ExprNodeTable::insert_written(const void* node, std::uint64_t id) {
  // Every insertion also pushes onto exactly one of kept_ or kept_conditions_ right after this
  // call. Their summed size is therefore the current entry count, and the half-full rule of the
  // node table holds here too.
  if ((kept_.size() + kept_conditions_.size() + 1) * 2 > written_.size()) grow_written();
  const std::size_t mask = written_.size() - 1;
  std::size_t i = pointer_hash(node) & mask;
  while (written_[i].node != nullptr) i = (i + 1) & mask;
  written_[i] = WrittenSlot{node, id};
}

// The Expression copied into kept_ keeps its node alive while the table lives. Without it, a freed
// node's address could be reused by another node, and written() would wrongly return the old id.
void ExprNodeTable::remember(const Expression& e, std::uint64_t id) {
  insert_written(&e.node(), id);
  kept_.push_back(e);
}

// Same as for expressions: the copied condition pins its node so its address stays unique.
void ExprNodeTable::remember(const ConditionalExpr& c, std::uint64_t id) {
  insert_written(&c.node(), id);
  kept_conditions_.push_back(c);
}

void ExprNodeTable::grow_written() {
  std::vector<WrittenSlot> old = std::move(written_);
  written_.assign(old.empty() ? 64 : old.size() * 2, WrittenSlot{});
  const std::size_t mask = written_.size() - 1;
  for (const WrittenSlot& s : old) {
    if (s.node == nullptr) continue;
    std::size_t i = pointer_hash(s.node) & mask;
    while (written_[i].node != nullptr) i = (i + 1) & mask;
    written_[i] = s;
  }
}

// ---------------------------------------------------------------------------------------------
// Node writers. Each writes its parts first (their ids are in its message), then itself.

namespace {

// Codes of the model schema, by the in-memory kinds in their order.
// UnaryOp.kind: Abs, Ceil, Floor, Ln, Log10, Log2.
constexpr std::uint64_t kUnaryKinds[] = {msg::UnaryOp::Kind::kAbs,  msg::UnaryOp::Kind::kCeil,
                                         msg::UnaryOp::Kind::kFloor, msg::UnaryOp::Kind::kLn,
                                         msg::UnaryOp::Kind::kLog10, msg::UnaryOp::Kind::kLog2};
// BinaryOp.kind of Pow and Mod, then of the comparisons Equal, NotEqual, LessThan,
// LessThanEqual, GreaterThan, GreaterThanEqual.
constexpr std::uint64_t kBinaryKinds[] = {msg::BinaryOp::Kind::kPow, msg::BinaryOp::Kind::kMod};
constexpr std::uint64_t kComparisonKinds[] = {
    msg::BinaryOp::Kind::kEqual,         msg::BinaryOp::Kind::kNotEqual,    msg::BinaryOp::Kind::kLessThan,
    msg::BinaryOp::Kind::kLessThanEqual, msg::BinaryOp::Kind::kGreaterThan, msg::BinaryOp::Kind::kGreaterThanEqual};
// CommutativeOp.kind of Add, Mul, Min and Max, then of the connectives And, Or, Xor.
constexpr std::uint64_t kCommutativeKinds[] = {msg::CommutativeOp::Kind::kAdd, msg::CommutativeOp::Kind::kMul,
                                               msg::CommutativeOp::Kind::kMin, msg::CommutativeOp::Kind::kMax};
constexpr std::uint64_t kLogicalKinds[] = {msg::CommutativeOp::Kind::kAnd, msg::CommutativeOp::Kind::kOr,
                                           msg::CommutativeOp::Kind::kXor};
// ReductionOp.kind: Sum, Prod.
constexpr std::uint64_t kReductionKinds[] = {msg::ReductionOp::Kind::kSum, msg::ReductionOp::Kind::kProd};
// DecisionVar.type: Binary, Integer, Continuous, SemiInteger, SemiContinuous.
constexpr std::uint64_t kDecisionVarTypes[] = {
    msg::DecisionVar::Type::kBinary, msg::DecisionVar::Type::kInteger, msg::DecisionVar::Type::kContinuous,
    msg::DecisionVar::Type::kSemiInteger, msg::DecisionVar::Type::kSemiContinuous};
// Problem.sense: Minimize, Maximize; Constraint.sense: Equal, LessThanEqual, GreaterThanEqual.
constexpr std::uint64_t kProblemSenses[] = {msg::Problem::Sense::kMinimize, msg::Problem::Sense::kMaximize};
constexpr std::uint64_t kConstraintSenses[] = {msg::Constraint::Sense::kEqual, msg::Constraint::Sense::kLessThanEqual,
                                               msg::Constraint::Sense::kGreaterThanEqual};
// Bound.type of a decision-variable bound, by its kind: expression, placeholder, subscript.
constexpr std::uint64_t kBoundTypes[] = {msg::Bound::Type::kDecisionVarExpression,
                                         msg::Bound::Type::kDecisionVarPlaceholder,
                                         msg::Bound::Type::kDecisionVarSubscriptedPlaceholder};
// Subscript.type, by what is subscripted: placeholder, element, decision variable, nested
// subscript.
constexpr std::uint64_t kSubscriptTypes[] = {msg::Subscript::Type::kPlaceholder, msg::Subscript::Type::kElement,
                                             msg::Subscript::Type::kDecisionVar, msg::Subscript::Type::kSubscript};

// The enum's numeric value indexes a code table, so each table above must list its codes in the
// enum's declaration order. For example, Log10 is the fifth unary kind, index 4, so it maps to
// UnaryOp kLog10.
template <std::size_t N, class Kind>
constexpr std::uint64_t code(const std::uint64_t (&codes)[N], Kind kind) {
  return codes[static_cast<std::size_t>(kind)];
}

// ArrayLength.type: a placeholder, an element, a subscript by what it subscripts (a
// placeholder, an element, anything else).
std::uint64_t array_type(const ArrayOperand& a) {
  // A plain placeholder or element returns here; only a subscript falls through to the second
  // switch.
  switch (a.kind()) {
    case ArrayOperand::Kind::Placeholder: return msg::ArrayLength::Type::kPlaceholder;
    case ArrayOperand::Kind::Element: return msg::ArrayLength::Type::kElement;
    case ArrayOperand::Kind::Subscript: break;
  }
  // A subscript is typed by what it subscripts. A subscripted placeholder gives
  // kSubscriptedPlaceholder, a subscripted element gives kSubscriptedElement, and a decision
  // variable or a nested subscript gives kSubscript.
  switch (a.subscript().variable.kind()) {
    case SubscriptedVariable::Kind::Placeholder: return msg::ArrayLength::Type::kSubscriptedPlaceholder;
    case SubscriptedVariable::Kind::Element: return msg::ArrayLength::Type::kSubscriptedElement;
    default: return msg::ArrayLength::Type::kSubscript;
  }
}

// This decides whether serialize_commutative_op must flatten the terms before writing.
bool has_custom_latex_term(const CommutativeOp& op) {
  for (const Expression& t : op.terms)
    if (expression_custom_latex(t)) return true;
  return false;
}

// It always throws. Being noreturn lets the default branch in serialize_element leave type
// unassigned.
[[noreturn]] void unwritable_set(const Element& e) {
  raise(ErrorKind::ProtobufSerializationError,
        "failed to encode the element `" + e.name +
            "` because it belongs to a subscript of neither a placeholder nor an element");
}

// A Bound message {type, bound_id}.
std::string bound_fields(std::uint64_t type, std::uint64_t id) {
  // The bytes returned are the bare Bound fields. Callers embed them with message_field under the
  // right parent field.
  wire::StringWriter b;
  b.varint_field(msg::Bound::kType, type);
  b.varint_field(msg::Bound::kBoundId, id);
  return std::move(b.bytes());
}

// The messages of the operators, from the ids of their parts. Out of line, so that while the
// parts are written the frames of the walk hold only their ids and each level of a deep tree
// costs little stack.
[[gnu::noinline]] std::uint64_t add_unary(ExprNodeTable& table, std::uint64_t kind, std::uint64_t operand) {
  wire::StringWriter m;
  m.varint_field(msg::UnaryOp::kKind, kind);
  m.varint_field(msg::UnaryOp::kOperandId, operand);
  // table.add wraps the fields as ExprNode.unary_op. If an equal node is already stored, its id is
  // returned and nothing is appended.
  return table.add(msg::ExprNode::kUnaryOp, m.bytes());
}

// Pow/Mod and the comparisons share this message; only the kind code tells them apart.
[[gnu::noinline]] std::uint64_t add_binary(ExprNodeTable& table, std::uint64_t kind, std::uint64_t left,
                                           std::uint64_t right) {
  wire::StringWriter m;
  m.varint_field(msg::BinaryOp::kKind, kind);
  m.varint_field(msg::BinaryOp::kLeftId, left);
  m.varint_field(msg::BinaryOp::kRightId, right);
  return table.add(msg::ExprNode::kBinaryOp, m.bytes());
}

[[gnu::noinline]] std::uint64_t add_commutative(ExprNodeTable& table, std::uint64_t kind,
                                                const std::vector<std::uint64_t>& terms) {
  wire::StringWriter m;
  m.varint_field(msg::CommutativeOp::kKind, kind);
  // The term ids are packed in term order.
  m.packed_varint_field(msg::CommutativeOp::kTermIds, terms);
  return table.add(msg::ExprNode::kCommutativeOp, m.bytes());
}

[[gnu::noinline]] std::uint64_t add_reduction(ExprNodeTable& table, std::uint64_t kind, std::uint64_t element,
                                              std::optional<std::uint64_t> condition, std::uint64_t operand) {
  // Index is a submessage inside the ReductionOp, not a node of its own. The condition id is
  // written only when the reduction has a condition.
  wire::StringWriter index;
  index.varint_field(msg::Index::kElementId, element);
  if (condition) index.present_varint_field(msg::Index::kConditionId, *condition);
  wire::StringWriter m;
  m.varint_field(msg::ReductionOp::kKind, kind);
  m.message_field(msg::ReductionOp::kIndex, index.bytes());
  m.varint_field(msg::ReductionOp::kOperandId, operand);
  return table.add(msg::ExprNode::kReductionOp, m.bytes());
}

// Each term is written, getting its id, before the operator's node is added.
std::uint64_t write_terms(ExprNodeTable& table, std::uint64_t kind, const TermList& terms) {
  std::vector<std::uint64_t> ids;
  ids.reserve(terms.size());
  for (const Expression& t : terms) ids.push_back(serialize_expression_nodes(table, t));
  return add_commutative(table, kind, ids);
}

// The id of the node of each record, for walk::visit over a node or an operand variant.
struct NodeWriter {
  ExprNodeTable& table;

  std::uint64_t operator()(const Expression& e) const { return serialize_expression_nodes(table, e); }
  std::uint64_t operator()(const NumericValue& v) const { return serialize_number_lit(table, v); }
  std::uint64_t operator()(const Placeholder& p) const { return serialize_placeholder(table, p); }
  std::uint64_t operator()(const Element& e) const { return serialize_element(table, e); }
  std::uint64_t operator()(const DecisionVar& d) const { return serialize_decision_var(table, d); }
  std::uint64_t operator()(const Subscript& s) const { return serialize_subscript(table, s); }
  std::uint64_t operator()(const ArrayLength& a) const { return serialize_array_length(table, a); }
  std::uint64_t operator()(const CommutativeOp& c) const { return serialize_commutative_op(table, c); }

  std::uint64_t operator()(const UnaryOp& u) const {
    return add_unary(table, code(kUnaryKinds, u.kind), serialize_expression_nodes(table, u.operand));
  }
  std::uint64_t operator()(const BinaryOp& b) const {
    // Left and right are written in separate statements because argument evaluation order is
    // unspecified. Inlined as arguments, the left/right node order and ids could differ between
    // builds.
    const std::uint64_t left = serialize_expression_nodes(table, b.left);
    const std::uint64_t right = serialize_expression_nodes(table, b.right);
    return add_binary(table, code(kBinaryKinds, b.kind), left, right);
  }
  // A comparison is a BinaryOp message.
  std::uint64_t operator()(const ComparisonOp& c) const {
    const std::uint64_t left = serialize_expression_nodes(table, c.left);
    const std::uint64_t right = serialize_expression_nodes(table, c.right);
    return add_binary(table, code(kComparisonKinds, c.kind), left, right);
  }
  // A connective is a CommutativeOp message; nested connectives are not merged.
  std::uint64_t operator()(const LogicalOp& l) const {
    // A connective's terms are conditions, so they go through serialize_condition and its
    // shared-node lookup.
    std::vector<std::uint64_t> ids;
    ids.reserve(l.terms.size());
    for (const ConditionalExpr& t : l.terms) ids.push_back(serialize_condition(table, t));
    return add_commutative(table, code(kLogicalKinds, l.kind), ids);
  }
  // The index element, its condition, then the operand.
  std::uint64_t operator()(const ReductionOp& r) const {
    // Separate statements fix the write order: element, then condition, then operand.
    const std::uint64_t element = serialize_element(table, r.index);
    std::optional<std::uint64_t> condition;
    if (r.condition) condition = serialize_condition(table, *r.condition);
    const std::uint64_t operand = serialize_expression_nodes(table, r.operand);
    return add_reduction(table, code(kReductionKinds, r.kind), element, condition, operand);
  }
};

// A Bound message for a decision-variable bound, the bound written first.
std::string bound_message(ExprNodeTable& table, const DecisionVarBound& b) {
  // The bound's variant picks the NodeWriter overload. Its kind() then indexes kBoundTypes for the
  // Bound type.
  const std::uint64_t id = walk::visit(b, NodeWriter{table});
  return bound_fields(code(kBoundTypes, b.kind()), id);
}

// Nodes whose walk costs nothing are not worth remembering.
bool is_leaf(const Expression& e) { return e.is_number() || e.is(ExprKind::Placeholder); }

// The id of a node shared by several parents of the tree is looked up, not written again.
template <class Node>
std::uint64_t write_once(ExprNodeTable& table, const Node& node) {
  std::uint64_t id = 0;
  // The key is the address of the shared underlying node, not of the handle, so two handles to one
  // node find the same id.
  if (table.written(&node.node(), id)) return id;
  id = walk::visit(node, NodeWriter{table});
  // The node is recorded only after its whole sub-tree has been written, under the id of its own
  // node.
  table.remember(node, id);
  return id;
}

}  // namespace

std::uint64_t serialize_expression_nodes(ExprNodeTable& table, const Expression& e) {
  // Numbers and placeholders skip the address table, but table.add still dedupes their bytes.
  if (is_leaf(e)) return walk::visit(e, NodeWriter{table});
  return write_once(table, e);
}

// Every condition goes through the address lookup, with no leaf shortcut.
std::uint64_t serialize_condition(ExprNodeTable& table, const ConditionalExpr& c) { return write_once(table, c); }

std::uint64_t serialize_number_lit(ExprNodeTable& table, NumericValue v) {
  wire::StringWriter m;
  if (v.is_integer()) {
    m.varint_field(msg::NumberLit::kType, msg::NumberLit::Type::kInteger);
    // A negative integer is written as its two's-complement bits. For example, -1 becomes all 64
    // bits set, the longest varint.
    m.varint_field(msg::NumberLit::kValue, static_cast<std::uint64_t>(v.i));
  } else {
    m.varint_field(msg::NumberLit::kType, msg::NumberLit::Type::kFloat);
    // The float's IEEE-754 bit pattern is stored as an unsigned varint.
    m.varint_field(msg::NumberLit::kValue, std::bit_cast<std::uint64_t>(v.f));
  }
  return table.add(msg::ExprNode::kNumberLit, m.bytes());
}

std::uint64_t serialize_placeholder(ExprNodeTable& table, const Placeholder& p) {
  wire::StringWriter m;
  m.text_field(msg::Placeholder::kName, p.name);
  m.varint_field(msg::Placeholder::kNdim, p.ndim);
  return table.add(msg::ExprNode::kPlaceholder, m.bytes());
}

std::uint64_t serialize_element(ExprNodeTable& table, const Element& e) {
  // The set first: a Range or a Bound, the two members of the belong_to oneof.
  bool range = false;
  // The visit returns the set's bytes. `range` records which member of the belong_to oneof they
  // are for.
  std::string set = walk::visit(e.belong_to, walk::overloaded{
      [&](const Range& r) {
        const std::uint64_t start = serialize_expression_nodes(table, r.start);
        const std::uint64_t end = serialize_expression_nodes(table, r.end);
        wire::StringWriter fields;
        fields.varint_field(msg::Range::kStartId, start);
        fields.varint_field(msg::Range::kEndId, end);
        range = true;
        return std::move(fields.bytes());
      },
      [&](const Placeholder& p) {
        return bound_fields(msg::Bound::Type::kElementPlaceholder, serialize_placeholder(table, p));
      },
      [&](const Element& parent) {
        // A parent element is written recursively before this one.
        return bound_fields(msg::Bound::Type::kElementElement, serialize_element(table, parent));
      },
      [&](const Subscript& s) {
        std::uint64_t type = 0;
        switch (s.variable.kind()) {
          case SubscriptedVariable::Kind::Placeholder: type = msg::Bound::Type::kElementSubscriptedPlaceholder; break;
          case SubscriptedVariable::Kind::Element: type = msg::Bound::Type::kElementSubscriptedElement; break;
          // unwritable_set throws, so `type` is never used while still 0.
          default: unwritable_set(e);
        }
        return bound_fields(type, serialize_subscript(table, s));
      },
  });
  wire::StringWriter m;
  m.text_field(msg::Element::kName, e.name);
  m.varint_field(msg::Element::kNdim, e.ndim);
  // The set goes under Element.range or Element.bound, depending on which alternative was visited.
  if (range) {
    m.message_field(msg::Element::kRange, set);
  } else {
    m.message_field(msg::Element::kBound, set);
  }
  return table.add(msg::ExprNode::kElement, m.bytes());
}

std::uint64_t serialize_decision_var(ExprNodeTable& table, const DecisionVar& d) {
  std::vector<std::uint64_t> shape;
  shape.reserve(d.shape.size());
  // Shape axes are written first; their ids go in the packed shape_ids, which is empty for a
  // scalar.
  for (const Expression& axis : d.shape) shape.push_back(serialize_expression_nodes(table, axis));
  wire::StringWriter m;
  m.varint_field(msg::DecisionVar::kType, code(kDecisionVarTypes, d.kind));
  m.text_field(msg::DecisionVar::kName, d.name);
  m.packed_varint_field(msg::DecisionVar::kShapeIds, shape);
  // A binary variable's bounds are always 0 and 1, so they are not written.
  if (d.kind != DecisionVarKind::Binary) {
    // Lower is written before upper, in separate statements, so their node order is fixed.
    std::string lower = bound_message(table, d.lower_bound);
    std::string upper = bound_message(table, d.upper_bound);
    m.message_field(msg::DecisionVar::kLowerBound, lower);
    m.message_field(msg::DecisionVar::kUpperBound, upper);
  }
  return table.add(msg::ExprNode::kDecisionVar, m.bytes());
}

std::uint64_t serialize_subscript(ExprNodeTable& table, const Subscript& s) {
  // The subscripted variable is written first, then each subscript expression in order.
  const std::uint64_t variable = walk::visit(s.variable, NodeWriter{table});
  std::vector<std::uint64_t> ids;
  ids.reserve(s.subscripts.size());
  for (const Expression& x : s.subscripts) ids.push_back(serialize_expression_nodes(table, x));
  wire::StringWriter m;
  m.varint_field(msg::Subscript::kNdim, s.ndim);
  // The variable's kind indexes kSubscriptTypes: placeholder, element, decision variable, nested
  // subscript.
  m.varint_field(msg::Subscript::kType, code(kSubscriptTypes, s.variable.kind()));
  m.varint_field(msg::Subscript::kVariableId, variable);
  m.packed_varint_field(msg::Subscript::kSubscriptIds, ids);
  return table.add(msg::ExprNode::kSubscript, m.bytes());
}

std::uint64_t serialize_array_length(ExprNodeTable& table, const ArrayLength& a) {
  // The array is written first. Its wire type comes from array_type, which looks inside
  // subscripts.
  const std::uint64_t array = walk::visit(a.array, NodeWriter{table});
  wire::StringWriter m;
  m.varint_field(msg::ArrayLength::kType, array_type(a.array));
  m.varint_field(msg::ArrayLength::kArrayId, array);
  m.varint_field(msg::ArrayLength::kAxis, a.axis);
  return table.add(msg::ExprNode::kArrayLength, m.bytes());
}

std::uint64_t serialize_commutative_op(ExprNodeTable& table, const CommutativeOp& op) {
  switch (op.kind) {
    case CommutativeOpKind::Add:
    case CommutativeOpKind::Mul: {
      const std::uint64_t kind = code(kCommutativeKinds, op.kind);
      // The bytes hold no LaTeX, so a nested sum or product kept apart only for its text is
      // merged into its parent.
      if (!has_custom_latex_term(op)) return write_terms(table, kind, op.terms);
      // After flattening, a single remaining term is written directly, and its id stands for the
      // whole operator, so no one-term Add or Mul node appears.
      CommutativeOp flat = op.kind == CommutativeOpKind::Add ? add_op_flatten(op) : mul_op_flatten(op);
      if (flat.terms.size() == 1) return serialize_expression_nodes(table, flat.terms[0]);
      return write_terms(table, kind, flat.terms);
    }
    case CommutativeOpKind::Min:
    case CommutativeOpKind::Max: return write_terms(table, code(kCommutativeKinds, op.kind), op.terms);
  }
  // This is reached only when op.kind is none of the four enumerators.
  raise(ErrorKind::SystemError, "unknown commutative operator");
}

namespace {

std::string expr_message(const ExprNodeTable& table, std::uint64_t root) {
  wire::StringWriter m;
  m.text_field(msg::Expr::kId, new_uuid_v4());
  m.varint_field(msg::Expr::kRootId, root);
  // list_ already holds each node as a complete expr_nodes field (key, length, bytes), so it is
  // appended unchanged after the id and root.
  m.append(table.list_bytes());
  return std::move(m.bytes());
}

}  // namespace

std::string serialize_expr_message(const Expression& e) {
  // Each Expr gets its own table, so its node ids start at 0 and refer only to its own list.
  ExprNodeTable table(msg::Expr::kExprNodes);
  std::uint64_t root = serialize_expression_nodes(table, e);
  return expr_message(table, root);
}

std::string serialize_condition_message(const ConditionalExpr& c) {
  ExprNodeTable table(msg::Expr::kExprNodes);
  std::uint64_t root = serialize_condition(table, c);
  return expr_message(table, root);
}

// ---------------------------------------------------------------------------------------------
// Model records.

std::string serialize_forall_list(const ForallList& entries) {
  // All indices of the list share one table and one node list. A node used by several indices, for
  // example the same range bound, is stored once.
  ExprNodeTable table(msg::ForallList::kExprNodes);
  wire::StringWriter m;
  for (const ConditionalIndex& entry : entries) {
    wire::StringWriter index;
    index.varint_field(msg::Index::kElementId, serialize_element(table, entry.element));
    if (entry.condition)
      index.present_varint_field(msg::Index::kConditionId, serialize_condition(table, *entry.condition));
    m.message_field(msg::ForallList::kIndices, index.bytes());
  }
  m.append(table.list_bytes());
  return std::move(m.bytes());
}

std::string serialize_constraint(const Constraint& c) {
  wire::StringWriter m;
  // A fresh UUID is drawn on each call, so serializing the same constraint twice gives different
  // bytes.
  m.text_field(msg::Constraint::kId, new_uuid_v4());
  m.text_field(msg::Constraint::kName, c.name);
  m.varint_field(msg::Constraint::kSense, code(kConstraintSenses, c.sense));
  // Left and right become separate Expr messages, each with its own node list and UUID.
  m.message_field(msg::Constraint::kLeft, serialize_expr_message(c.left));
  m.message_field(msg::Constraint::kRight, serialize_expr_message(c.right));
  m.message_field(msg::Constraint::kForallList, serialize_forall_list(c.forall));
  return std::move(m.bytes());
}

std::string serialize_custom_penalty_term(const CustomPenaltyTerm& t) {
  wire::StringWriter m;
  m.text_field(msg::CustomPenaltyTerm::kId, new_uuid_v4());
  m.text_field(msg::CustomPenaltyTerm::kName, t.name);
  m.message_field(msg::CustomPenaltyTerm::kTerm, serialize_expr_message(t.expression));
  m.message_field(msg::CustomPenaltyTerm::kForallList, serialize_forall_list(t.forall));
  return std::move(m.bytes());
}

namespace {

// One entry of a map field (`Entry`, the field's entry message): the key unless it is empty,
// then the value message (never the default message, since it carries an identity text).
template <class Entry, wire::MessageField F>
void map_entry(wire::StringWriter& m, F field, const std::string& key, const std::string& value) {
  // The entry's bytes are built separately because a map entry is a length-delimited message whose
  // size must precede it.
  wire::StringWriter entry;
  entry.text_field(Entry::kKey, key);
  entry.message_field(Entry::kValue, value);
  m.message_field(field, entry.bytes());
}

}  // namespace

std::string serialize_problem(const Problem& p) {
  std::string objective = serialize_expr_message(p.objective);
  wire::StringWriter m;
  m.text_field(msg::Problem::kId, new_uuid_v4());
  m.text_field(msg::Problem::kName, p.name);
  m.varint_field(msg::Problem::kSense, code(kProblemSenses, p.sense));
  m.message_field(msg::Problem::kObjectiveFunction, objective);
  // Map entries are written in the iteration order of the Problem's containers.
  for (const auto& [key, c] : p.constraints)
    map_entry<msg::Problem::ConstraintsEntry>(m, msg::Problem::kConstraints, key, serialize_constraint(c));
  for (const auto& [key, t] : p.custom_penalty_terms)
    map_entry<msg::Problem::CustomPenaltyTermsEntry>(m, msg::Problem::kCustomPenaltyTerms, key,
                                                     serialize_custom_penalty_term(t));
  return std::move(m.bytes());
}

// ---------------------------------------------------------------------------------------------
// to_protobuf

namespace {

constexpr const char* kCapacityText = "failed to encode the Problem because the buffer did not have sufficient capacity.";

// For example, kind "Problem" gives "TypeError: failed to extract field
// SerializableObject::Problem.0, caused by " followed by the cause.
std::string field_failure(const char* kind, const std::string& cause) {
  return std::string("TypeError: failed to extract field SerializableObject::") + kind + ".0, caused by " + cause;
}

// The object to write, converted as the first of the kinds that accepts it.
using SerializableObject = std::variant<Problem, Constraint, CustomPenaltyTerm, Expression, ConditionalExpr>;

// The result of `extract`, or nothing with `failure` telling why.
template <class F>
auto try_kind(F&& extract, std::string& failure) -> std::optional<decltype(extract())> {
  // Running out of memory or stack is not a kind that does not fit.
  try {
    // Any other model or Python error means the kind does not fit. Its chain text is kept in
    // `failure`, and the result is empty.
    return extract();
  } catch (const Error& e) {
    if (py::exhausted(e)) throw;
    failure = py::current_error_chain();
  } catch (const py::PythonError& e) {
    if (py::exhausted(e)) throw;
    failure = py::current_error_chain();
  }
  return std::nullopt;
}

// Kinds are tried in variant order and the first success wins. If an object is accepted both as an
// Expression and as a ConditionalExpr, it is serialized as an Expression.
SerializableObject serializable_object_from_py(PyObject* obj) {
  std::string failures[5];
  if (auto p = try_kind([&] { return extract_problem(obj); }, failures[0])) return std::move(*p);
  if (auto c = try_kind([&] { return extract_constraint(obj); }, failures[1])) return std::move(*c);
  if (auto t = try_kind([&] { return extract_custom_penalty_term(obj); }, failures[2])) return std::move(*t);
  if (auto e = try_kind([&] { return expression_from_py(obj); }, failures[3])) return std::move(*e);
  if (auto c = try_kind([&] { return condition_from_py(obj); }, failures[4])) return std::move(*c);
  static const char* const names[] = {"Problem", "Constraint", "CustomPenaltyTerm", "Expression", "ConditionalExpr"};
  std::string text =
      "argument 'obj': failed to extract enum SerializableObject ('Problem | Constraint | CustomPenaltyTerm | "
      "Expression | ConditionalExpr')";
  // When all five kinds fail, the TypeError lists one line per variant with that variant's own
  // failure text.
  for (int i = 0; i < 5; ++i)
    text += std::string("\n- variant ") + names[i] + " (" + names[i] + "): " + field_failure(names[i], failures[i]);
  type_error(std::move(text));
}

// The Header {id, version 1, body member `member`} as a new bytes object.
template <wire::MessageField F>
py::Ref encode_header(F member, const std::string& body) {
  // The exact output size is computed first, so one bytes object is allocated and filled in place:
  // header fields, then the body's key and length, then the body.
  wire::StringWriter head;
  head.text_field(msg::Header::kId, new_uuid_v4());
  head.varint_field(msg::Header::kVersion, 1);
  // length_field counts the member's key, the length varint and the body bytes.
  const std::size_t size = head.size() + wire::length_field(member, body.size());
  // A size over PY_SSIZE_T_MAX cannot be a bytes object, so encoding stops with a
  // ProtobufSerializationError.
  if (size > static_cast<std::size_t>(PY_SSIZE_T_MAX)) raise(ErrorKind::ProtobufSerializationError, kCapacityText);
  py::Ref out = py::Ref::check(PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
  char* p = PyBytes_AS_STRING(out.get());
  std::memcpy(p, head.bytes().data(), head.size());
  p = wire::write_length_key(p + head.size(), member, body.size());
  std::memcpy(p, body.data(), body.size());
  return out;
}

py::Ref to_protobuf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The only parameter is "obj", which is required and may be passed by position or keyword.
  static const py::Param params[] = {py::required("obj")};
  auto a = py::parse("to_protobuf", params, args, nargs, kwnames);
  SerializableObject object = serializable_object_from_py(a[0]);
  // The cases follow SerializableObject's order. Expression and ConditionalExpr both go under
  // Header.expr, since both are Expr messages.
  switch (object.index()) {
    case 0: return encode_header(msg::Header::kProblem, serialize_problem(std::get<0>(object)));
    case 1: return encode_header(msg::Header::kConstraint, serialize_constraint(std::get<1>(object)));
    case 2: return encode_header(msg::Header::kCustomPenaltyTerm, serialize_custom_penalty_term(std::get<2>(object)));
    case 3: return encode_header(msg::Header::kExpr, serialize_expr_message(std::get<3>(object)));
    default: return encode_header(msg::Header::kExpr, serialize_condition_message(std::get<4>(object)));
  }
}

PyMethodDef to_protobuf_def = py::method_def<&to_protobuf>("to_protobuf", "to_protobuf(obj)\n--\n\n");
// This registers to_protobuf among the main module's functions at its place in their order.
py::FunctionRegistrar to_protobuf_registrar(py::ModuleId::Main, py::main_function_order(18), to_protobuf_def);

}  // namespace

}  // namespace orv
