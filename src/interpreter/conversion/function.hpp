#pragma once
// Function conversion: expressions into exchange-format functions of decision-variable ids.
//
// A FunctionConverter works on an Evaluator's compiled program: constant parts are evaluated
// as scalars, decision variables are resolved to ids in the interpreter's namespace
// (registered on first use, bounds recorded for non-binary kinds), and sums and products are
// combined with the exchange-format function arithmetic. Variables are resolved through
// per-node records compiled once, so a term costs no name lookup.
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange_format/convert/function.hpp"
#include "exchange_format/messages.hpp"
#include "interpreter/evaluation/evaluator.hpp"
#include "interpreter/interpreter.hpp"

namespace orv {

class FunctionConverter {
 public:
  using NodeId = Evaluator::NodeId;
  using VarId = std::uint32_t;

  FunctionConverter(Interpreter& interpreter, Evaluator& evaluator);
  FunctionConverter(const FunctionConverter&) = delete;
  FunctionConverter& operator=(const FunctionConverter&) = delete;

  // Compiles an expression for conversion, with the shapes and bounds of its variables. The
  // expression must outlive the converter.
  NodeId compile(const Expression& e);
  // A variable on its own (its shape and bounds), for resolving ids outside expressions.
  VarId compile_variable(const DecisionVar& var);

  xf::Function convert(NodeId root);
  // The id of one element of a compiled variable: registers the variable on first use and
  // records the element's bounds unless it is binary.
  Index decision_variable_id(VarId var, std::span<const Index> subscript);
  // The id of a DecisionVar or SubscriptDecisionVar node at the current bindings.
  Index variable_node_id(NodeId id, const Evaluator::Node& n);

 private:
  struct BoundSpec {
    enum class Kind : std::uint8_t { Scalar, Array, Subscript } kind = Kind::Scalar;
    NodeId node = 0;                    // Scalar: the bound's value
    std::uint32_t data = 0;             // Array, Subscript: the placeholder's data
    std::vector<NodeId> subscripts;     // Subscript: the placeholder's subscripts
  };
  struct VarInfo {
    const DecisionVar* var = nullptr;
    IdRange* range = nullptr;  // once resolved
    std::vector<NodeId> shape;
    BoundSpec lower, upper;
  };
  static constexpr std::uint32_t kNone = 0xffffffffu;

  void scan_new_nodes();
  BoundSpec compile_bound(const DecisionVarBound& b);
  double eval_bound(const BoundSpec& b, std::span<const Index> subscript);
  IdRange& resolve_range(VarInfo& info);
  xf::Function convert_reduction(const Evaluator::Node& n);
  // Adds the conversion of a node to a sum: variables and products of constants and one
  // variable go in without a Function of their own.
  void add_to_sum(xf::FunctionSum& sum, NodeId id);
  bool constant_like(const Evaluator::Node& n) const;
  void add_product_of_two(xf::FunctionSum& sum, NodeId id, const Evaluator::Node& n);
  xf::Function convert_power(NodeId id, const Evaluator::Node& n);

  Interpreter& interp_;
  Evaluator& ev_;
  std::size_t scanned_ = 0;
  bool scanning_ = false;
  std::vector<VarId> node_var_;           // by node: its variable, or kNone
  std::vector<std::uint8_t> pow_expands_;  // by node: a power whose base holds a variable
  std::vector<std::uint8_t> single_term_;  // by node: a product of constants and one variable
  std::vector<VarInfo> vars_;
  std::unordered_map<const DecisionVar*, VarId> var_ids_;
  // Expressions made here (bounds as expressions, expanded powers); stable addresses.
  std::deque<Expression> owned_;
  std::map<std::pair<NodeId, std::uint64_t>, NodeId> expanded_powers_;  // (node, exponent) -> product
  std::vector<Index> indices_;
};

// Converts one expression against the interpreter's data and bindings.
xf::Function eval_function_expr(Interpreter& interpreter, const Expression& e);

}  // namespace orv
