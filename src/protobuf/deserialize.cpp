/*
 * Turns a Protobuf buffer handed in from Python into a model object. from_protobuf accepts bytes
 * or a bytearray, and decode_header checks the wire form and nesting depth before parsing a Header
 * into an arena. The schema version must be exactly 1, and decode_body then rebuilds whichever
 * body the header holds. Expressions arrive as flat node lists whose nodes name each other by id.
 * A NodeListReader rebuilds one list recursively, requiring each reference to point to an earlier
 * node, memoising each id per kind and bounding depth with Level, while one counter of rebuilt
 * nodes is shared by all readers of a body. Failures are either ordinary decoding errors or
 * RebuildRefused, which stops decode_body from retrying an expression as a condition.
 */
#include "protobuf/deserialize.hpp"

#include <google/protobuf/arena.h>
#include <google/protobuf/io/coded_stream.h>
#include <google/protobuf/stubs/logging.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <string>
#include <type_traits>

#include "binding/args.hpp"
#include "binding/boundary.hpp"
#include "binding/class_registry.hpp"
#include "binding/convert.hpp"
#include "binding/python_error.hpp"
#include "model/expression/builders.hpp"
#include "model/expression/checks.hpp"
#include "model/expression/conversion_py.hpp"
#include "model/expression/operand/decision_var.hpp"
#include "model/expression/operand/element.hpp"
#include "model/expression/operand/element/range.hpp"
#include "model/expression/operand/placeholder.hpp"
#include "model/expression/operand/subscript.hpp"
#include "model/expression/operator/reduction_op.hpp"
#include "model/model_py.hpp"
#include "orvalis/header.pb.h"
#include "protobuf/wire_check.hpp"
#include "util/stack_guard.hpp"

namespace orv {

namespace {

// These are the texts of the errors raised while decoding; both refuse and deserialization_error
// give them the ProtobufDeserializationError kind.
constexpr const char* kInvalidBuffer = "failed to decode the input buffer because it did not contain a valid Protobuf message.";
constexpr const char* kNoKind = "failed to decode the input buffer because it did not contain valid Protobuf message";
constexpr const char* kInvalidRoot =
    "failed to decode the input buffer because it contained the invalid ID of an expression node.";
constexpr const char* kNoBody = "failed to decode the input buffer because it did not contain a Problem message.";
constexpr const char* kNotBackward =
    "failed to decode the input buffer because an expression node refers to itself or to a node after it.";
constexpr const char* kTooMany = "failed to decode the input buffer because its expressions have too many nodes.";
constexpr const char* kTooDeep = "failed to decode the input buffer because its expressions are nested too deeply.";
constexpr const char* kInvalidBinaryOp =
    "failed to decode the input buffer because it did not contain valid BinaryOp Protobuf message";
constexpr const char* kInvalidOperandId = "the Expression message contained an invalid operand id";
constexpr const char* kRangeStart = "the Expression message does not contain the id of the start of the range";

// A refusal of the input as a whole (a reference that does not point backwards, too many
// nodes, too deep a nesting): no other reading of the same bytes is tried after it.
class RebuildRefused : public Error {
 public:
  // It carries the same error kind as any other decoding error, so only code that catches
  // RebuildRefused first, as decode_body does, can tell the two apart.
  explicit RebuildRefused(const char* text) : Error(ErrorKind::ProtobufDeserializationError, text) {}
};

[[noreturn]] void refuse(const char* text) { throw RebuildRefused(text); }

}  // namespace

// This is an ordinary decoding error: unlike refuse, it leaves decode_body free to read an
// expression's bytes again as a condition.
void deserialization_error(std::string text) { raise(ErrorKind::ProtobufDeserializationError, std::move(text)); }

// ---------------------------------------------------------------------------------------------
// The reader of one node list.

// One level of the rebuild; refuses to go deeper than the limit or the stack allows.
class NodeListReader::Level {
 public:
  // Depth is raised before the checks and lowered again before each refusal, because a constructor
  // that throws never runs the destructor that would lower it.
  explicit Level(NodeListReader& r) : r_(r) {
    if (++r_.depth_ > kMaxRebuildDepth) {
      --r_.depth_;
      refuse(kTooDeep);
    }
    // A tree shallow enough for the limit can still exhaust the native stack; that case becomes
    // the same too-deep refusal.
    if (StackShortage why = stack_shortage(); why != StackShortage::None) {
      --r_.depth_;
      // Running out of memory says nothing about the input.
      if (why == StackShortage::Memory) throw_stack_shortage(why);
      refuse(kTooDeep);
    }
  }
  // This pairs with the increment, so depth_ counts the Levels alive on the current path of the
  // rebuild.
  ~Level() { --r_.depth_; }
  // The class is not copyable, so each increment is undone exactly once.
  Level(const Level&) = delete;
  Level& operator=(const Level&) = delete;

 private:
  NodeListReader& r_;
};

// The reader owns no counter: `rebuilt` belongs to the caller and keeps running across every
// reader of one body. The expression memo gets one slot per node up front.
NodeListReader::NodeListReader(const google::protobuf::RepeatedPtrField<pb::ExprNode>& nodes, std::uint64_t& rebuilt)
    : nodes_(nodes), rebuilt_(rebuilt) {
  expr_memo_.slots.resize(static_cast<std::size_t>(nodes.size()));
}

NodeListReader::~NodeListReader() = default;

// Adds n to the shared total and refuses once it passes kMaxRebuiltNodes, which bounds the work
// for the whole body rather than for one list.
void NodeListReader::count(std::uint64_t n) {
  rebuilt_ += n;
  if (rebuilt_ > kMaxRebuiltNodes) refuse(kTooMany);
}

// A reference is checked before it is followed. An id past the list is an ordinary error carrying
// `missing`, and an id at or after its owner is refused. The size test comes first, so in a
// five-node list node 3 naming 7 gets `missing`, while naming 3 or 4 is refused. Since every
// followed id is below its owner, the rebuild cannot loop.
const pb::ExprNode& NodeListReader::node_at(std::uint64_t id, std::uint64_t owner, const char* missing) const {
  if (id >= size()) deserialization_error(missing);
  if (id >= owner) refuse(kNotBackward);
  return nodes_[static_cast<int>(id)];
}

// A reuse is counted at its full first cost, which bounds the tree as written out rather than the
// list. With node 0 a leaf and node 1 adding 0 to 0, node 0 costs 1. Node 1 costs 1 for itself, 1
// for its first term and 1 again for its memoised second term, so 3. Sharing therefore cannot hide
// an exponential expansion from the limit.
template <class T, class Memo, class Build>
T NodeListReader::memoized(std::uint64_t id, Memo& memo, Build build) {
  if (const auto* done = memo.find(id)) {
    // A node met again is rebuilt as before; it counts as many nodes as its first rebuild.
    count(done->second);
    if constexpr (std::is_same_v<T, Expression>) {
      return *done->first;
    } else {
      return done->first;
    }
  }
  // Depth and the node's own count are taken only on a miss, so a memo hit neither deepens the
  // recursion nor walks the subtree.
  Level level(*this);
  std::uint64_t before = rebuilt_;
  count(1);
  T value = build();
  // The stored cost is how much the total grew during the build, so it includes every child the
  // build counted.
  memo.store(id, value, rebuilt_ - before);
  return value;
}

// This is counted but not memoised: each reference to a placeholder node builds a fresh one from
// its name and ndim, with the remaining fields absent.
Placeholder NodeListReader::placeholder(const pb::Placeholder& m) {
  count(1);
  return placeholder_new(m.name(), m.ndim(), std::nullopt, std::nullopt, false, std::nullopt, std::nullopt);
}

// Each kind has its own memo, so one id read as an expression and again as an element is built
// once in each memo.
Expression NodeListReader::expr_node(std::uint64_t id) {
  return memoized<Expression>(id, expr_memo_, [&] { return build_expr_node(id); });
}
ConditionalExpr NodeListReader::condition_node(std::uint64_t id) {
  return memoized<ConditionalExpr>(id, condition_memo_, [&] { return build_condition_node(id); });
}
Element NodeListReader::element(std::uint64_t id) {
  return memoized<Element>(id, element_memo_, [&] { return build_element(id); });
}
Subscript NodeListReader::subscript(std::uint64_t id) {
  return memoized<Subscript>(id, subscript_memo_, [&] { return build_subscript(id); });
}
DecisionVar NodeListReader::decision_var(std::uint64_t id) {
  return memoized<DecisionVar>(id, decision_var_memo_, [&] { return build_decision_var(id); });
}

// One function per kind keeps the frame of every recursion level small.
#define ORV_NOINLINE __attribute__((noinline))

namespace {

// The value field carries raw 64 bits: an integer reinterprets them as signed, and a float takes
// the same bits as a double. Any other type is an error.
ORV_NOINLINE Expression number_lit_node(const pb::NumberLit& m) {
  if (m.type() == pb::NumberLit::TYPE_INTEGER) return Expression::integer(static_cast<std::int64_t>(m.value()));
  if (m.type() == pb::NumberLit::TYPE_FLOAT) return Expression::floating(std::bit_cast<double>(m.value()));
  deserialization_error(
      "failed to decode the input buffer because it did not contain a Protobuf message according to the data type "
      "of a number literal.");
}

ORV_NOINLINE Expression placeholder_node(const pb::Placeholder& m) {
  return placeholder_as_expression(
      placeholder_new(m.name(), m.ndim(), std::nullopt, std::nullopt, false, std::nullopt, std::nullopt));
}

}  // namespace

// The array may be a placeholder, element or subscript node. The last two go through their memos
// under array_id, and the placeholder goes through placeholder(), which counts it again. Every
// case either sets `operand` or throws, so the dereference below always has a value.
ORV_NOINLINE Expression NodeListReader::array_length_node(std::uint64_t id, const pb::ArrayLength& m) {
  const pb::ExprNode& array = node_at(m.array_id(), id, "the Expression message does not contain the id of the array");
  std::optional<ArrayOperand> operand;
  switch (array.kind_case()) {
    case pb::ExprNode::kPlaceholder: operand = placeholder_as_array_operand(placeholder(array.placeholder())); break;
    case pb::ExprNode::kElement: operand = element_as_array_operand(element(m.array_id())); break;
    case pb::ExprNode::kSubscript: operand = subscript_as_array_operand(subscript(m.array_id())); break;
    case pb::ExprNode::KIND_NOT_SET: deserialization_error(kNoKind);
    default: deserialization_error("invalid message");
  }
  return Expression(array_length_new(std::move(*operand), m.axis(), std::nullopt, std::nullopt));
}

ORV_NOINLINE Expression NodeListReader::unary_node(std::uint64_t id, const pb::UnaryOp& m) {
  // The reference is checked before recursing, so a forward or self reference is refused before
  // anything is rebuilt.
  node_at(m.operand_id(), id, "the Expression does not contain the id of the operand");
  Expression operand = expr_node(m.operand_id());
  UnaryOpKind kind;
  // The kind is checked only after the operand is rebuilt, so a bad operand is reported before a
  // bad kind.
  switch (m.kind()) {
    case pb::UnaryOp::KIND_ABS: kind = UnaryOpKind::Abs; break;
    case pb::UnaryOp::KIND_CEIL: kind = UnaryOpKind::Ceil; break;
    case pb::UnaryOp::KIND_FLOOR: kind = UnaryOpKind::Floor; break;
    case pb::UnaryOp::KIND_LOG2: kind = UnaryOpKind::Log2; break;
    case pb::UnaryOp::KIND_LOG10: kind = UnaryOpKind::Log10; break;
    case pb::UnaryOp::KIND_LN: kind = UnaryOpKind::Ln; break;
    default:
      deserialization_error("failed to decode the input buffer because it did not contain valid UnaryOp Protobuf message");
  }
  return Expression(unary_op_new(kind, std::move(operand)));
}

ORV_NOINLINE Expression NodeListReader::binary_node(std::uint64_t id, const pb::BinaryOp& m) {
  // Here the kind is checked first. Only Pow and Mod make expressions; the comparison kinds of
  // BinaryOp are read as conditions by build_condition_node.
  if (m.kind() != pb::BinaryOp::KIND_POW && m.kind() != pb::BinaryOp::KIND_MOD) deserialization_error(kInvalidBinaryOp);
  node_at(m.left_id(), id, "the Expression message does not contain the id of the left hand side");
  Expression left = expr_node(m.left_id());
  node_at(m.right_id(), id, "the Expression message does not contain the id of the right hand side");
  Expression right = expr_node(m.right_id());
  BinaryOpKind kind = m.kind() == pb::BinaryOp::KIND_POW ? BinaryOpKind::Pow : BinaryOpKind::Mod;
  return Expression(binary_node_new(kind, std::move(left), std::move(right)));
}

ORV_NOINLINE Expression NodeListReader::commutative_node(std::uint64_t id, const pb::CommutativeOp& m) {
  std::vector<Expression> terms;
  terms.reserve(static_cast<std::size_t>(m.term_ids_size()));
  for (std::uint64_t t : m.term_ids()) {
    node_at(t, id, kInvalidOperandId);
    terms.push_back(expr_node(t));
  }
  // Add and Mul go through their builders, while Min and Max are assembled directly from the
  // terms.
  switch (m.kind()) {
    case pb::CommutativeOp::KIND_ADD: return Expression(add_op_from_terms(TermList(std::move(terms))));
    case pb::CommutativeOp::KIND_MUL: return Expression(mul_op_from_terms(TermList(std::move(terms))));
    case pb::CommutativeOp::KIND_MIN:
      return Expression(CommutativeOp{CommutativeOpKind::Min, TermList(std::move(terms)), std::nullopt});
    case pb::CommutativeOp::KIND_MAX:
      return Expression(CommutativeOp{CommutativeOpKind::Max, TermList(std::move(terms)), std::nullopt});
    default:
      deserialization_error(
          "failed to decode the input buffer because it did not contain valid CommutativeOp Protobuf message");
  }
}

ORV_NOINLINE Expression NodeListReader::reduction_node(std::uint64_t id, const pb::ReductionOp& m) {
  if (!m.has_index()) deserialization_error("the Expression message does not contain the id of the index");
  // The index, with its optional condition, is rebuilt before the operand, and every id involved
  // must point before this node.
  auto [element, condition] = index(m.index(), id);
  node_at(m.operand_id(), id, "the Expression message does not contain the id of the operand");
  Expression operand = expr_node(m.operand_id());
  ReductionOpKind kind;
  switch (m.kind()) {
    case pb::ReductionOp::KIND_SUM: kind = ReductionOpKind::Sum; break;
    case pb::ReductionOp::KIND_PROD: kind = ReductionOpKind::Prod; break;
    default:
      deserialization_error("failed to decode the input buffer because it did not contain valid ReductionOp Protobuf message");
  }
  return Expression(reduction_op_new(kind, std::move(element), std::move(condition), std::move(operand)));
}

// These three build directly rather than through element(), decision_var() or subscript().
// memoized has already counted this id and taken a Level, and the kind's memo would count it and
// deepen once more.
ORV_NOINLINE Expression NodeListReader::element_node(std::uint64_t id) { return element_as_expression(build_element(id)); }
ORV_NOINLINE Expression NodeListReader::decision_var_node(std::uint64_t id) {
  return decision_var_as_expression(build_decision_var(id));
}
ORV_NOINLINE Expression NodeListReader::subscript_node(std::uint64_t id) {
  return subscript_as_expression(build_subscript(id));
}

Expression NodeListReader::build_expr_node(std::uint64_t id) {
  // There is no bounds check here, because every caller has already passed id through node_at or
  // the root check.
  const pb::ExprNode& node = nodes_[static_cast<int>(id)];
  switch (node.kind_case()) {
    case pb::ExprNode::KIND_NOT_SET: break;
    case pb::ExprNode::kNumberLit: return number_lit_node(node.number_lit());
    // This node is counted already, so the placeholder is not read through placeholder().
    case pb::ExprNode::kPlaceholder: return placeholder_node(node.placeholder());
    case pb::ExprNode::kElement: return element_node(id);
    case pb::ExprNode::kDecisionVar: return decision_var_node(id);
    case pb::ExprNode::kSubscript: return subscript_node(id);
    case pb::ExprNode::kArrayLength: return array_length_node(id, node.array_length());
    case pb::ExprNode::kUnaryOp: return unary_node(id, node.unary_op());
    case pb::ExprNode::kBinaryOp: return binary_node(id, node.binary_op());
    case pb::ExprNode::kCommutativeOp: return commutative_node(id, node.commutative_op());
    case pb::ExprNode::kReductionOp: return reduction_node(id, node.reduction_op());
  }
  deserialization_error(kNoKind);
}

// Conditions reuse the expression node kinds. A BinaryOp with a comparison kind compares two
// expressions, and a CommutativeOp with a logical kind joins terms that are conditions in turn.
ConditionalExpr NodeListReader::build_condition_node(std::uint64_t id) {
  const pb::ExprNode& node = nodes_[static_cast<int>(id)];
  switch (node.kind_case()) {
    case pb::ExprNode::kBinaryOp: {
      const pb::BinaryOp& m = node.binary_op();
      if (m.kind() < pb::BinaryOp::KIND_EQUAL || m.kind() > pb::BinaryOp::KIND_GREATER_THAN_EQUAL)
        deserialization_error(
            "failed to decode the input buffer because it contained an invalid op in a conditional expr (BinaryOp "
            "that is not a logical operator");
      node_at(m.left_id(), id, "the Expression message does not contain the id of the left hand side");
      Expression left = expr_node(m.left_id());
      node_at(m.right_id(), id, "the Expression message does not contain the id of the right hand side");
      Expression right = expr_node(m.right_id());
      // The mapping is an offset from KIND_EQUAL, so KIND_EQUAL gives 0. It rests on the Protobuf
      // kinds from KIND_EQUAL to KIND_GREATER_THAN_EQUAL following ComparisonOpKind's order.
      auto kind = static_cast<ComparisonOpKind>(m.kind() - pb::BinaryOp::KIND_EQUAL);
      return ConditionalExpr(comparison_node_new(kind, std::move(left), std::move(right)));
    }
    case pb::ExprNode::kCommutativeOp: {
      const pb::CommutativeOp& m = node.commutative_op();
      if (m.kind() < pb::CommutativeOp::KIND_AND || m.kind() > pb::CommutativeOp::KIND_XOR)
        deserialization_error(
            "failed to decode the input buffer because it contained an invalid op in a conditional expr (Commutative "
            "Op that is not a logical operator");
      std::vector<ConditionalExpr> terms;
      terms.reserve(static_cast<std::size_t>(m.term_ids_size()));
      for (std::uint64_t t : m.term_ids()) {
        node_at(t, id, kInvalidOperandId);
        terms.push_back(condition_node(t));
      }
      // The same offset rule applies to the connectives, counting from KIND_AND.
      auto kind = static_cast<LogicalOpKind>(m.kind() - pb::CommutativeOp::KIND_AND);
      return ConditionalExpr(LogicalOp{kind, std::move(terms), std::nullopt});
    }
    case pb::ExprNode::KIND_NOT_SET: deserialization_error(kNoKind);
    default: deserialization_error(kInvalidBinaryOp);
  }
}

// An element ranges over either a range of two expressions or a bound naming a placeholder,
// element or subscript node. Every branch fills `set` or throws.
Element NodeListReader::build_element(std::uint64_t id) {
  const pb::Element& m = nodes_[static_cast<int>(id)].element();
  std::optional<BelongTo> set;
  switch (m.belong_to_case()) {
    case pb::Element::BELONG_TO_NOT_SET: deserialization_error(kNoKind);
    case pb::Element::kRange: {
      const pb::Range& r = m.range();
      node_at(r.start_id(), id, kRangeStart);
      Expression start = expr_node(r.start_id());
      node_at(r.end_id(), id, "the Expression message does not contain the id of the end of the range");
      Expression end = expr_node(r.end_id());
      set = BelongTo::of(range_new(std::move(start), std::move(end)));
      break;
    }
    case pb::Element::kBound: {
      std::uint64_t b = m.bound().bound_id();
      const pb::ExprNode& target = node_at(b, id, kRangeStart);
      switch (target.kind_case()) {
        case pb::ExprNode::kPlaceholder: set = placeholder_as_belong_to(placeholder(target.placeholder())); break;
        case pb::ExprNode::kElement: set = element_as_belong_to(element(b)); break;
        case pb::ExprNode::kSubscript: set = subscript_as_belong_to(subscript(b)); break;
        case pb::ExprNode::KIND_NOT_SET: deserialization_error(kNoKind);
        default: deserialization_error("invalid message");
      }
      break;
    }
  }
  return element_new_from_str(m.name(), std::move(*set), std::nullopt, std::nullopt);
}

// `owner` is the variable's id, so a bound may name only earlier nodes. A placeholder bound needs
// at least one dimension, and ndim 0 is a modeling error rather than a decoding one.
DecisionVarBound NodeListReader::decision_var_bound(std::uint64_t owner, std::uint64_t bound_id, int type) {
  constexpr const char* kMissing = "the DecisionVarBound message does not contain the id of the bound";
  switch (type) {
    case pb::Bound::TYPE_DECISION_VAR_EXPRESSION:
      node_at(bound_id, owner, kMissing);
      return DecisionVarBound{expr_node(bound_id)};
    case pb::Bound::TYPE_DECISION_VAR_PLACEHOLDER: {
      const pb::ExprNode& target = node_at(bound_id, owner, kMissing);
      if (!target.has_placeholder()) deserialization_error("invalid message: the bound is not a placeholder");
      Placeholder p = placeholder(target.placeholder());
      if (p.ndim == 0) modeling_error("the placeholder is a scalar");
      return DecisionVarBound{std::move(p)};
    }
    case pb::Bound::TYPE_DECISION_VAR_SUBSCRIPTED_PLACEHOLDER: {
      const pb::ExprNode& target = node_at(bound_id, owner, kMissing);
      if (!target.has_subscript()) deserialization_error("invalid message: the bound is not a subscripted placeholder");
      return subscript_as_bound(subscript(bound_id));
    }
    default:
      deserialization_error(
          "failed to decode the input buffer because it did not contain a Protobuf message according to the type of "
          "a decision variable bound.");
  }
}

// The shape expressions are rebuilt first for every type. A binary variable returns before any
// bound is read, so its bounds, present or not, are ignored. Every other type needs both bounds,
// and the lower one is rebuilt before the upper one's presence is checked.
DecisionVar NodeListReader::build_decision_var(std::uint64_t id) {
  const pb::DecisionVar& m = nodes_[static_cast<int>(id)].decision_var();
  std::vector<Expression> shape;
  shape.reserve(static_cast<std::size_t>(m.shape_ids_size()));
  for (std::uint64_t s : m.shape_ids()) {
    node_at(s, id, "Decision var messsage had an invalid shape element id");
    shape.push_back(expr_node(s));
  }
  if (m.type() == pb::DecisionVar::TYPE_BINARY) return decision_var_new_binary_from_str(m.name(), std::move(shape));
  if (!m.has_lower_bound()) deserialization_error("the DecisionVar message does not contain the lower bound");
  DecisionVarBound lower = decision_var_bound(id, m.lower_bound().bound_id(), m.lower_bound().type());
  if (!m.has_upper_bound()) deserialization_error("the DecisionVar message does not contain the upper bound");
  DecisionVarBound upper = decision_var_bound(id, m.upper_bound().bound_id(), m.upper_bound().type());
  switch (m.type()) {
    case pb::DecisionVar::TYPE_INTEGER:
      return decision_var_new_integer_from_str(m.name(), std::move(shape), std::move(lower), std::move(upper));
    case pb::DecisionVar::TYPE_CONTINUOUS:
      return decision_var_new_continuous_from_str(m.name(), std::move(shape), std::move(lower), std::move(upper));
    case pb::DecisionVar::TYPE_SEMI_INTEGER:
      return decision_var_new_semi_integer_from_str(m.name(), std::move(shape), std::move(lower), std::move(upper));
    case pb::DecisionVar::TYPE_SEMI_CONTINUOUS:
      return decision_var_new_semi_continuous_from_str(m.name(), std::move(shape), std::move(lower), std::move(upper));
    default:
      deserialization_error(
          "failed to decode the input buffer because it did not contain valid DecisionVar Protobuf message");
  }
}

// The subscripted thing may be a placeholder, element, decision variable or another subscript,
// each met through node_at first. The index expressions follow and pass through check_subscripts
// before make_subscript.
Subscript NodeListReader::build_subscript(std::uint64_t id) {
  const pb::Subscript& m = nodes_[static_cast<int>(id)].subscript();
  std::uint64_t v = m.variable_id();
  const pb::ExprNode& target = node_at(v, id, "Subscript message did not have a valid var id");
  std::optional<SubscriptedVariable> variable;
  switch (target.kind_case()) {
    case pb::ExprNode::kPlaceholder: variable = placeholder_as_subscripted(placeholder(target.placeholder())); break;
    case pb::ExprNode::kElement: variable = element_as_subscripted(element(v)); break;
    case pb::ExprNode::kDecisionVar: variable = decision_var_as_subscripted(decision_var(v)); break;
    case pb::ExprNode::kSubscript: variable = subscript_as_subscripted(subscript(v)); break;
    case pb::ExprNode::KIND_NOT_SET: deserialization_error(kNoKind);
    default: deserialization_error("invalid message");
  }
  std::vector<Expression> subscripts;
  subscripts.reserve(static_cast<std::size_t>(m.subscript_ids_size()));
  for (std::uint64_t s : m.subscript_ids()) {
    node_at(s, id, "Subscript messsage had an invalid subscript id");
    subscripts.push_back(expr_node(s));
  }
  return make_subscript(std::move(*variable), check_subscripts(std::move(subscripts)));
}

// The index must name an element node, and its condition, when present, is read as a condition
// node. Both ids are judged against `owner`.
std::pair<Element, std::optional<ConditionalExpr>> NodeListReader::index(const pb::Index& m, std::uint64_t owner) {
  const pb::ExprNode& target = node_at(m.element_id(), owner, "the Expression message does not contain the id of the index");
  if (!target.has_element())
    deserialization_error("failed to decode the input buffer because it did not contain valid Index Protobuf message");
  Element e = element(m.element_id());
  std::optional<ConditionalExpr> condition;
  if (m.has_condition_id()) {
    node_at(m.condition_id(), owner, "the Expression message did not contain the id of the condition");
    condition = condition_node(m.condition_id());
  }
  return {std::move(e), std::move(condition)};
}

// ---------------------------------------------------------------------------------------------
// Expr messages.

Expression decode_expression(const pb::Expr& expr, std::uint64_t& rebuilt) {
  // Each Expr has its own node list and reader, but it adds to the caller's counter. The root has
  // no owner, so only its range is checked.
  NodeListReader reader(expr.expr_nodes(), rebuilt);
  if (expr.root_id() >= reader.size()) deserialization_error(kInvalidRoot);
  return reader.expr_node(expr.root_id());
}

ConditionalExpr decode_condition(const pb::Expr& expr, std::uint64_t& rebuilt) {
  NodeListReader reader(expr.expr_nodes(), rebuilt);
  if (expr.root_id() >= reader.size()) deserialization_error(kInvalidRoot);
  return reader.condition_node(expr.root_id());
}

// ---------------------------------------------------------------------------------------------
// Model records.

namespace {

ForallList decode_forall_list(const pb::ForallList& m, std::uint64_t& rebuilt) {
  // Passing the list's size as owner lets an entry name any node of the list, while the nodes
  // themselves must still refer backwards.
  NodeListReader reader(m.expr_nodes(), rebuilt);
  std::vector<ConditionalIndex> entries;
  entries.reserve(static_cast<std::size_t>(m.indices_size()));
  for (const pb::Index& index : m.indices()) {
    auto [element, condition] = reader.index(index, reader.size());
    entries.push_back(ConditionalIndex{std::move(element), std::move(condition)});
  }
  return forall_list_new(std::move(entries));
}

// The entries of a map in the byte order of their keys, which is also the order they are filed in.
template <class V>
std::vector<const typename google::protobuf::Map<std::string, V>::value_type*> sorted_entries(
    const google::protobuf::Map<std::string, V>& map) {
  std::vector<const typename google::protobuf::Map<std::string, V>::value_type*> out;
  out.reserve(map.size());
  for (const auto& entry : map) out.push_back(&entry);
  // Protobuf maps promise no iteration order, so entries are sorted with std::string's comparison,
  // the order std::map files them in. Decoding order, and so which error is reported first,
  // follows the keys.
  std::sort(out.begin(), out.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  return out;
}

}  // namespace

Constraint decode_constraint(const pb::Constraint& m, std::uint64_t& rebuilt) {
  // The sense is read first, then the left side, the right side and the forall list, all adding to
  // the same counter.
  ConstraintSense sense;
  switch (m.sense()) {
    case pb::Constraint::SENSE_EQUAL: sense = ConstraintSense::Equal; break;
    case pb::Constraint::SENSE_LESS_THAN_EQUAL: sense = ConstraintSense::LessThanEqual; break;
    case pb::Constraint::SENSE_GREATER_THAN_EQUAL: sense = ConstraintSense::GreaterThanEqual; break;
    default:
      deserialization_error(
          "failed to decode the input buffer because it did not contain a Protobuf message according to a "
          "constraint equality.");
  }
  if (!m.has_left())
    deserialization_error("failed to decode the input buffer because the Constraint message does not contain its left-hand side.");
  Expression left = decode_expression(m.left(), rebuilt);
  if (!m.has_right())
    deserialization_error("failed to decode the input buffer because the Constraint message does not contain its right-hand side.");
  Expression right = decode_expression(m.right(), rebuilt);
  ForallList forall = m.has_forall_list() ? decode_forall_list(m.forall_list(), rebuilt) : ForallList{};
  return constraint_new(m.name(), sense, std::move(left), std::move(right), std::move(forall));
}

CustomPenaltyTerm decode_custom_penalty_term(const pb::CustomPenaltyTerm& m, std::uint64_t& rebuilt) {
  if (!m.has_term())
    deserialization_error("failed to decode the input buffer because the CustomPenaltyTerm message does not contain its term.");
  Expression term = decode_expression(m.term(), rebuilt);
  ForallList forall = m.has_forall_list() ? decode_forall_list(m.forall_list(), rebuilt) : ForallList{};
  return custom_penalty_term_new(m.name(), std::move(term), std::move(forall));
}

Problem decode_problem(const pb::Problem& m, std::uint64_t& rebuilt) {
  ProblemSense sense;
  switch (m.sense()) {
    case pb::Problem::SENSE_MINIMIZE: sense = ProblemSense::Minimize; break;
    case pb::Problem::SENSE_MAXIMIZE: sense = ProblemSense::Maximize; break;
    default:
      deserialization_error(
          "failed to decode the input buffer because it did not contain a Protobuf message according to a problem "
          "sense.");
  }
  // The objective is required, while constraints and penalty terms may be absent.
  if (!m.has_objective_function())
    deserialization_error(
        "failed to decode the input buffer because it did not contain a Protobuf message according to an objective "
        "function.");
  Problem p;
  p.name = m.name();
  p.sense = sense;
  p.objective = decode_expression(m.objective_function(), rebuilt);
  // Filed under the map's key, which need not be the name inside the message.
  for (const auto* entry : sorted_entries(m.constraints()))
    p.constraints.emplace_hint(p.constraints.end(), entry->first, decode_constraint(entry->second, rebuilt));
  // Keys come in ascending order, so each hint at end() is exactly where the entry belongs.
  for (const auto* entry : sorted_entries(m.custom_penalty_terms()))
    p.custom_penalty_terms.emplace_hint(p.custom_penalty_terms.end(), entry->first,
                                        decode_custom_penalty_term(entry->second, rebuilt));
  return p;
}

// ---------------------------------------------------------------------------------------------
// from_protobuf

namespace {

// A RecursionError of a constructor walking a deep rebuilt tree is one more sign of input
// nested too deeply.
template <class F>
auto bounded(F&& f) -> decltype(f()) {
  // Only RecursionError becomes a refusal; any other Error passes through unchanged.
  try {
    return f();
  } catch (const Error& e) {
    if (e.kind() == ErrorKind::RecursionError) refuse(kTooDeep);
    throw;
  }
}

// libprotobuf's parser recurses once per level of nesting; a level takes under 300 bytes.
constexpr std::size_t kParseStackPerLevel = 512;

// The Header, allocated on `arena` with everything it holds.
const pb::Header& decode_header(google::protobuf::Arena& arena, const std::uint8_t* data, std::size_t size) {
  // wire_is_valid walks the raw bytes first and reports the deepest nesting it met in `depth`. A
  // size above INT_MAX is rejected because CodedInputStream takes an int size.
  int depth = 0;
  if (size > static_cast<std::size_t>(INT_MAX) || !wire_is_valid(data, size, pb::Header::descriptor(), depth))
    deserialization_error(kInvalidBuffer);
  // The stack asked for scales with that depth: 100 levels need 51200 bytes free before parsing
  // starts.
  if (StackShortage why = stack_shortage(static_cast<std::size_t>(depth) * kParseStackPerLevel);
      why != StackShortage::None) {
    if (why == StackShortage::Memory) throw_stack_shortage(why);
    refuse(kTooDeep);
  }
  auto* header = google::protobuf::Arena::CreateMessage<pb::Header>(&arena);
  // This keeps libprotobuf from logging its own parse failures, which are reported as the error
  // below instead.
  google::protobuf::LogSilencer quiet;
  google::protobuf::io::CodedInputStream in(data, static_cast<int>(size));
  // The nesting was checked above; the library must not be stricter than that check.
  in.SetRecursionLimit(4 * kWireNestingBudget);
  // Trailing bytes that are not part of the message also fail the parse.
  if (!header->ParseFromCodedStream(&in) || !in.ConsumedEntireMessage()) deserialization_error(kInvalidBuffer);
  // The Header lives in `arena`, so the reference is usable only while the caller's arena exists.
  return *header;
}

// An out-of-range root counts as a possible condition, so the second attempt reports kInvalidRoot
// again.
bool root_may_be_condition(const pb::Expr& expr) {
  if (expr.root_id() >= static_cast<std::uint64_t>(expr.expr_nodes_size())) return true;
  const pb::ExprNode& root = expr.expr_nodes(static_cast<int>(expr.root_id()));
  return root.has_binary_op() || root.has_commutative_op();
}

py::Ref decode_body(const pb::Header& header) {
  // One counter serves the whole body, across every Expr and forall list it holds.
  std::uint64_t rebuilt = 0;
  switch (header.body_case()) {
    case pb::Header::kExpr: {
      const pb::Expr& expr = header.expr();
      try {
        return expression_into_py(bounded([&] { return decode_expression(expr, rebuilt); }));
      } catch (const RebuildRefused&) {
        throw;
      } catch (const Error& e) {
        // Only a comparison or connective at the root can be a condition; for any other root the
        // expression's own error says what is wrong. Running out of memory is no sign of either.
        if (e.kind() == ErrorKind::MemoryError || !root_may_be_condition(expr)) throw;
      } catch (const py::PythonError& e) {
        if (e.matches(PyExc_MemoryError) || !root_may_be_condition(expr)) throw;
      }
      // The count restarts so that the failed expression attempt does not weigh against the
      // condition attempt.
      rebuilt = 0;
      return condition_into_py(bounded([&] { return decode_condition(expr, rebuilt); }));
    }
    case pb::Header::kProblem: return problem_into_py(bounded([&] { return decode_problem(header.problem(), rebuilt); }));
    case pb::Header::kConstraint:
      return constraint_into_py(bounded([&] { return decode_constraint(header.constraint(), rebuilt); }));
    case pb::Header::kCustomPenaltyTerm:
      return custom_penalty_term_into_py(
          bounded([&] { return decode_custom_penalty_term(header.custom_penalty_term(), rebuilt); }));
    case pb::Header::BODY_NOT_SET: break;
  }
  deserialization_error(kNoBody);
}

py::Ref from_protobuf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Refused before anything is thrown: unwinding a C++ exception takes about 2 KiB of stack,
  // which may be more than is left.
  if (const StackShortage why = stack_shortage(); why != StackShortage::None) [[unlikely]] {
    py::restore_error(why == StackShortage::Memory ? Error(ErrorKind::MemoryError)
                                                   : Error(ErrorKind::ProtobufDeserializationError, kTooDeep));
    return {};
  }
  // The function takes one required argument, buf, given by position or by name.
  static const py::Param params[] = {py::required("buf")};
  auto a = py::parse("from_protobuf", params, args, nargs, kwnames);
  PyObject* buf = a[0];
  std::string copy;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  // A bytes object is immutable, so it is read in place.
  if (PyBytes_Check(buf)) {
    data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(buf));
    size = static_cast<std::size_t>(PyBytes_GET_SIZE(buf));
  } else if (PyByteArray_Check(buf)) {
    // Copied: nothing that runs later may resize it under the reader.
    copy.assign(PyByteArray_AS_STRING(buf), static_cast<std::size_t>(PyByteArray_GET_SIZE(buf)));
    data = reinterpret_cast<const std::uint8_t*>(copy.data());
    size = copy.size();
  } else {
    // Any other type raises a conversion error for buf.
    py::convert_arg("buf", [&] { py::cannot_convert(buf, "`bytes` or `bytearray`"); });
  }
  // The arena owns the parsed Header. decode_body turns it into Python objects before the arena is
  // freed at return.
  google::protobuf::Arena arena;
  const pb::Header& header = decode_header(arena, data, size);
  // Version 1 is the only one accepted, and older and newer buffers get different advice in the
  // message.
  if (header.version() < 1)
    deserialization_error("the input schema has an unsupported version: " + std::to_string(header.version()) +
                          ". The minimum supported version is 1. Please update the orvalis to generate the model.");
  if (header.version() > 1)
    deserialization_error("the input schema has an unsupported version: " + std::to_string(header.version()) +
                          ". The maximum supported version is 1. Please update the orvalis to receive the model");
  return decode_body(header);
}

// The docstring opens with the text signature in CPython's "name(args)\n--\n\n" form. The function
// is registered in the main module at position 19 of its function order.
PyMethodDef from_protobuf_def = py::method_def<&from_protobuf>("from_protobuf", "from_protobuf(buf)\n--\n\n");
py::FunctionRegistrar from_protobuf_registrar(py::ModuleId::Main, py::main_function_order(19), from_protobuf_def);

}  // namespace

}  // namespace orv
