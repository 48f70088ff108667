#pragma once
// The model writer: expressions and conditions become flat node lists in which every node
// names its operands by their position, operands first and equal nodes stored once.
//
// Messages are written straight into their bytes (the reader uses the generated code): a
// node's encoding is also the key under which equal nodes are found, so nothing is built twice.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/constraint.hpp"
#include "model/custom_penalty_term.hpp"
#include "model/expression/tree.hpp"
#include "model/forall.hpp"
#include "model/problem.hpp"
#include "protobuf/wire_writer.hpp"

namespace orv {

// Field numbers of the node messages inside an ExprNode.
enum class NodeField : std::uint32_t {
  NumberLit = 1,
  Placeholder = 2,
  DecisionVar = 3,
  ArrayLength = 4,
  UnaryOp = 5,
  BinaryOp = 6,
  CommutativeOp = 7,
  Element = 8,
  Subscript = 9,
  ReductionOp = 10,
};

// The node list of one Expr or ForallList message under construction, kept as the bytes of
// its repeated field.
class ExprNodeTable {
 public:
  // `list_field`: the field number of the node list in its message (3 in Expr, 2 in ForallList).
  explicit ExprNodeTable(std::uint32_t list_field) : list_field_(list_field) {}

  // The id of the node whose message (an ExprNode holding `fields` as member `kind`) is
  // already in the list, or of that message appended.
  std::uint64_t add(NodeField kind, std::string_view fields);
  std::uint64_t last_id() const { return last_id_; }
  // Makes an id already in the list the last one written.
  std::uint64_t found(std::uint64_t id) { return last_id_ = id; }
  std::uint64_t size() const { return count_; }
  // The encoded node list: one field per node, in id order.
  const std::string& list_bytes() const { return list_.bytes(); }

  // Ids of in-memory nodes already written: a node shared by several parents of the tree is
  // walked once, so trees that share sub-trees heavily are written in time linear in their node
  // count. The table keeps every such node alive, so that no address is reused while it lives.
  bool written(const void* node, std::uint64_t& id) const;
  void remember(const Expression& e, std::uint64_t id);
  void remember(const ConditionalExpr& c, std::uint64_t id);

 private:
  struct NodeSlot {
    std::uint64_t hash = 0;
    std::uint64_t offset = 0;  // of the node's bytes within the list
    std::uint64_t length = 0;
    std::uint64_t id = kEmpty;
  };
  struct WrittenSlot {
    const void* node = nullptr;
    std::uint64_t id = 0;
  };
  static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

  void grow_nodes();
  void grow_written();
  void insert_written(const void* node, std::uint64_t id);

  std::uint32_t list_field_;
  WireBuffer list_;
  WireBuffer scratch_;
  std::uint64_t count_ = 0;
  std::uint64_t last_id_ = 0;
  std::vector<NodeSlot> nodes_;
  std::vector<WrittenSlot> written_;
  std::vector<Expression> kept_;
  std::vector<ConditionalExpr> kept_conditions_;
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

// The bytes of one Expr message, with a fresh identity text.
std::string serialize_expr_message(const Expression& e);
std::string serialize_condition_message(const ConditionalExpr& c);
// The bytes of a ForallList message: its indices and the one node list they refer to.
std::string serialize_forall_list(const ForallList& entries);
// The bytes of a Constraint, CustomPenaltyTerm or Problem message, each with fresh identity texts.
std::string serialize_constraint(const Constraint& c);
std::string serialize_custom_penalty_term(const CustomPenaltyTerm& t);
std::string serialize_problem(const Problem& p);

}  // namespace orv
