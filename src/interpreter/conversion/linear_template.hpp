#pragma once
// A linear function compiled once for all the values that some elements take over a box of
// integers, instead of being converted the general way at each of them.
//
// When it applies: the instances of a constraint over a grid of forall values, and the steps of
// a sum over a range (from the 16th step on), whose function is linear with fixed coefficients
// (numbers, no data) in variables subscripted affinely by the values; constants may depend on
// the values. Anything else (data in coefficients, products of variables, reductions inside,
// variables with bounds that are not numbers) takes the general way; products of one variable
// and numbers read from data have templates of their own (product_template.hpp).
//
// Why it gives the same bytes: the general way's choices (term order, merging of equal ids,
// near-zero removal, the sign of zeros) depend only on the fixed coefficients and on how the
// ids compare. Ids of different variables lie in disjoint blocks; ids of one variable compare
// the same way in every instance when they move by the same strides. So the first instance,
// converted the general way, gives the terms of all of them; only the ids move, by fixed
// strides, and the constant, which may depend on the values, is replayed step by step as the
// general way adds and scales it. A template is refused wherever this could fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "exchange_format/convert/linear_sum.hpp"
#include "exchange_format/encode.hpp"
#include "interpreter/conversion/program.hpp"
#include "interpreter/conversion/template_axes.hpp"

namespace orv {

class LinearTemplate {
 public:
  using NodeId = Evaluator::NodeId;

  // The template of `root` over `axes`, from the first instance `first`, converted the general
  // way at `values` (still bound). Null when the template could differ from the general way in
  // anything.
  static std::unique_ptr<LinearTemplate> compile(ConversionProgram& program, NodeId root, const TemplateAxes& axes,
                                                 std::span<const double> values, const xf::FunctionView& first);

  // The function at `values` (bound in their slots), valid until the next call; false when
  // this instance must take the general way (a subscript out of range: its error).
  bool view(std::span<const double> values, xf::FunctionView& out);
  // Whether view reads the values bound in the slots (constants that depend on them).
  bool reads_bindings() const { return bindings_; }
  // The steps from..to-1 of a sum whose index (the one axis) takes first, first + 1, ..., each
  // the function at the index's value, joined to `sum` as a linear operand joins it. Returns
  // the first step left to the general way: `from` when the template reads bindings or checks
  // its subscripts, else `to`.
  Index add_steps(xf::LinearSum& sum, Index first, Index from, Index to);

 private:
  using Shape = ConversionProgram::Shape;
  using VarId = ConversionProgram::VarId;

  struct Affine {
    std::int64_t constant = 0;
    std::int64_t coef[TemplateAxes::kMost] = {};
  };
  // A variable occurrence, in the order the general way meets them.
  struct Occurrence {
    VarId var = 0;
    std::uint32_t first = 0;  // its subscripts: subscripts_[first, first + count)
    std::uint32_t count = 0;
    // Its id, base + sum of move[k] * value k, modulo 2^64 (exact when in range).
    Index base = 0;
    Index move[TemplateAxes::kMost] = {};
  };
  // The tree as the general way walks it, for the constant.
  struct Node {
    // ConstantSum, ConstantProduct: sums and products without variables.
    enum class Kind : std::uint8_t { Variable, Add, Mul, Constant, ConstantSum, ConstantProduct } kind = Kind::Constant;
    Shape shape = Shape::Other;
    std::uint32_t first = 0, count = 0;  // children in children_
    NodeId node = 0;                     // Constant: the evaluator's node
    std::uint32_t axis = kNoAxis;        // Constant: the value of this axis, when it is one
    std::uint32_t occurrence = 0;        // Variable
  };
  static constexpr std::uint32_t kNoAxis = 0xffffffffu;
  // Without bindings the constant is a fixed sequence of steps over registers: the replay with
  // every choice made once (they depend on numbers only).
  struct Step {
    enum class Op : std::uint8_t { Axis, Add, Mul } op = Op::Add;
    std::uint32_t dst = 0, a = 0, b = 0;  // Axis: a is the axis
  };
  // The constant while its steps are made: a register, and its value when fixed.
  struct Sym {
    bool linear = false;
    std::uint32_t reg = 0;
    bool fixed = true;
    double value = 0.0;
  };
  // The bounds an instance records: of each occurrence of a variable that is not binary.
  struct Recorded {
    std::uint32_t occurrence = 0;
    IdRange* range = nullptr;
    VarBound bound;
  };

  LinearTemplate(ConversionProgram& program, std::size_t axes)
      : program_(program), ev_(program.evaluator()), axes_(axes) {}

  // ---- Compiling: the expression as the general way walks it.
  // A linear node: a variable, a sum with at least one linear term, or a product of one linear
  // factor and numbers.
  bool node(const TemplateAxes& axes, NodeId id, int depth);
  // A constant that may depend on the values: anything the evaluator computes without binding
  // elements of its own (a reduction would change the bindings the variables read).
  bool constant(NodeId id, int depth) const;
  // A sum or product without variables, converted as constants are added and multiplied, or a
  // constant the evaluator computes.
  bool constant_tree(const TemplateAxes& axes, NodeId id, int depth);
  // A constant leaf: the axis whose value it is, if any (else it is evaluated at every use).
  void leaf(const TemplateAxes& axes, NodeId node, std::uint32_t& axis);
  // Where the ids move, and whether subscripts can leave their ranges.
  bool place(const TemplateAxes& axes);

  // ---- Using.
  double leaf_value(NodeId node, std::uint32_t axis);
  // The ids of the occurrences at `values`; false when a subscript is out of range.
  bool ids(std::span<const double> values);
  // The constant at values_ of a template that reads no bindings.
  double replayed_constant();
  // The constant that a product of numbers and one variable adds to a sum without a value of
  // its own; `meet` is called on the variable.
  template <class Meet>
  double product_constant(std::uint32_t at, Meet&& meet);
  // The constant of node `at` (and whether it is linear), as the general way makes it.
  std::pair<bool, double> replay(std::uint32_t at);
  // replay made into steps.
  Sym emit(std::uint32_t at);
  Sym fixed_sym(double v, bool linear = false);
  // add_ordered(a, b) or mul_ordered(a, b): computed now when both are fixed, else a step.
  Sym op_sym(Step::Op op, const Sym& a, const Sym& b);
  void record(const Node& variable);

  ConversionProgram& program_;
  Evaluator& ev_;
  std::size_t axes_;
  std::vector<Affine> subscripts_;
  std::vector<Occurrence> occurrences_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> children_;
  std::uint32_t root_ = 0;
  bool replay_ = false;    // some constant depends on the values
  bool bindings_ = false;  // some of them are read from the slots (not only the values themselves)
  bool checked_ = true;    // subscripts may leave their ranges: checked in every instance
  const double* values_ = nullptr;  // of the instance being made
  std::vector<Step> steps_;
  std::vector<double> registers_;  // the fixed ones filled once
  std::uint32_t result_ = 0;       // the register of the constant
  double constant_ = 0.0;          // otherwise the constant of every instance
  std::vector<std::pair<std::uint32_t, double>> out_;  // the terms: occurrence, coefficient
  std::vector<Index> ids_;                            // of each occurrence, this instance
  std::vector<xf::LinearTerm> terms_;
  std::vector<Recorded> recorded_;
};

}  // namespace orv
