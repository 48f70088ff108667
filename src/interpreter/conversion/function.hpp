#pragma once
// Function conversion: expressions into exchange-format functions of decision-variable ids.
//
// A FunctionConverter works on an Evaluator's compiled program: constant parts are evaluated
// as scalars, decision variables are resolved to ids in the interpreter's namespace
// (registered on first use, bounds recorded for non-binary kinds), and sums and products are
// combined with the exchange-format function arithmetic. Variables are resolved through
// per-node records compiled once, so a term costs no name lookup.
//
// Constant and linear results, by far the most common, are not made into Functions: the
// terms of every open sum sit at the end of one buffer, each nested sum's terms right after
// those of the sum around it, so that a finished inner sum is already in place in the outer
// one and a product with constants scales it where it is. This follows the function
// arithmetic step by step (the same sums, in the same order, with the same removals); a
// result above the linear form leaves this path for Functions and FunctionSum.
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "exchange_format/convert/function.hpp"
#include "exchange_format/encode.hpp"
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
  // The same into `out`, whose buffers are reused.
  void convert_into(NodeId root, xf::Function& out);
  // The same as a view: a constant or linear result stays in the converter (valid until the
  // next conversion), any other is moved into `out`.
  xf::FunctionView convert_view(NodeId root, xf::Function& out);
  // The id of one element of a compiled variable: registers the variable on first use and
  // records the element's bounds unless it is binary.
  Index decision_variable_id(VarId var, std::span<const Index> subscript);
  // The id of a DecisionVar or SubscriptDecisionVar node at the current bindings.
  Index variable_node_id(NodeId id, const Evaluator::Node& n);

 private:
  struct BoundSpec {
    enum class Kind : std::uint8_t { Scalar, Array, Subscript } kind = Kind::Scalar;
    NodeId node = 0;                    // Scalar: the node of the bound's value
    std::uint32_t data = 0;             // Array, Subscript: the placeholder's data
    std::vector<NodeId> subscripts;     // Subscript: the placeholder's subscripts
  };
  struct VarInfo {
    const DecisionVar* var = nullptr;
    IdRange* range = nullptr;  // once resolved
    std::vector<NodeId> shape;
    bool binary = false;  // no bounds recorded
    BoundSpec lower, upper;
    // Both bounds are numbers fixed at compile time (the usual case): recorded as they are.
    std::optional<VarBound> fixed_bounds;
  };
  static constexpr std::uint32_t kNone = 0xffffffffu;

  void scan_new_nodes();
  BoundSpec compile_bound(const DecisionVarBound& b);
  double eval_bound(const BoundSpec& b, std::span<const Index> subscript);
  IdRange& resolve_range(VarInfo& info);
  Index element_id(VarInfo& info, std::span<const Index> subscript);

  // A converted node: a constant, a linear function whose terms are terms_[start, end) (the
  // end of the buffer: values are consumed last made, first used), or any Function (boxed:
  // the common values stay small and trivial to destroy).
  struct Value {
    enum class Kind : std::uint8_t { Constant, Linear, Function } kind = Kind::Constant;
    double constant = 0.0;
    std::size_t start = 0;
    std::unique_ptr<xf::Function> function;
  };
  // An open sum, as FunctionSum keeps it while it is constant or linear: its terms are
  // terms_[start, end), `raw` when they are one operand taken as it was. Past the linear form
  // it is a FunctionSum.
  struct Sum {
    explicit Sum(std::size_t at) : start(at) {}
    std::size_t start;
    bool linear = false;
    bool raw = false;
    double constant = 0.0;
    std::unique_ptr<xf::FunctionSum> general;
  };

  Value convert_node(NodeId id);
  xf::Function to_function(Value& v);
  Value finish(Sum& s);
  xf::FunctionSum& general(Sum& s);
  // Adds a node's conversion to a sum: variables and products of constants and one variable
  // go in without a Value of their own.
  void add_to_sum(Sum& s, NodeId id);
  void add_value(Sum& s, Value v);
  void add_constant(Sum& s, double c);
  // Adds coefficient * x[id] (no term unless `has_term`) plus a constant.
  void add_single(Sum& s, bool has_term, Index id, double coefficient, double constant);
  // acc * v, as vantor_function_mul makes it.
  void multiply(Value& acc, Value v);
  void scale_linear(Value& v, double c);
  Value convert_reduction(const Evaluator::Node& n);
  // Before the rest of a sum over `remaining` more steps whose first made `made` terms.
  void reserve_like(std::size_t made, Index remaining);
  bool constant_like(const Evaluator::Node& n) const;
  void add_product_of_two(Sum& s, NodeId id, const Evaluator::Node& n);
  Value convert_power(NodeId id, const Evaluator::Node& n);

  Interpreter& interp_;
  Evaluator& ev_;
  std::size_t scanned_ = 0;
  bool scanning_ = false;
  std::vector<VarId> node_var_;           // by node: its variable, or kNone
  // By node: for a variable whose subscripts are all elements, where their slots start in
  // subscript_slots_ (read without going through the subscript nodes); else kNone.
  std::vector<std::uint32_t> node_subscripts_;
  std::vector<Evaluator::SlotId> subscript_slots_;
  std::vector<std::uint8_t> pow_expands_;  // by node: a power whose base holds a variable
  // What a node is, for the common cases that need no Value of their own: a decision variable,
  // a constant (no variable, converted by evaluation), a product of constants and one or two
  // variables.
  enum class Shape : std::uint8_t { Other, Variable, Constant, OneVariable, TwoVariables };
  std::vector<Shape> shape_;  // by node
  std::vector<VarInfo> vars_;
  std::unordered_map<const DecisionVar*, VarId> var_ids_;
  // Expressions made here (bounds as expressions, expanded powers); stable addresses.
  std::deque<Expression> owned_;
  std::map<std::pair<NodeId, std::uint64_t>, NodeId> expanded_powers_;  // (node, exponent) -> product
  std::vector<xf::LinearTerm> terms_;  // linear terms of the open sums and values
};

// Converts one expression against the interpreter's data and bindings.
xf::Function eval_function_expr(Interpreter& interpreter, const Expression& e);

}  // namespace orv
