#pragma once
// Scalar evaluation against instance data and element bindings.
//
// An Evaluator compiles expressions once into a flat program in which every placeholder is
// already resolved to its data (or to the failure its lookup gives) and every element name
// to a binding slot, then evaluates that program as often as needed. Element bindings live
// in the slots: binding, reading and releasing an element is an array access, and loops over
// ranges, rows and jagged entries never materialise their values or copy rows.
//
// Semantics follow the interpreter's element stack exactly: one binding per element name
// (an element bound by an enclosing reduction or by the caller, and a reduction index of the
// same name, share one slot), bindings are removed, not restored, when a reduction ends, and
// children are evaluated in order so that the first failure is the one reported.
//
// The program keeps pointers into the compiled expressions: they must outlive the Evaluator
// and stay unchanged. The instance data must not change while the Evaluator is in use.
// Everything is compiled before it is evaluated: compiling during an evaluation (from a
// walker's callback) would move the nodes that the running evaluation reads.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error/eval_error.hpp"
#include "interpreter/instance_data/instance_data.hpp"
#include "model/expression/tree.hpp"

namespace orv {

// The most values one element may take in one loop over a range or a scalar's entries.
inline constexpr Index kMaxIterationCount = Index{1} << 32;

// "Element '<name>' ranges over <count> values, too many to iterate" when count exceeds
// kMaxIterationCount.
void check_iteration_count(std::string_view element_name, Index count);

class Evaluator {
 public:
  using NodeId = std::uint32_t;
  using CondId = std::uint32_t;
  using DomainId = std::uint32_t;
  using SlotId = std::uint32_t;

  // What a compiled node does.
  enum class Op : std::uint8_t {
    Constant,                // `value`
    Failure,                 // fails with message `table_index`
    Element,                 // the scalar bound to `slot`
    DecisionVar,             // fails: a decision variable has no value (decision_var_of)
    SubscriptPlaceholder,    // data `table_index` at the children's indices
    SubscriptElement,        // the value bound to `slot` at the children's indices
    SubscriptDecisionVar,    // evaluates the children (the variable's indices), then fails
    LengthPlaceholder,       // length along `axis` of data `table_index` at the children's indices
    LengthElement,           // the same for the value bound to `slot`
    LengthDecisionVar,       // evaluates the children, then fails
    Unary,                   // `sub` is the UnaryOpKind
    Pow,
    Mod,
    Add,
    Mul,
    Min,
    Max,
    Reduction,  // reduction `table_index`
  };

  struct Node {
    Op op;
    std::uint8_t sub = 0;
    SlotId slot = 0;
    std::uint32_t first = 0;  // children: child_ids()[first, first + count)
    std::uint32_t count = 0;
    // Into the table the op reads: its message (Failure), its placeholder's data
    // (SubscriptPlaceholder, LengthPlaceholder), its reduction (Reduction).
    std::uint32_t table_index = 0;
    double value = 0.0;
    Index axis = 0;
    const Expression* source = nullptr;  // the compiled expression
  };

  // A reduction: its index binds `slot` to each value of `domain` that passes `condition`.
  struct Reduction {
    ReductionOpKind kind;
    SlotId slot;
    DomainId domain;
    std::optional<CondId> condition;
    NodeId operand;
  };

  // The values an element takes, read lazily: either the numbers start, start+1, ... or the
  // entries of a value along its first axis.
  class Domain {
   public:
    Index size() const { return count_; }
    // The numbers start, start + 1, ... rather than entries of a value.
    bool counting() const { return counting_; }
    Index start() const { return start_; }
    InstanceDataValue value(Index k) const;

   private:
    friend class Evaluator;
    Index start_ = 0;
    Index count_ = 0;
    bool counting_ = true;
    InstanceDataValue source_;
  };

  explicit Evaluator(const ValueMap& instance_data);
  Evaluator(const Evaluator&) = delete;
  Evaluator& operator=(const Evaluator&) = delete;

  // ---- Compilation. Never fails on data: lookups that fail become failures raised when
  // (and only when) the node is evaluated.
  NodeId compile(const Expression& e);
  CondId compile_condition(const ConditionalExpr& c);
  // The set the element runs over.
  DomainId compile_domain(const Element& element);
  // A placeholder's data, looked up now; placeholder_data raises the lookup's failure (not
  // found, dimension mismatch) when the reference is used.
  std::uint32_t compile_placeholder_data(const Placeholder& p) { return lookup_placeholder(p); }
  const InstanceDataValue& placeholder_data(std::uint32_t ref) const { return data(ref); }
  // The same, null when the lookup failed.
  const InstanceDataValue* placeholder_data_if_found(std::uint32_t ref) const { return data_refs_[ref].value; }
  // The binding slot of an element name (made on first request).
  SlotId slot(std::string_view name);

  // ---- Bindings.
  void bind(SlotId s, InstanceDataValue v) {
    slots_[s].bound = true;
    slots_[s].value = std::move(v);
  }
  void bind_scalar(SlotId s, double v) {
    slots_[s].bound = true;
    slots_[s].value.set_scalar(v);
  }
  void unbind(SlotId s) { slots_[s].bound = false; }
  // The bound value, or "Unbound element '<name>' is used".
  const InstanceDataValue& bound_value(SlotId s) const;
  // The number bound to a slot; null when it is unbound or holds something else.
  const double* bound_scalar(SlotId s) const {
    const Slot& slot = slots_[s];
    return slot.bound ? slot.value.if_scalar() : nullptr;
  }
  // Binds every slot whose name the stack holds; remembers which ones it held.
  void load_bindings(const ValueMap& element_stack);
  // Removes from the stack every name loaded from it that the evaluation left unbound (a
  // reduction over an element of the same name).
  void store_bindings(ValueMap& element_stack) const;

  // ---- Evaluation.
  double eval(NodeId n);
  // The same, with numbers and elements bound to numbers (the commonest leaves) read inline.
  double eval_quick(NodeId id) {
    check_depth();
    const Node& n = nodes_[id];
    if (n.op == Op::Constant) return n.value;
    if (n.op == Op::Element) {
      const Slot& s = slots_[n.slot];
      if (s.bound)
        if (const double* x = s.value.if_scalar()) return *x;
    }
    if (n.op == Op::SubscriptPlaceholder) return eval_data_quick(id, n);
    return eval(id);
  }
  bool eval_condition(CondId c);
  // Each subscript in order: non-negative, truncated ("Subscript must be non-negative").
  void eval_subscripts(std::span<const NodeId> subscripts, std::vector<Index>& out);
  // The values of an element's set, in order.
  Domain eval_domain(DomainId d);
  // A range between numbers fixed at compile time: the same values whatever is bound.
  bool is_fixed_range(DomainId d) const;
  // Binds `slot` to value k of the domain.
  void bind_domain_value(SlotId slot, const Domain& domain, Index k);
  // One subscript: non-negative, truncated.
  Index eval_index(NodeId n) {
    // Elements bound to numbers in range are the usual subscripts: read them without a call.
    const Node& node = nodes_[n];
    if (node.op == Op::Element) {
      const Slot& s = slots_[node.slot];
      const double* x = s.bound ? s.value.if_scalar() : nullptr;
      if (x != nullptr && *x >= 0.0 && *x < 18446744073709551616.0) return static_cast<Index>(*x);
    }
    return eval_index_slow(n);
  }

  // ---- The program, for walkers that build other results from it.
  const Node& node(NodeId n) const { return nodes_[n]; }
  const Reduction& reduction(const Node& n) const { return reductions_[n.table_index]; }
  std::size_t node_count() const { return nodes_.size(); }
  NodeId child_id(std::uint32_t position) const { return child_ids_[position]; }

  // Raises RecursionError when the stack is nearly used up, or MemoryError when no more of it
  // can be mapped (check_stack against a floor kept here, which costs less than a whole node).
  void check_depth() const {
    char probe;
    if (&probe < stack_floor_) [[unlikely]] lower_stack_floor();
  }
  // The variable of a DecisionVar, SubscriptDecisionVar or LengthDecisionVar node.
  const DecisionVar& decision_var_of(const Node& n) const;

 private:
  struct Slot {
    std::string name;
    bool bound = false;
    bool from_stack = false;
    InstanceDataValue value;
  };
  // Placeholder data, or the failure of its lookup.
  struct DataRef {
    const InstanceDataValue* value = nullptr;
    std::uint32_t failure = 0;  // message index when value is null
  };
  struct DomainSpec {
    enum class Kind : std::uint8_t { Range, Placeholder, Element, SubscriptPlaceholder, SubscriptElement, Failure };
    Kind kind;
    SlotId index_slot;  // the element whose set this is
    NodeId start = 0, end = 0;
    std::uint32_t data = 0;  // DataRef (Placeholder kinds) or message (Failure)
    SlotId slot = 0;         // Element kinds
    std::uint32_t first = 0, count = 0;  // subscripts
  };
  struct CondSpec {
    bool logical;
    std::uint8_t kind;
    NodeId left = 0, right = 0;          // comparison
    std::uint32_t first = 0, count = 0;  // logical terms in cond_child_ids_
  };

  std::uint32_t message(std::string text);
  [[noreturn]] void fail_message(std::uint32_t m) const;
  std::uint32_t lookup_placeholder(const Placeholder& p);
  const InstanceDataValue& data(std::uint32_t ref) const;
  NodeId push(Node n);
  NodeId compile_number(const Expression& e);
  NodeId compile_subscript(const Expression& e, const Subscript& s);
  NodeId compile_array_length(const Expression& e, const ArrayLength& a);
  // Compiles the expressions and lists their ids contiguously; returns the first position.
  std::uint32_t compile_children(std::span<const Expression* const> exprs);
  double eval_reduction(const Node& n);
  Index eval_index_slow(NodeId n);
  // A SubscriptPlaceholder node: a vector of data at an element in range read directly.
  double eval_data_quick(NodeId id, const Node& n);
  double element_number(SlotId s) const;
  void lower_stack_floor() const;

  const ValueMap& instance_data_;
  mutable const char* stack_floor_;
  std::vector<Node> nodes_;
  std::vector<NodeId> child_ids_;
  std::vector<Reduction> reductions_;
  std::vector<DomainSpec> domains_;
  std::vector<CondSpec> conds_;
  std::vector<CondId> cond_child_ids_;
  std::vector<DataRef> data_refs_;
  std::vector<std::string> messages_;
  std::vector<Slot> slots_;
  std::unordered_map<std::string, SlotId, NameHash, std::equal_to<>> slot_ids_;
};

}  // namespace orv
