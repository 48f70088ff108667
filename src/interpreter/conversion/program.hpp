#pragma once
// The evaluator's program as function conversion reads it: what each compiled node is for
// conversion, and the decision variables it meets.
//
// Variables are compiled once, with their shapes and bounds, and resolved to ids in the
// interpreter's namespace: registered on first use, and the bounds of each non-binary element
// recorded whenever it is met. A variable node reaches its element through records compiled
// once, so a term costs no name lookup.
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "interpreter/evaluation/evaluator.hpp"
#include "interpreter/interpreter.hpp"

namespace orv {

class ConversionProgram {
 public:
  using NodeId = Evaluator::NodeId;
  using VarId = std::uint32_t;
  static constexpr std::uint32_t kNone = 0xffffffffu;

  // What a node is, for the common cases that conversion handles without a value of their own:
  // a decision variable, a constant (no variable, converted by evaluation), a product of
  // constants and one variable (a linear term) or two (a quadratic term); anything else.
  enum class Shape : std::uint8_t { Other, Variable, Constant, ProductOfOneVariable, ProductOfTwoVariables };

  // A compiled decision variable.
  struct BoundSpec {
    enum class Kind : std::uint8_t { Scalar, Array, Subscript } kind = Kind::Scalar;
    NodeId node = 0;                 // Scalar: the node of the bound's value
    std::uint32_t data = 0;          // Array, Subscript: the placeholder's data
    std::vector<NodeId> subscripts;  // Subscript: the placeholder's subscripts
  };
  struct Variable {
    const DecisionVar* var = nullptr;
    IdRange* range = nullptr;  // once resolved
    std::vector<NodeId> shape;
    bool binary = false;  // no bounds recorded
    BoundSpec lower, upper;
    // Both bounds are numbers fixed at compile time (the usual case): recorded as they are.
    std::optional<VarBound> fixed_bounds;
  };

  ConversionProgram(Interpreter& interpreter, Evaluator& evaluator) : interp_(interpreter), ev_(evaluator) {}
  ConversionProgram(const ConversionProgram&) = delete;
  ConversionProgram& operator=(const ConversionProgram&) = delete;

  Evaluator& evaluator() const { return ev_; }

  // Compiles an expression for conversion, with the shapes and bounds of its variables. The
  // expression must outlive the program.
  NodeId compile(const Expression& e);
  // The same for an expression made during conversion, kept here.
  NodeId compile_owned(Expression e);

  Shape shape(NodeId id) const { return shape_[id]; }
  // Whether a node is a power whose base holds a decision variable (converted by expanding it).
  bool expands_power(NodeId id) const { return pow_expands_[id] != 0; }
  // The variable of a DecisionVar or SubscriptDecisionVar node; kNone for any other.
  VarId variable_of(NodeId id) const { return node_var_[id]; }
  const Variable& variable(VarId v) const { return vars_[v]; }

  // The id of a DecisionVar or SubscriptDecisionVar node at the current bindings: registers
  // the variable on first use and records the element's bounds unless it is binary.
  Index variable_node_id(NodeId id, const Evaluator::Node& n);

 private:
  void scan_new_nodes();
  // A variable met in an expression, with its shape and bounds; once per variable.
  VarId compile_variable(const DecisionVar& var);
  bool constant_like(const Evaluator::Node& n) const;
  BoundSpec compile_bound(const DecisionVarBound& b);
  double eval_bound(const BoundSpec& b, std::span<const Index> subscript);
  IdRange& resolve_range(Variable& info);
  Index element_id(Variable& info, std::span<const Index> subscript);

  Interpreter& interp_;
  Evaluator& ev_;
  std::size_t scanned_ = 0;
  bool scanning_ = false;
  std::vector<VarId> node_var_;  // by node: its variable, or kNone
  // By node: for a variable whose subscripts are all elements, where their slots start in
  // subscript_slots_ (read without going through the subscript nodes); else kNone.
  std::vector<std::uint32_t> node_subscripts_;
  std::vector<Evaluator::SlotId> subscript_slots_;
  std::vector<std::uint8_t> pow_expands_;  // by node
  std::vector<Shape> shape_;                // by node
  std::vector<Variable> vars_;
  std::unordered_map<const DecisionVar*, VarId> var_ids_;
  // Expressions made here (bounds as expressions, expanded powers); stable addresses.
  std::deque<Expression> owned_;
};

}  // namespace orv
