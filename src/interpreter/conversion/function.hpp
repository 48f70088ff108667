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

  // With `terms` given, the converter keeps its linear terms in that buffer's memory and gives
  // it back, emptied, when it is destroyed: converters made one after another reuse memory
  // already in use rather than ask for more.
  FunctionConverter(Interpreter& interpreter, Evaluator& evaluator, std::vector<xf::LinearTerm>* terms = nullptr);
  ~FunctionConverter();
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

  // A linear function compiled once for all the instances of a constraint over a grid of
  // forall values (or the steps of a sum over a range): its variables' subscripts are affine
  // in the values, its coefficients are fixed, and the order, merging and removal of its
  // terms are the same in every instance (the first one, converted the general way, shows
  // them). Only the ids move, by fixed strides, and the constant is replayed from the
  // constants that depend on the values.
  static constexpr std::size_t kTemplateAxes = 8;
  // The most any value of a template's axes may be.
  static constexpr double kMostAxisValue = 1099511627776.0;  // 2^40
  struct Template;
  // A template's constant while its steps are made: a register, and its value when fixed.
  struct TemplateSym {
    bool linear = false;
    std::uint32_t reg = 0;
    bool fixed = true;
    double value = 0.0;
  };
  // The template of `root` over the forall values bound in `slots`, each ranging over the
  // integers [lo[k], hi[k]], from the first instance `first` converted at `values` (still
  // bound). Null when the template could differ from the general way in anything.
  std::unique_ptr<Template> compile_template(NodeId root, std::span<const Evaluator::SlotId> slots,
                                             std::span<const double> lo, std::span<const double> hi,
                                             std::span<const double> values, const xf::FunctionView& first);
  // The function at `values` (bound in their slots), valid until the next conversion; false
  // when this instance must take the general way (a subscript out of range: its error).
  bool template_view(Template& t, std::span<const double> values, xf::FunctionView& out);
  // Whether template_view reads the values bound in the slots (constants that depend on them).
  static bool template_reads_bindings(const Template& t);

  // Products of one variable and numbers (numbers given, values of the axes, numbers read from
  // dense data: w[i] * x[i], A[i, j] * x[j]), compiled once for a box of axis values (the
  // steps of a sum over a range, the instances of a constraint over a grid) from the first
  // one, converted the general way. Only the places move where the variable's element and
  // the data's numbers are found, by fixed strides; the product is made from the numbers read
  // there exactly as the general way makes it, factor by factor, so the results are the same
  // bit for bit. Numbers and products of numbers alone are compiled the same way.
  struct ProductTemplate;
  // A constraint's function that is a sum of such products and numbers, over a grid.
  struct SumTemplate;
  // Null when `root` is not such a sum.
  std::unique_ptr<SumTemplate> compile_sum_template(NodeId root, std::span<const Evaluator::SlotId> slots,
                                                    std::span<const double> lo, std::span<const double> hi);
  // The function at `values`, valid until the next conversion; false, with nothing done,
  // when a subscript leaves its range (the general way reports it).
  bool sum_template_view(SumTemplate& t, std::span<const double> values, xf::FunctionView& out);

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
    explicit Sum(std::size_t at) : start(at), tidy(at) {}
    std::size_t start;
    // terms_[start, tidy) are known to be in canonical shape already (ids ascending, each
    // once, none near zero): when that is all of them, finishing the sum leaves them as they are.
    std::size_t tidy;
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
  void add_linear_constant(Sum& s, double c);
  // A linear operand joins a sum: the first is taken with its terms as they are (raw), a later
  // one makes the terms a sum of several. Whether it was the first.
  static bool join_linear(Sum& s);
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

  struct TemplateBuild;
  // The template of `operand` (a variable, a product of one variable and numbers, a number or
  // a product of numbers) against the axes of `b`; null when it does not apply.
  std::unique_ptr<ProductTemplate> compile_product_template(TemplateBuild& b, NodeId operand);
  // For the steps of a sum whose index (bound in `slot`) takes the integers lo..hi.
  std::unique_ptr<ProductTemplate> compile_step_template(NodeId operand, Evaluator::SlotId slot, double lo, double hi);
  // What add_to_sum adds for a product.
  struct MadeStep {
    bool has_term = false;
    Index id = 0;
    double coefficient = 0.0, constant = 0.0;
  };
  // The places of a product's factors at the axis values; false when a subscript leaves its
  // range. Count is the number of factors and Axes the number of axes (any when 0).
  template <std::size_t Count, bool Checked, std::size_t Axes>
  bool template_places(const ProductTemplate& t, const std::int64_t* values, Index* at);
  // The product at those places, its variable's bound recorded.
  template <std::size_t Count>
  MadeStep template_product(const ProductTemplate& t, const std::int64_t* values, const Index* at);
  template <std::size_t Count, bool Checked>
  Index template_steps(Sum& s, const ProductTemplate& t, Index first, Index from, Index to);
  // Adds the steps from..to-1 of a sum whose index takes first, first + 1, ...; returns the
  // first step that the template cannot make (to when it makes them all).
  Index add_template_steps(Sum& s, const ProductTemplate& t, Index first, Index from, Index to);
  // The same for a variable alone or times one number, every place in range (a loop of its
  // own for the common shapes).
  Index variable_steps(Sum& s, const ProductTemplate& t, Index first, Index from, Index to);
  // The steps from..to-1 of a sum whose index takes first, first + 1, ..., each the function
  // of the one-axis template `t` at the index's value, joined to the sum as a linear value
  // joins it. Returns the first step left to the general way: `from` when the template reads
  // bindings or checks its subscripts, else `to`.
  Index add_linear_template_steps(Sum& s, Template& t, Index first, Index from, Index to);

  bool template_node(TemplateBuild& b, NodeId id, int depth);
  bool template_affine(TemplateBuild& b, NodeId id, int depth, std::int64_t* out, double& magnitude);
  bool template_constant(TemplateBuild& b, NodeId id, int depth);
  bool template_constant_tree(TemplateBuild& b, NodeId id, int depth);
  // A constant leaf: the axis whose value it is, if any.
  void template_leaf(TemplateBuild& b, NodeId node, std::uint32_t& axis);
  double template_leaf_value(const Template& t, NodeId node, std::uint32_t axis);
  // The ids of the occurrences at `values`; false when a subscript is out of range.
  bool template_ids(Template& t, std::span<const double> values);
  // template_view of a template that checks no subscripts and reads no bindings.
  void unchecked_template_view(Template& t, const double* values, xf::FunctionView& out);
  // The constant of such a template at t.values.
  static double template_constant(Template& t);
  template <class Meet>
  double template_product_constant(const Template& t, std::uint32_t at, Meet&& meet);
  // The constant of template node `at` (and whether it is linear), as the general way makes it.
  std::pair<bool, double> template_replay(Template& t, std::uint32_t at);
  // template_replay made into steps.
  TemplateSym template_emit(Template& t, std::uint32_t at);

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
  std::vector<xf::LinearTerm>* lent_terms_ = nullptr;  // where terms_'s memory goes back to
};

struct FunctionConverter::Template {
  struct Affine {
    std::int64_t constant = 0;
    std::int64_t coef[kTemplateAxes] = {};
  };
  // A variable occurrence, in the order the general way meets them.
  struct Occurrence {
    VarId var = 0;
    std::uint32_t first = 0;  // its subscripts: subscripts[first, first + count)
    std::uint32_t count = 0;
    // Its id, base + sum of move[k] * value k, modulo 2^64 (exact when in range).
    Index base = 0;
    Index move[kTemplateAxes] = {};
  };
  // The tree as the general way walks it, for the constant.
  struct Node {
    // ConstantSum, ConstantProduct: sums and products without variables.
    enum class Kind : std::uint8_t { Variable, Add, Mul, Constant, ConstantSum, ConstantProduct } kind = Kind::Constant;
    Shape shape = Shape::Other;
    std::uint32_t first = 0, count = 0;  // children in `children`
    NodeId node = 0;                     // Constant: the evaluator's node
    std::uint32_t axis = 0xffffffffu;    // Constant: the value of this axis, when it is one
    std::uint32_t occurrence = 0;        // Variable
  };
  std::size_t axes = 0;
  std::vector<Affine> subscripts;
  std::vector<Occurrence> occurrences;
  std::vector<Node> nodes;
  std::vector<std::uint32_t> children;
  std::uint32_t root = 0;
  bool replay = false;    // some constant depends on the values
  bool bindings = false;  // some of them are read from the slots (not only the values themselves)
  bool checked = true;    // subscripts may leave their ranges: checked in every instance
  const double* values = nullptr;  // of the instance being made
  // Without bindings the constant is a fixed sequence of steps over registers: the replay
  // with every choice made once (they depend on numbers only).
  struct Step {
    enum class Op : std::uint8_t { Axis, Add, Mul } op = Op::Add;
    std::uint32_t dst = 0, a = 0, b = 0;  // Axis: a is the axis
  };
  std::vector<Step> steps;
  std::vector<double> registers;  // the fixed ones filled once
  std::uint32_t result = 0;       // the register of the constant
  double constant = 0.0;  // otherwise the constant of every instance
  std::vector<std::pair<std::uint32_t, double>> out;  // the terms: occurrence, coefficient
  std::vector<Index> ids;                             // of each occurrence, this instance
  std::vector<xf::LinearTerm> terms;
  // The bounds an instance records: of each occurrence of a variable that is not binary.
  struct Recorded {
    std::uint32_t occurrence = 0;
    IdRange* range = nullptr;
    VarBound bound;
  };
  std::vector<Recorded> recorded;
};

// What a template is compiled against: its axes' slots and the ranges of their values.
struct FunctionConverter::TemplateBuild {
  Template& t;
  std::span<const Evaluator::SlotId> slots;
  std::span<const double> lo, hi;
};

struct FunctionConverter::ProductTemplate {
  // Where a variable's id or a number of data is found at axis values v: at base + the sum of
  // move[a] * v[a] when every subscript stays in range over the whole box (unchecked), else
  // subscript by subscript, each checked against its length.
  struct Subscript {
    std::int64_t constant = 0;  // the subscript is constant + the sum of coef[a] * v[a]
    std::int64_t coef[kTemplateAxes] = {};
    Index length = 0, stride = 0;
  };
  struct Reach {
    Index base = 0;
    Index move[kTemplateAxes] = {};
    bool checked = false;
    std::uint32_t first = 0, count = 0;  // its subscripts
  };
  // The factors of the product in order (a variable or a number alone is its only factor).
  struct Factor {
    enum class Kind : std::uint8_t { Number, Value, Data, Variable } kind = Kind::Number;
    double number = 0.0;
    std::uint32_t axis = 0;  // Value
    const double* data = nullptr;
    Reach reach;  // Data, Variable (its base includes the variable's first id)
  };
  std::size_t axes = 1;
  std::vector<Factor> factors;
  std::vector<Subscript> subscripts;
  bool checked = false;  // some subscript may leave its range
  IdRange* range = nullptr;  // the variable's; null for numbers alone
  std::optional<VarBound> bound;  // recorded for the variable's element (none for a binary variable)
};

struct FunctionConverter::SumTemplate {
  std::vector<ProductTemplate> parts;  // the sum's terms, in order
  std::vector<Index> at;               // the places of every part's factors in one instance
};

inline bool FunctionConverter::join_linear(Sum& s) {
  const bool first = !s.linear;
  s.linear = true;
  s.raw = first;
  return first;
}

inline void FunctionConverter::add_single(Sum& s, bool has_term, Index id, double coefficient, double constant) {
  if (s.general) {
    const xf::LinearTerm term{id, coefficient};
    s.general->add_single(has_term ? &term : nullptr, constant);
    return;
  }
  // The term from its two values, not copied from memory (that stalls on the two stores).
  if (has_term) terms_.emplace_back(xf::LinearTerm{id, coefficient});
  join_linear(s);
  s.constant = xf::add_ordered(constant, s.constant);
}

// A linear value whose terms follow the sum's own: its constant, and whether the terms are
// one operand taken as it was.
inline void FunctionConverter::add_linear_constant(Sum& s, double c) {
  // The first operand's constant plus the running one; later ones added to the running one.
  s.constant = join_linear(s) ? xf::add_ordered(c, s.constant) : xf::add_ordered(s.constant, c);
}

inline void FunctionConverter::add_constant(Sum& s, double c) {
  if (s.general) {
    s.general->add(xf::Function::constant(c));
  } else {
    s.constant = xf::add_ordered(s.constant, c);
  }
}

inline FunctionConverter::Value FunctionConverter::finish(Sum& s) {
  Value v;
  if (s.general) {
    v.kind = Value::Kind::Function;
    v.function = std::make_unique<xf::Function>(s.general->finish());
    return v;
  }
  v.constant = s.constant;
  if (!s.linear) return v;
  if (!s.raw && s.tidy != terms_.size()) {
    const std::span<xf::LinearTerm> mine = std::span<xf::LinearTerm>(terms_).subspan(s.start);
    terms_.resize(s.start + xf::canonical_linear_terms(mine));
  }
  v.kind = Value::Kind::Linear;
  v.start = s.start;
  return v;
}

// Converts one expression against the interpreter's data and bindings.
xf::Function eval_function_expr(Interpreter& interpreter, const Expression& e);

}  // namespace orv
