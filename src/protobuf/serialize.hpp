#pragma once
// The model writer: expressions and conditions become flat node lists in which every node
// names its operands by their position, operands first and equal nodes stored once.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "model/expression/tree.hpp"
#include "orvalis/expr.pb.h"

namespace orv {

namespace pb = ::orvalis;

// The node list of one Expr or ForallList message under construction.
class ExprNodeTable {
 public:
  explicit ExprNodeTable(google::protobuf::RepeatedPtrField<pb::ExprNode>* entries) : entries_(entries) {}

  // The id of an equal node already in the list, or of `node` appended.
  std::uint64_t add(pb::ExprNode&& node);
  std::uint64_t last_id() const { return last_id_; }
  // Makes an id already in the list the last one written.
  std::uint64_t found(std::uint64_t id) { return last_id_ = id; }

  // Ids of in-memory nodes already written: a node shared by several parents of the tree is
  // walked once, so trees that share sub-trees heavily are written in time linear in their
  // node count. The handle keeps the node, and so its address, alive.
  struct Written {
    Expression node;
    std::uint64_t id;
  };
  std::unordered_map<const ExprNode*, Written>& written() { return written_; }

 private:
  google::protobuf::RepeatedPtrField<pb::ExprNode>* entries_;
  std::unordered_map<std::string, std::uint64_t> index_;
  std::unordered_map<const ExprNode*, Written> written_;
  std::string key_;
  std::uint64_t last_id_ = 0;
};

// Each writes a whole sub-tree and returns the id of its root (also left as the table's last id).
std::uint64_t serialize_expression_nodes(ExprNodeTable& table, const Expression& e);
std::uint64_t serialize_condition(ExprNodeTable& table, const ConditionalExpr& c);
std::uint64_t serialize_number_lit(ExprNodeTable& table, NumericValue v);
std::uint64_t serialize_placeholder(ExprNodeTable& table, const Placeholder& p);
std::uint64_t serialize_element(ExprNodeTable& table, const Element& e);
std::uint64_t serialize_decision_var(ExprNodeTable& table, const DecisionVar& d);
std::uint64_t serialize_subscript(ExprNodeTable& table, const Subscript& s);
std::uint64_t serialize_array_length(ExprNodeTable& table, const ArrayLength& a);
std::uint64_t serialize_commutative_op(ExprNodeTable& table, const CommutativeOp& op);

// One Expr message with a fresh identity text.
pb::Expr serialize_expr_message(const Expression& e);
pb::Expr serialize_condition_message(const ConditionalExpr& c);

}  // namespace orv
