#pragma once
// Folder `protobuf/`: the model's bytes: the writer (serialize), the reader (deserialize), UUIDs
// and the check of bytes before parsing. Uses binding/, model/, util/ and wire_format/.
//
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
#include "wire_format/writer.hpp"

namespace orv {

// The node list of one Expr or ForallList message under construction, kept as the bytes of
// its repeated field.
class ExprNodeTable {
 public:
  // `list_field`: the node list's field in its message (Expr.expr_nodes or ForallList.expr_nodes).
  template <wire::MessageField F>
  explicit ExprNodeTable(F list_field) : list_key_(wire::key_of(list_field)) {}

  // The id of the node whose message (an ExprNode holding `fields` as its member `kind`, one
  // of ExprNode's fields) is already in the list, or of that message appended.
  template <wire::MessageField F>
  std::uint64_t add(F kind, std::string_view fields) {
    scratch_.clear();
    scratch_.message_field(kind, fields);
    return add_scratch();
  }
  // The encoded node list: one field per node, in id order.
  const std::string& list_bytes() const { return list_; }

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

  // add() of the ExprNode message in scratch_.
  std::uint64_t add_scratch();
  void grow_nodes();
  void grow_written();
  void insert_written(const void* node, std::uint64_t id);

  std::uint64_t list_key_;
  std::string list_;
  wire::StringWriter scratch_;
  std::uint64_t count_ = 0;
  std::vector<NodeSlot> nodes_;
  std::vector<WrittenSlot> written_;
  std::vector<Expression> kept_;
  std::vector<ConditionalExpr> kept_conditions_;
};

// Each writes a whole sub-tree and returns the id of its root.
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
