#pragma once
// The model reader: rebuilds records from the messages of the model bytes through the same
// constructors that the Python classes use, so that a model read back obeys their rules.
//
// The bytes may come from anywhere, so the reader refuses node references that point to the
// node itself or to a later node (which rules out cycles), and bounds the rebuild: at most
// kMaxRebuiltNodes nodes in all and kMaxRebuildDepth levels, each failure being a
// ProtobufDeserializationError. A node that several others name is rebuilt once and shared,
// which is the same as separate copies for immutable trees, and counts at every use.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/tree.hpp"
#include "model/problem.hpp"
#include "orvalis/expr.pb.h"
#include "orvalis/model.pb.h"

namespace orv {

namespace pb = ::orvalis;

inline constexpr std::uint64_t kMaxRebuiltNodes = std::uint64_t{1} << 25;
inline constexpr std::uint64_t kMaxRebuildDepth = 100000;

// Raises ProtobufDeserializationError with `text`.
[[noreturn]] void deserialization_error(std::string text);

// Reads the nodes of one node list (of an Expr or a ForallList).
class NodeListReader {
 public:
  // `rebuilt` counts the nodes rebuilt so far in the whole call and is shared by every list.
  NodeListReader(const google::protobuf::RepeatedPtrField<pb::ExprNode>& nodes, std::uint64_t& rebuilt);
  ~NodeListReader();

  std::uint64_t size() const { return static_cast<std::uint64_t>(nodes_.size()); }

  // `owner` is the id of the node that holds the reference, or size() for a reference from
  // outside the list; `missing` is the text for an id past the end of the list.
  const pb::ExprNode& node_at(std::uint64_t id, std::uint64_t owner, const char* missing) const;

  Expression expr_node(std::uint64_t id);
  ConditionalExpr condition_node(std::uint64_t id);
  Element element(std::uint64_t id);
  Subscript subscript(std::uint64_t id);
  DecisionVar decision_var(std::uint64_t id);
  Placeholder placeholder(const pb::Placeholder& m);
  // The element and the optional condition of an index held by `owner`.
  std::pair<Element, std::optional<ConditionalExpr>> index(const pb::Index& m, std::uint64_t owner);

 private:
  class Level;

  // Rebuilt nodes by id, with the number of nodes each rebuild counted.
  template <class T>
  struct SparseMemo {
    std::unordered_map<std::uint64_t, std::pair<T, std::uint64_t>> map;
    const std::pair<T, std::uint64_t>* find(std::uint64_t id) const {
      auto it = map.find(id);
      return it == map.end() ? nullptr : &it->second;
    }
    void store(std::uint64_t id, const T& value, std::uint64_t n) { map.insert_or_assign(id, std::pair<T, std::uint64_t>(value, n)); }
  };
  // Expressions are what most nodes become, so their table is indexed directly.
  struct ExprMemo {
    std::vector<std::pair<std::optional<Expression>, std::uint64_t>> slots;
    const std::pair<std::optional<Expression>, std::uint64_t>* find(std::uint64_t id) const {
      const auto& s = slots[static_cast<std::size_t>(id)];
      return s.first ? &s : nullptr;
    }
    void store(std::uint64_t id, const Expression& value, std::uint64_t n) {
      slots[static_cast<std::size_t>(id)] = {value, n};
    }
  };

  void count(std::uint64_t n);
  Expression build_expr_node(std::uint64_t id);
  Expression array_length_node(std::uint64_t id, const pb::ArrayLength& m);
  Expression unary_node(std::uint64_t id, const pb::UnaryOp& m);
  Expression binary_node(std::uint64_t id, const pb::BinaryOp& m);
  Expression commutative_node(std::uint64_t id, const pb::CommutativeOp& m);
  Expression reduction_node(std::uint64_t id, const pb::ReductionOp& m);
  Expression element_node(std::uint64_t id);
  Expression decision_var_node(std::uint64_t id);
  Expression subscript_node(std::uint64_t id);
  ConditionalExpr build_condition_node(std::uint64_t id);
  Element build_element(std::uint64_t id);
  Subscript build_subscript(std::uint64_t id);
  DecisionVar build_decision_var(std::uint64_t id);
  DecisionVarBound decision_var_bound(std::uint64_t owner, std::uint64_t bound_id, int type);

  template <class T, class Memo, class Build>
  T memoized(std::uint64_t id, Memo& memo, Build build);

  const google::protobuf::RepeatedPtrField<pb::ExprNode>& nodes_;
  std::uint64_t& rebuilt_;
  std::uint64_t depth_ = 0;
  ExprMemo expr_memo_;
  SparseMemo<ConditionalExpr> condition_memo_;
  SparseMemo<Element> element_memo_;
  SparseMemo<Subscript> subscript_memo_;
  SparseMemo<DecisionVar> decision_var_memo_;
};

Expression decode_expression(const pb::Expr& expr, std::uint64_t& rebuilt);
ConditionalExpr decode_condition(const pb::Expr& expr, std::uint64_t& rebuilt);
Constraint decode_constraint(const pb::Constraint& m, std::uint64_t& rebuilt);
CustomPenaltyTerm decode_custom_penalty_term(const pb::CustomPenaltyTerm& m, std::uint64_t& rebuilt);
Problem decode_problem(const pb::Problem& m, std::uint64_t& rebuilt);

}  // namespace orv
